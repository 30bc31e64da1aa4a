// A drive's directories on a POSIX host: each part opened by a descriptor
// relative to the one before (O_PATH, never following a link), checked on
// that descriptor, and a link read and checked on a descriptor of its own
// before its target is walked in turn.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/dos_path.h"
#include "host/drive.h"
#include "host/environment.h"
#include "host/host_files.h"
#include "host/trust.h"

namespace keldor {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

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

std::string cannot_look(const std::string& where, int error_number) {
  return where + " cannot be looked at (" + std::strerror(error_number) + ")";
}

// Returns why the directory open at `fd` may not be trusted, or nothing.
std::optional<std::string> check_directory(int fd, const std::string& where,
                                           const DriveTrust& trust) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return cannot_look(where, errno);
  // The mount table asked only when a directory anyone may write is met,
  // which is rare.
  const bool open_to_all =
      (info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0;
  return untrusted(where, owner_of(info), trust,
                   !open_to_all || others_may_reach(where, mount_table()));
}

// Walks `names` from the directory `start` (at `start_path`), as
// open_drive_directory does; `start` stays the caller's.
DirectoryWalk walk(int start, const std::string& start_path,
                   std::vector<std::string> names, const DriveTrust& trust,
                   bool make_missing) {
  DirectoryWalk result;
  Fd held;
  auto current = [&] { return held ? held.get() : start; };
  std::string at = start_path;
  // The names still to walk, the next last: a link's target goes on top.
  std::vector<std::string> pending(names.rbegin(), names.rend());
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    const std::string next =
        name == ".." ? host_files::parent(at) : host_files::join(at, name);
    Fd fd(::openat(current(), name.c_str(), kDirectoryFlags));
    if (!fd && errno == ENOENT && make_missing && !pending.empty()) {
      // Made here, or by someone else meanwhile: checked alike below.
      if (::mkdirat(current(), name.c_str(), 0755) == 0) {
        result.made.push_back(next);
      }
      fd = Fd(::openat(current(), name.c_str(), kDirectoryFlags));
    }
    if (!fd) {
      const int error_number = errno;
      if (error_number == ENOENT) return result;
      if (error_number != ELOOP && error_number != ENOTDIR) {
        result.refusal = cannot_look(next, error_number);
        return result;
      }
      // A link, held open so its owner and its target are read from the
      // same link, whatever is put at the name meanwhile.
      Fd link(
          ::openat(current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      struct stat info;
      if (!link || ::fstat(link.get(), &info) != 0) {
        if (errno != ENOENT) result.refusal = cannot_look(next, errno);
        return result;
      }
      if (!S_ISLNK(info.st_mode)) {
        if (S_ISDIR(info.st_mode) && ++links <= kMostLinks) {
          pending.push_back(name);  // a link replaced meanwhile: look again
          continue;
        }
        return result;  // no directory of that name
      }
      if (std::optional<std::string> why =
              untrusted(next, owner_of(info), trust)) {
        result.refusal = *why;
        return result;
      }
      char target[PATH_MAX];
      const ssize_t length =
          ::readlinkat(link.get(), "", target, sizeof target - 1);
      if (length <= 0 || ++links > kMostLinks) {
        result.refusal = next + " leads nowhere";
        return result;
      }
      const std::string to(target, static_cast<size_t>(length));
      std::vector<std::string> parts = names_of(to);
      pending.insert(pending.end(), parts.rbegin(), parts.rend());
      if (to.front() == '/') {
        held = Fd(::open("/", kDirectoryFlags));
        at = "/";
        if (!held) {
          result.refusal = cannot_look(at, errno);
          return result;
        }
      }
      continue;
    }
    if (std::optional<std::string> why =
            check_directory(fd.get(), next, trust)) {
      result.refusal = *why;
      return result;
    }
    held = std::move(fd);
    at = next;
  }
  if (!held) held = Fd(::fcntl(start, F_DUPFD_CLOEXEC, 0));
  if (!held) {
    result.refusal = cannot_look(at, errno);
    return result;
  }
  auto dir = std::make_shared<HeldDirectory>();
  dir->fd = std::move(held);
  dir->host = at;
  dir->checked = true;
  dir->trust = trust;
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
  return DirectoryWalk{std::move(dir), "", {}};
}

}  // namespace

DirectoryWalk open_drive_directory(const std::string& path,
                                   const DriveTrust& trust, bool make_missing) {
  if (!make_missing) {
    if (std::optional<DirectoryWalk> walk = open_linkless(path, trust)) {
      return std::move(*walk);
    }
  }
  Fd root(::open("/", kDirectoryFlags));
  if (!root) return {nullptr, cannot_look("/", errno), {}};
  if (std::optional<std::string> why =
          check_directory(root.get(), "/", trust)) {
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

std::optional<std::string> find_entry_in(const HeldDirectory& dir,
                                         const std::string& name) {
  struct stat info;
  if (::fstatat(dir.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return name;
  }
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
      if (candidate == "." || candidate == "..") continue;
      if (same_without_case(candidate, name) && (!best || candidate < *best)) {
        best = std::string(candidate);
      }
    }
  }
  return best;
}

}  // namespace keldor
