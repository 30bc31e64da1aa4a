// Who may be trusted on the way to a drive's files: who may change a
// directory, or a link, on that way may lead the run's records, and the
// appends it makes, into a file of theirs or of root's.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace keldor {

// Whom a drive's directories and links may belong to besides root and the
// run's user: the board's group, when the sysop names one (the BBS's nodes
// running as several users of that group), which may then also write them.
struct DriveTrust {
  std::string board_group;  // a group's name or number; empty for none
  // POSIX hosts: how a drive's walk opens each directory and link on its
  // way, as openat (directory, name, flags), answering a descriptor or -1
  // with errno; empty for the host's own. Replaceable, so a test can change
  // a name between the walk's look at it and its use, or answer as another
  // user's mount would, with neither a second user nor a race.
  std::function<int(int dir, const char* name, int flags)> open_part = {};
};

// POSIX hosts: returns how a note names a user, "user 1001".
std::string user_named(unsigned uid);

// Returns the number of the board's group, by its number or as the host's
// group list names it; nothing when none is named or the host knows none.
std::optional<unsigned> board_group_number(const DriveTrust& trust);

// What a directory or link on a drive's way is, as its own descriptor
// tells: owner, group and mode.
struct PartOwner {
  unsigned user = 0;
  unsigned group = 0;
  unsigned mode = 0;  // with the host's type bits
};

// Returns why `where` may not be trusted, naming it and its owner: it is
// owned by neither root, the run's user nor the board's group; or, a
// directory, the group may write it and is neither root's nor the board's;
// or anyone may write it and it is not sticky (unless `others_may_reach` is
// false: a network client only its own user may reach shows any mode).
// Nothing when it may be trusted, or on a host without such owners.
std::optional<std::string> untrusted(const std::string& where,
                                     const PartOwner& part,
                                     const DriveTrust& trust,
                                     bool others_may_reach = true);

// Returns which accounts outside the board the host lets open `path` so as
// to keep its writers out: on Windows, which holds every writer to a
// reader's byte-range lock and sharing mode, a group such as Everyone or
// Users that the file's access list lets read or write it. Nothing when
// none may, when it cannot be told, and on POSIX, where a reader's lock
// holds no writer.
std::optional<std::string> others_may_open(const std::string& path);

// Windows hosts: others_may_open of a file whose access list is `acl` (an
// ACL, or null for none, which lets everyone in).
std::optional<std::string> others_in_access_list(const void* acl);

// Returns why a drive's directory is not the run's to trust: the first part
// of its path, from the root of the host's tree, that `untrusted` refuses,
// or that cannot be looked at; links followed after their own check. Parts
// not there yet are not asked about: the door makes them as the run's own.
std::optional<std::string> untrusted_part_of(const std::string& path,
                                             const DriveTrust& trust);

}  // namespace keldor
