// Who may be trusted on a POSIX host: root, the run's user, and the board's
// group where the sysop names it, as OpenSSH's StrictModes and the kernel's
// protected-symlinks rule put it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "host/drive.h"
#include "host/host_files.h"
#include "host/trust.h"

namespace keldor {
namespace {

// Returns the number of the group a sysop named, by its number or as
// /etc/group lists it; nothing when it names none.
std::optional<unsigned> group_number(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find_first_not_of("0123456789") == std::string::npos) {
    return static_cast<unsigned>(std::strtoul(name.c_str(), nullptr, 10));
  }
  const std::string groups = host_files::read_small_file("/etc/group");
  size_t start = 0;
  while (start < groups.size()) {
    size_t end = groups.find('\n', start);
    if (end == std::string::npos) end = groups.size();
    std::string_view line(groups.data() + start, end - start);
    start = end + 1;
    if (!line.starts_with(name + ":")) continue;
    size_t gid_at = line.find(':', name.size() + 1);
    if (gid_at == std::string_view::npos) return std::nullopt;
    return static_cast<unsigned>(std::strtoul(
        std::string(line.substr(gid_at + 1)).c_str(), nullptr, 10));
  }
  return std::nullopt;
}

}  // namespace

std::string user_named(unsigned uid) { return "user " + std::to_string(uid); }

std::optional<unsigned> board_group_number(const DriveTrust& trust) {
  return group_number(trust.board_group);
}

std::optional<std::string> untrusted(const std::string& where,
                                     const PartOwner& part,
                                     const DriveTrust& trust,
                                     bool others_may_reach) {
  const std::optional<unsigned> board = board_group_number(trust);
  const bool boards = board && part.group == *board;
  const bool link = S_ISLNK(part.mode);
  const std::string what = link ? "a symbolic link" : "a directory";
  if (part.user != 0 && part.user != ::geteuid() && !boards) {
    return where + " is " + what + " of " + user_named(part.user) +
           "'s: give it to root or to the run's user" +
           (board ? "" : ", or name its group with --drive-group");
  }
  if (link) return std::nullopt;
  if ((part.mode & S_IWGRP) && part.group != 0 && !boards) {
    return where + " is a directory group " + std::to_string(part.group) +
           " may write: take its group's write away (chmod g-w), or name "
           "the group with --drive-group";
  }
  if ((part.mode & S_IWOTH) && !(part.mode & S_ISVTX) && others_may_reach) {
    return where +
           " is a directory anyone may write, and not sticky: take others' "
           "write away (chmod o-w), or make it sticky (chmod +t)";
  }
  return std::nullopt;
}

std::optional<std::string> others_may_open(const std::string&) {
  return std::nullopt;
}

std::optional<std::string> untrusted_part_of(const std::string& path,
                                             const DriveTrust& trust) {
  DirectoryWalk walk = open_drive_directory(path, trust);
  if (walk.refusal.empty()) return std::nullopt;
  return walk.refusal;
}

}  // namespace keldor
