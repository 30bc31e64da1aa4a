// A drive's files on a POSIX host: each directory opened by a descriptor
// relative to the one before (O_PATH, never following a link), checked on
// that descriptor, a link read and checked on a descriptor of its own
// before its target is walked in turn; every file of the DOS file system
// then opened, made, renamed and removed relative to a directory so held.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/dos_path.h"
#include "host/drive.h"
#include "host/environment.h"
#include "host/host_error.h"
#include "host/host_files.h"
#include "host/mounts.h"
#include "host/trust.h"

namespace keldor {

namespace {

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The kernel's own limit on links in one path.
constexpr int kMostLinks = 40;

std::vector<std::string> names_of(const std::string& path) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = std::min(path.find('/', start), path.size());
    if (end > start) names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

PartOwner owner_of(const struct stat& info) {
  return {static_cast<unsigned>(info.st_uid),
          static_cast<unsigned>(info.st_gid),
          static_cast<unsigned>(info.st_mode)};
}

bool may_not_look(int error_number) {
  return error_number == EACCES || error_number == EPERM;
}

std::string cannot_look(const std::string& where, int error_number) {
  return where + " cannot be looked at (" + std::strerror(error_number) + ")";
}

// Returns why the directory open at `fd` may not be trusted, or nothing;
// `info` is what it looked at.
std::optional<std::string> check_directory(int fd, const std::string& where,
                                           const DriveTrust& trust,
                                           struct stat& info) {
  if (::fstat(fd, &info) != 0) return cannot_look(where, errno);
  // The mount table asked only when a directory anyone may write is met,
  // which is rare.
  const bool open_to_all =
      (info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0;
  return untrusted(where, owner_of(info), trust,
                   !open_to_all || others_may_reach(where, mount_table()));
}

int open_part(const DriveTrust& trust, int dir, const char* name, int flags) {
  return trust.open_part ? trust.open_part(dir, name, flags)
                         : ::openat(dir, name, flags);
}

// What stands at a name an open would not follow, looked at without
// opening it for reading and held open, so that its owner and its target
// are read from the same link whatever is put at the name meanwhile.
struct LinkLook {
  int error = 0;        // the look's host error
  std::string refusal;  // why it may not be looked at or trusted
  bool is_link = false;
  mode_t mode = 0;     // what it is, when no link
  std::string target;  // a link's target, once the link passed the rule
};

LinkLook look_at_link(const DriveTrust& trust, int dir, const std::string& name,
                      const std::string& where) {
  LinkLook look;
  Fd link(open_part(trust, dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat info;
  if (!link || ::fstat(link.get(), &info) != 0) {
    look.error = errno;
    if (may_not_look(errno)) look.refusal = cannot_look(where, errno);
    return look;
  }
  look.mode = info.st_mode;
  if (!S_ISLNK(info.st_mode)) return look;
  look.is_link = true;
  if (std::optional<std::string> why =
          untrusted(where, owner_of(info), trust)) {
    look.refusal = *why;
    return look;
  }
  char target[PATH_MAX];
  const ssize_t length =
      ::readlinkat(link.get(), "", target, sizeof target - 1);
  if (length <= 0) {
    look.refusal = where + " leads nowhere";
    return look;
  }
  look.target.assign(target, static_cast<size_t>(length));
  return look;
}

// Walks `names` from the directory `start` (at `start_path`), as
// open_drive_directory does; `start` stays the caller's.
DirectoryWalk walk(int start, const std::string& start_path,
                   std::vector<std::string> names, const DriveTrust& trust,
                   bool make_missing) {
  DirectoryWalk result;
  Fd held;
  struct stat held_info {};
  auto current = [&] { return held ? held.get() : start; };
  std::string at = start_path;
  // The names still to walk, the next last: a link's target goes on top.
  std::vector<std::string> pending(names.rbegin(), names.rend());
  int links = 0;
  std::string name;
  while (!pending.empty()) {
    name.swap(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    const std::string next =
        name == ".." ? host_files::parent(at) : host_files::join(at, name);
    Fd fd(open_part(trust, current(), name.c_str(), kDirectoryFlags));
    if (!fd && errno == ENOENT && make_missing && !pending.empty()) {
      // Made here, or by someone else meanwhile: checked alike below.
      if (::mkdirat(current(), name.c_str(), 0755) == 0) {
        result.made.push_back(next);
      }
      fd = Fd(open_part(trust, current(), name.c_str(), kDirectoryFlags));
    }
    if (!fd) {
      const int error_number = errno;
      if (error_number != ELOOP && error_number != ENOTDIR) {
        // A part the run may not look at (another user's FUSE mount, which
        // root may not enter either) could lead anywhere. Anything else is
        // taken for a part not there yet, as a network client may say of a
        // name it has not seen (smbnetfs answers EIO): what follows it
        // fails in its own words.
        if (may_not_look(error_number)) {
          result.refusal = cannot_look(next, error_number);
        }
        result.error = error_number;
        return result;
      }
      LinkLook link = look_at_link(trust, current(), name, next);
      if (link.error != 0 || !link.refusal.empty()) {
        result.error = link.error;
        result.refusal = link.refusal;
        return result;
      }
      if (!link.is_link) {
        if (S_ISDIR(link.mode) && ++links <= kMostLinks) {
          pending.push_back(name);  // a link replaced meanwhile: look again
          continue;
        }
        result.error = error_number;
        return result;  // no directory of that name
      }
      if (++links > kMostLinks) {
        result.refusal = next + " leads nowhere";
        return result;
      }
      const std::string& to = link.target;
      std::vector<std::string> parts = names_of(to);
      pending.insert(pending.end(), parts.rbegin(), parts.rend());
      if (to.front() == '/') {
        held = Fd(::open("/", kDirectoryFlags));
        at = "/";
        if (!held || ::fstat(held.get(), &held_info) != 0) {
          result.refusal = cannot_look(at, errno);
          return result;
        }
      }
      continue;
    }
    if (std::optional<std::string> why =
            check_directory(fd.get(), next, trust, held_info)) {
      result.refusal = *why;
      return result;
    }
    held = std::move(fd);
    at = next;
  }
  if (!held) {
    held = Fd(::fcntl(start, F_DUPFD_CLOEXEC, 0));
    if (held && ::fstat(held.get(), &held_info) != 0) held = Fd();
  }
  if (!held) {
    result.refusal = cannot_look(at, errno);
    return result;
  }
  auto dir = std::make_shared<HeldDirectory>();
  dir->fd = std::move(held);
  dir->host = at;
  dir->checked = true;
  dir->trust = trust;
  dir->owner = owner_of(held_info);
  dir->device = static_cast<std::uint64_t>(held_info.st_dev);
  result.dir = std::move(dir);
  return result;
}

// Opens a drive's directory in one call where no link is on its way, then
// checks each part from the root down through the descriptor it gave
// ("..", "../..", and so on, which no one can make a link); nothing when
// that does not do (a link on the way, a part missing or closed to the run,
// "." or ".." in the path, a kernel without openat2), and the walk goes
// part by part instead. The usual drive costs one open, and a look at each
// part, where a walk costs an open, a look and a close.
std::optional<DirectoryWalk> open_linkless(const std::string& path,
                                           const DriveTrust& trust) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  const std::vector<std::string> names = names_of(path);
  for (const std::string& name : names) {
    if (name == "." || name == "..") return std::nullopt;
  }
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  Fd fd(static_cast<int>(
      ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how)));
  if (!fd) return std::nullopt;
  // Each part as the descriptor leads up to it, the drive's own first.
  std::vector<struct stat> parts(names.size() + 1);
  std::string up = ".";
  for (size_t i = parts.size(); i-- > 0;) {
    if (::fstatat(fd.get(), up.c_str(), &parts[i], AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(parts[i].st_mode)) {
      return std::nullopt;
    }
    up = up == "." ? ".." : up + "/..";
  }
  std::string where = "/";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) where = host_files::join(where, names[i - 1]);
    const struct stat& info = parts[i];
    const bool open_to_all =
        (info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0;
    if (std::optional<std::string> why =
            untrusted(where, owner_of(info), trust,
                      !open_to_all || others_may_reach(where, mount_table()))) {
      return DirectoryWalk{nullptr, *why, {}};
    }
  }
  auto dir = std::make_shared<HeldDirectory>();
  dir->fd = std::move(fd);
  dir->host = where;
  dir->checked = true;
  dir->trust = trust;
  dir->owner = owner_of(parts.back());
  dir->device = static_cast<std::uint64_t>(parts.back().st_dev);
  return DirectoryWalk{std::move(dir), "", {}};
}

}  // namespace

DirectoryWalk open_drive_directory(const std::string& path,
                                   const DriveTrust& trust, bool make_missing) {
  // A replaced open_part sees the way opened a part at a time.
  if (!make_missing && !trust.open_part) {
    if (std::optional<DirectoryWalk> walk = open_linkless(path, trust)) {
      return std::move(*walk);
    }
  }
  Fd root(::open("/", kDirectoryFlags));
  if (!root) return {nullptr, cannot_look("/", errno), {}};
  struct stat root_info;
  if (std::optional<std::string> why =
          check_directory(root.get(), "/", trust, root_info)) {
    return {nullptr, *why, {}};
  }
  return walk(root.get(), "/", names_of(path), trust, make_missing);
}

Directory open_ground_directory(const std::string& path) {
  Fd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return nullptr;
  auto dir = std::make_shared<HeldDirectory>();
  dir->fd = std::move(fd);
  dir->host = path;
  return dir;
}

DirectoryWalk open_ground_to_enter(const std::string& path) {
  Fd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return {nullptr, "", {}, errno};
  // Asked of the descriptor the process then enters, not of the name.
  if (::faccessat(fd.get(), "", X_OK, AT_EMPTY_PATH) != 0) {
    return {nullptr, "", {}, errno};
  }
  auto dir = std::make_shared<HeldDirectory>();
  dir->fd = std::move(fd);
  dir->host = path;
  return {std::move(dir), "", {}};
}

DirectoryWalk open_subdirectory(const Directory& dir, const std::string& name) {
  if (dir->checked) {
    return walk(dir->fd.get(), dir->host, {name}, dir->trust, false);
  }
  // The caller's ground, as the host finds it.
  Fd fd(
      ::openat(dir->fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return {};
  auto sub = std::make_shared<HeldDirectory>();
  sub->fd = std::move(fd);
  sub->host = host_files::join(dir->host, name);
  return {std::move(sub), "", {}};
}

CheckedFile open_checked_file(const Directory& dir, const std::string& name) {
  CheckedFile file;
  Directory at = dir;
  std::string leaf = name;
  for (int links = 0;; ++links) {
    const std::string where = host_files::join(at->host, leaf);
    file.fd = Fd(
        open_part(at->trust, at->fd.get(), leaf.c_str(),
                  O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd) return file;
    const int error_number = errno;
    // Nothing at the name: no link to look at either.
    if (error_number == ENOENT) {
      file.error = error_number;
      return file;
    }
    // A part the run may not look at could be anything; a link is walked.
    LinkLook link = look_at_link(at->trust, at->fd.get(), leaf, where);
    if (link.error != 0 || !link.refusal.empty()) {
      file.error = link.error;
      file.refusal = link.refusal;
      return file;
    }
    if (!link.is_link) {
      // A link replaced by a file meanwhile: open that.
      if (error_number == ELOOP && links < kMostLinks) continue;
      file.error = error_number;
      return file;
    }
    if (links >= kMostLinks) {
      file.refusal = where + " leads nowhere";
      return file;
    }
    std::string to = std::move(link.target);
    if (to.front() != '/') to = host_files::join(at->host, to);
    std::vector<std::string> parts = names_of(to);
    leaf = parts.empty() ? "." : parts.back();
    if (!parts.empty()) to.erase(to.rfind(leaf));
    DirectoryWalk walked = open_drive_directory(to, at->trust);
    if (!walked.dir) {
      file.refusal = walked.refusal;
      file.error = walked.error != 0 ? walked.error : ENOENT;
      return file;
    }
    at = walked.dir;
  }
}

std::optional<std::string> find_entry_in(const HeldDirectory& dir,
                                         const std::string& name) {
  struct stat info;
  if (::fstatat(dir.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return name;
  }
  return find_listed_entry_in(dir, name);
}

std::optional<std::string> find_listed_entry_in(const HeldDirectory& dir,
                                                const std::string& name) {
  // Read with getdents64 itself: opendir's wrappers ask the descriptor's
  // flags again, which on a network drive is no cheaper.
  Fd listing(::openat(dir.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return std::nullopt;
  std::optional<std::string> best;
  alignas(8) char buffer[8192];
  for (;;) {
    const long got =
        ::syscall(SYS_getdents64, listing.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      std::string_view candidate(entry->d_name);
      if (candidate == name) return name;
      if (candidate == "." || candidate == "..") continue;
      if (same_without_case(candidate, name) && (!best || candidate < *best)) {
        best = std::string(candidate);
      }
    }
  }
  return best;
}

using host_files::is_directory;
using host_files::join;
using host_files::naming;
using host_files::settles_within_lag;

int DosFiles::open_for_reading(std::string_view dos_path, struct stat* identity,
                               std::string* found) const {
  return naming(dos_path, [&] {
    const Place place = locate(dos_path, Resolve::kAsWritten);
    const int dir = place.dir->fd.get();
    std::string name = place.name.empty() ? "." : place.name;
    bool other_case_looked = place.name.empty();
    // The open itself never waits: a FIFO with no writer would hold the run,
    // and the caller's node, for ever.
    // Only a plain file is read. A device or a FIFO reads as long as it
    // likes (a terminal waits for a key that never comes). A file of two
    // names may be a hard link someone else made to a file only the run
    // may read, so it is read only when anyone may read it anyway. A second
    // name that goes within a few milliseconds is another node's
    // create_whole on a drive without a no-replace rename, which a network
    // client may go on reporting for a second or more.
    for (int look = 0; look < 20; ++look) {
      int fd = host_files::open_trusting_links_at(dir, name, O_RDONLY);
      struct stat info;
      if (fd < 0) {
        int error_number = errno;
        if (error_number == ENOENT && !other_case_looked) {
          // Not there as written: the name in another case, as DOS finds
          // names, looked for only now.
          other_case_looked = true;
          std::optional<std::string> other = find_entry_in(*place.dir, name);
          if (!other) fail(Fault::kFileNotFound);
          if (*other != name) {
            name = *other;
            continue;
          }
        }
        if (::fstatat(dir, name.c_str(), &info, 0) == 0 &&
            S_ISSOCK(info.st_mode)) {
          fail(Fault::kPathFileAccessError);
        }
        fail_host_error(error_number, HostOp::kOpen);
      }
      bool regular = host_files::identity_of(fd, info) && S_ISREG(info.st_mode);
      if (regular && (info.st_nlink == 1 || (info.st_mode & S_IROTH))) {
        if (identity) *identity = info;
        if (found != nullptr) *found = name;
        return fd;
      }
      ::close(fd);
      if (!regular) break;
      ::usleep(1000);
    }
    fail(Fault::kPathFileAccessError);
  });
}

int DosFiles::open_for_writing(std::string_view dos_path) const {
  return naming(dos_path, [&] {
    const Place place = locate(dos_path, Resolve::kCreateNew);
    const int dir = place.dir->fd.get();
    const char* name = place.name.empty() ? "." : place.name.c_str();
    constexpr int kFlags =
        O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    // On a drive shared by several machines this machine's cached view of
    // the name can lead to a file another machine removed: gone when opened
    // or cut (ENOENT), with no name left, or stale (ESTALE). Some clients
    // cannot cut a file at all (EIO, smbnetfs). The name is then removed
    // on the server and the file made by an exclusive create, both of which
    // look the name up afresh: as empty as cut.
    auto remove_name = [&] {
      return ::unlinkat(dir, name, 0) == 0 || errno == ENOENT;
    };
    // Made at once when nothing is there, as a scratch file mostly is: on
    // a network drive each look at a name that is not there goes to the
    // server.
    if (int made = ::openat(dir, name, kFlags | O_CREAT | O_EXCL, 0666);
        made >= 0) {
      return made;
    }
    // Each round that finds something in the way removes it; a few rounds
    // are enough even with another program making links there meanwhile.
    bool make_anew = false;
    for (int round = 0; round < 8; ++round) {
      struct stat info;
      int fd = -1;
      const bool create =
          make_anew || ::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0;
      if (create) {
        if (!make_anew && errno != ENOENT) {
          fail_host_error(errno, HostOp::kOpen);
        }
        fd = ::openat(dir, name, kFlags | O_CREAT | O_EXCL, 0666);
      } else if (S_ISLNK(info.st_mode) ||
                 (S_ISREG(info.st_mode) && info.st_nlink > 1)) {
        // Cutting it would cut the file it links to (the log, say).
        if (!remove_name()) fail_host_error(errno, HostOp::kOpen);
        continue;
      } else if (!S_ISREG(info.st_mode)) {
        fail(Fault::kPathFileAccessError);
      } else {
        fd = ::openat(dir, name, kFlags);
      }
      make_anew = false;
      if (fd < 0) {
        int error_number = errno;
        make_anew = !create && error_number == ENOENT && remove_name();
        if (error_number == ENOENT || error_number == EEXIST ||
            error_number == ELOOP) {
          continue;
        }
        fail_host_error(error_number, HostOp::kOpen);
      }
      const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
      if (!regular || info.st_nlink != 1) {
        ::close(fd);
        make_anew = regular && info.st_nlink == 0 && remove_name();
        continue;
      }
      // A file just made is empty already.
      if (!create && ::ftruncate(fd, 0) != 0) {
        int error_number = errno;
        ::close(fd);
        make_anew = (error_number == ESTALE || error_number == ENOENT ||
                     error_number == EIO) &&
                    remove_name();
        if (make_anew) continue;
        fail_host_error(error_number, HostOp::kWrite);
      }
      return fd;
    }
    fail(Fault::kPathFileAccessError);
  });
}

void DosFiles::remove(std::string_view dos_path) const {
  return naming(dos_path, [&] {
    const Place place = locate(dos_path, Resolve::kAsWritten);
    const int dir = place.dir->fd.get();
    if (place.name.empty()) fail(Fault::kFileNotFound);
    std::string name = place.name;
    if (::unlinkat(dir, name.c_str(), 0) == 0) return;
    int error_number = errno;
    if (error_number == ENOENT) {
      // Not there as written: the name in another case, as DOS finds names.
      std::optional<std::string> found = find_entry_in(*place.dir, name);
      if (!found) fail(Fault::kFileNotFound);
      if (*found != name) {
        name = *found;
        if (::unlinkat(dir, name.c_str(), 0) == 0) return;
        error_number = errno;
      }
    }
    // A directory is no file to delete: Linux says EISDIR, POSIX EPERM.
    struct stat info;
    if (error_number == EISDIR ||
        (::fstatat(dir, name.c_str(), &info, 0) == 0 &&
         S_ISDIR(info.st_mode))) {
      fail(Fault::kFileNotFound);
    }
    fail_host_error(error_number, HostOp::kOpen);
  });
}

namespace {

// Writes `bytes` to a new file beside `name` in the directory open at `dir`
// and returns its name: mode
// 0666 less the umask, or with `like`, that file's owner where this user
// may give it, its permission bits and its modification time, each set on
// the new file's own descriptor. Fails with the write's text, leaving
// nothing behind.
std::string write_beside(int dir, const std::string& name,
                         std::string_view bytes,
                         const struct stat* like = nullptr) {
  static int counter = 0;
  for (;;) {
    std::string temporary = "." + name + "." + std::to_string(::getpid()) +
                            "." + std::to_string(++counter);
    int fd = ::openat(
        dir, temporary.c_str(),
        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
        like != nullptr ? 0600 : 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) fail_host_error(errno, HostOp::kOpen);
    int error_number = write_fully(fd, bytes);
    if (error_number == 0 && like != nullptr) {
      // Owner first: a change of owner may clear bits of the mode. Set-id
      // and sticky bits are not copied: no text file needs them, and a
      // file someone else planted could otherwise come out set-id. The
      // time last, after the writes that would renew it.
      timespec times[2] = {like->st_atim, like->st_mtim};
      if ((::fchown(fd, like->st_uid, like->st_gid) != 0 && errno != EPERM) ||
          ::fchmod(fd, like->st_mode & 0777) != 0 ||
          ::futimens(fd, times) != 0) {
        error_number = errno;
      }
    }
    if (::close(fd) != 0 && error_number == 0 && errno != EINTR) {
      error_number = errno;
    }
    if (error_number != 0) {
      ::unlinkat(dir, temporary.c_str(), 0);
      fail_host_error(error_number, HostOp::kWrite);
    }
    return temporary;
  }
}

}  // namespace

bool DosFiles::create_whole(std::string_view dos_path,
                            std::string_view bytes) const {
  return naming(dos_path, [&] {
    const Place place = locate(dos_path, Resolve::kCreate);
    const int dir = place.dir->fd.get();
    const char* name = place.name.c_str();
    struct stat info;
    if (place.name.empty() ||
        ::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      return false;
    }
    const std::string temporary = write_beside(dir, place.name, bytes);
    // Neither replaces a file that appeared meanwhile. The rename leaves
    // the file one name throughout, as readers require; the link, for file
    // systems without it (NFS, GlusterFS), gives it a second name for a
    // moment.
    auto unsupported = [](int error_number) {
      return error_number == EINVAL || error_number == ENOSYS ||
             error_number == EOPNOTSUPP || error_number == EPERM;
    };
    int error_number =
        ::renameat2(dir, temporary.c_str(), dir, name, RENAME_NOREPLACE) == 0
            ? 0
            : errno;
    if (unsupported(error_number)) {
      error_number =
          ::linkat(dir, temporary.c_str(), dir, name, 0) == 0 ? 0 : errno;
      // A network client with neither (smbnetfs) gets a plain rename once
      // the name is found free: only another node's defaults, the same
      // bytes, could appear in between.
      if (unsupported(error_number)) {
        error_number =
            ::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0 ? EEXIST
            : ::renameat(dir, temporary.c_str(), dir, name) == 0  ? 0
                                                                  : errno;
      }
    }
    // Linked, failed, or renamed away already: the temporary name goes.
    ::unlinkat(dir, temporary.c_str(), 0);
    if (error_number == EEXIST) return false;
    if (error_number != 0) fail_host_error(error_number, HostOp::kWrite);
    return true;
  });
}

void DosFiles::replace_whole(std::string_view dos_path, std::string_view bytes,
                             int original_fd, const std::string& found) const {
  naming(dos_path, [&] {
    Place place = locate(
        dos_path, found.empty() ? Resolve::kExisting : Resolve::kDirectoryOf);
    if (!found.empty()) place.name = found;
    const int dir = place.dir->fd.get();
    struct stat info;
    if (::fstat(original_fd, &info) != 0) {
      fail_host_error(errno, HostOp::kOpen);
    }
    if (place.name.empty()) fail(Fault::kPathFileAccessError);
    const std::string temporary = write_beside(dir, place.name, bytes, &info);
    if (::renameat(dir, temporary.c_str(), dir, place.name.c_str()) != 0) {
      int error_number = errno;
      ::unlinkat(dir, temporary.c_str(), 0);
      fail_host_error(error_number, HostOp::kWrite);
    }
  });
}

bool DosFiles::make_directory(std::string_view dos_path) const {
  return naming(dos_path, [&] {
    // Where to make it: a drive's own directory in its parent, reached as
    // the drive's way is, else the last name of the path in its directory.
    Directory dir;
    std::string name;
    if (host_files::names_drive_root(dos_path)) {
      const std::string* root = drives_.root(dos_path[0]);
      if (root == nullptr) fail(Fault::kPathNotFound);
      const std::string& given = given_roots_[(dos_path[0] | 0x20) - 'a'];
      DirectoryWalk drive = open_drive_directory(given, drives_.trust);
      if (!drive.refusal.empty()) refuse(drive.refusal);
      if (drive.dir) return false;
      const size_t slash = given.find_last_not_of('/');
      const size_t cut = given.rfind('/', slash);
      DirectoryWalk parent = open_drive_directory(
          cut == std::string::npos ? "." : given.substr(0, cut + 1),
          drives_.trust);
      if (!parent.refusal.empty()) refuse(parent.refusal);
      if (!parent.dir) fail_host_error(ENOENT, HostOp::kOpen);
      dir = std::move(parent.dir);
      name = given.substr(cut + 1, slash - cut);
    } else {
      Place place = locate(dos_path, Resolve::kCreate);
      if (place.name.empty()) return false;
      dir = std::move(place.dir);
      name = std::move(place.name);
    }
    // Looked for first: on a network drive a look is answered from the
    // client's cache, a mkdir only by the server. What is there, whoever
    // made it, is taken only once it passes as any directory on the way.
    auto there = [&] {
      DirectoryWalk found = open_subdirectory(dir, name);
      if (!found.refusal.empty()) refuse(found.refusal);
      return found.dir != nullptr;
    };
    if (there()) return false;
    if (::mkdirat(dir->fd.get(), name.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) fail_host_error(errno, HostOp::kOpen);
    // There on the server, yet nothing here: a network client's cache of a
    // name another machine has just made, which lapses within a second or
    // two.
    settles_within_lag([&] {
      struct stat info;
      return ::fstatat(dir->fd.get(), name.c_str(), &info,
                       AT_SYMLINK_NOFOLLOW) == 0 ||
             errno != ENOENT;
    });
    if (!there()) fail(Fault::kPathFileAccessError);
    return false;
  });
}

PathKind DosFiles::kind_of(std::string_view dos_path) const {
  const Place place = locate(dos_path, Resolve::kCreate);
  const int dir = place.dir->fd.get();
  const char* name = place.name.empty() ? "." : place.name.c_str();
  struct stat link;
  struct stat info;
  if (::fstatat(dir, name, &link, AT_SYMLINK_NOFOLLOW) != 0) {
    return PathKind::kNothing;
  }
  if (::fstatat(dir, name, &info, 0) != 0) return PathKind::kDanglingLink;
  if (S_ISDIR(info.st_mode)) return PathKind::kDirectory;
  if (!S_ISREG(info.st_mode)) return PathKind::kSpecial;
  if (info.st_nlink > 1) return PathKind::kLinkedFile;
  if (!S_ISLNK(link.st_mode)) return PathKind::kFile;
  return link.st_uid == ::geteuid() || link.st_uid == 0 ? PathKind::kOwnLink
                                                        : PathKind::kLinkedFile;
}

std::int64_t DosFiles::modified_time(std::string_view dos_path) const {
  return naming(dos_path, [&] {
    const Place place = locate(dos_path, Resolve::kExisting);
    struct stat info;
    if (::fstatat(place.dir->fd.get(),
                  place.name.empty() ? "." : place.name.c_str(), &info,
                  0) != 0) {
      fail_host_error(errno, HostOp::kOpen);
    }
    return static_cast<std::int64_t>(info.st_mtime);
  });
}

int DosFiles::probe_write(std::string_view dos_path) const {
  const Place place = locate(dos_path, Resolve::kCreate);
  const int dir = place.dir->fd.get();
  const char* name = place.name.empty() ? "." : place.name.c_str();
  struct stat info;
  if (::fstatat(dir, name, &info, 0) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    return ::faccessat(dir, name, W_OK, 0) == 0 ? 0 : errno;
  }
  return ::faccessat(dir, ".", W_OK | X_OK, 0) == 0 ? 0 : errno;
}

}  // namespace keldor
