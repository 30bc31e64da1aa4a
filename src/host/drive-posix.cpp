// A drive's directories on a POSIX host: each part opened by a descriptor
// relative to the one before (O_PATH, never following a link), checked on
// that descriptor, and a link read and checked on a descriptor of its own
// before its target is walked in turn.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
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

}  // namespace

DirectoryWalk open_drive_directory(const std::string& path,
                                   const DriveTrust& trust, bool make_missing) {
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
  int fd = ::openat(dir.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  std::optional<std::string> best;
  while (dirent* entry = ::readdir(listing)) {
    std::string_view candidate(entry->d_name);
    if (candidate == "." || candidate == "..") continue;
    if (same_without_case(candidate, name) && (!best || candidate < *best)) {
      best = std::string(candidate);
    }
  }
  ::closedir(listing);
  return best;
}

}  // namespace keldor
