// Host file primitives on a POSIX host: paths by their text, directory
// listings, opens that follow only trusted links, and reads and writes on
// open descriptors.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/dos_path.h"
#include "host/drive.h"
#include "host/host_error.h"
#include "host/host_files.h"

namespace keldor {

namespace host_files {

bool settles_within_lag(const std::function<bool()>& settled) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(3);
  std::chrono::milliseconds pause{1};
  for (;;) {
    if (settled()) return true;
    if (Clock::now() >= give_up) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds{100});
  }
}

std::string join(const std::string& dir, const std::string& name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path += dir;
  if (dir.empty() || dir.back() != '/') path += '/';
  path += name;
  return path;
}

std::string parent(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Finds the entry of `dir` that `name` means: the exact name first, else of
// the names equal without regard to case, the first in byte order.
std::optional<std::string> find_entry(const std::string& dir,
                                      const std::string& name) {
  struct stat info;
  if (::lstat(join(dir, name).c_str(), &info) == 0) return name;
  std::optional<std::string> best;
  for (const std::string& candidate : directory_names(dir)) {
    if (same_without_case(candidate, name) && (!best || candidate < *best)) {
      best = candidate;
    }
  }
  return best;
}

bool is_directory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Returns a drive's directory absolute, without links, "." or "..", so the
// current directory can be found on it. Plain string work: this runs at
// every start of every program, and under emulation each new piece of code
// run costs far more than the work itself.
std::string normal_root(const std::string& root, const std::string& real_dir) {
  // Each part of a path without links is a directory, not a link: no
  // readlink of each part is needed to know the root is one too.
  if (!real_dir.empty() && !root.empty() && root.front() == '/') {
    std::string text = root;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const bool plain = text.find("//") == std::string::npos &&
                       text.find("/./") == std::string::npos &&
                       text.find("/../") == std::string::npos &&
                       !text.ends_with("/.") && !text.ends_with("/..");
    if (plain && lies_under(real_dir, text)) return text;
  }
  char resolved[PATH_MAX];
  if (::realpath(root.c_str(), resolved) != nullptr) return resolved;
  // Not there: by its text alone.
  std::string path = root;
  if (path.empty() || path.front() != '/') {
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) return root;
    path = std::string(here) + "/" + path;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = std::min(path.find('/', start), path.size());
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string text;
  for (const std::string& part : parts) text += "/" + part;
  return text.empty() ? "/" : text;
}

// True when `path` is `root` or lies below it.
bool lies_under(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

bool is_regular_file(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool identity_of(int fd, struct stat& info) {
  struct statx asked {};
  constexpr unsigned kAsked =
      STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID | STATX_INO;
  if (::statx(fd, "", AT_EMPTY_PATH, kAsked, &asked) != 0) {
    return errno == ENOSYS && ::fstat(fd, &info) == 0;
  }
  info = {};
  info.st_mode = asked.stx_mode;
  info.st_nlink = asked.stx_nlink;
  info.st_uid = asked.stx_uid;
  info.st_gid = asked.stx_gid;
  info.st_ino = asked.stx_ino;
  info.st_dev = makedev(asked.stx_dev_major, asked.stx_dev_minor);
  info.st_size = static_cast<off_t>(asked.stx_size);
  return true;
}

unsigned links_on_server(int fd) {
  ::fsync(fd);
  struct statx fresh {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_NLINK,
              &fresh) == 0 &&
      (fresh.stx_mask & STATX_NLINK) != 0) {
    return fresh.stx_nlink;
  }
  struct stat info;
  return ::fstat(fd, &info) == 0 ? static_cast<unsigned>(info.st_nlink) : 0;
}

void await_another_file(int dir, const std::string& name,
                        const struct stat& gone) {
  settles_within_lag([&] {
    struct stat named;
    return ::fstatat(dir, name.c_str(), &named, 0) != 0 ||
           named.st_dev != gone.st_dev || named.st_ino != gone.st_ino;
  });
}

std::vector<std::string> directory_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return names;
  while (dirent* entry = ::readdir(listing)) {
    std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

int open_or_create(const std::string& path, int flags, int mode,
                   bool& created) {
  return open_or_create_at(AT_FDCWD, path, flags, mode, created);
}

int open_or_create_at(int dir, const std::string& path, int flags, int mode,
                      bool& created, bool missing) {
  int fd = -1;
  int error_number = 0;
  settles_within_lag([&] {
    created = false;
    if (!std::exchange(missing, false)) {
      fd = (flags & O_NOFOLLOW) ? ::openat(dir, path.c_str(), flags)
                                : open_trusting_links_at(dir, path, flags);
      if (fd >= 0) return true;
      error_number = errno;
      if (error_number != ENOENT) return true;
    }
    fd = ::openat(dir, path.c_str(), flags | O_CREAT | O_EXCL, mode);
    created = fd >= 0;
    if (created) return true;
    error_number = errno;
    if (error_number != EEXIST && error_number != ENOENT) return true;
    // A symbolic link to nothing stays so.
    struct stat link;
    return error_number == EEXIST &&
           ::fstatat(dir, path.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(link.st_mode);
  });
  if (fd < 0) errno = error_number;
  return fd;
}

int open_trusting_links(const std::string& path, int flags, int mode) {
  return open_trusting_links_at(AT_FDCWD, path, flags, mode);
}

int open_trusting_links_at(int dir, const std::string& path, int flags,
                           int mode) {
  constexpr int kAlways = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  std::string at = path;
  // Each hop is a link its owner may follow; a chain longer than the
  // kernel's own limit of 40 is not a drop file's.
  for (int hop = 0; hop < 40; ++hop) {
    int fd = ::openat(dir, at.c_str(), flags | kAlways, mode);
    if (fd >= 0 || errno != ELOOP) return fd;
    // The link itself, held open so its owner and its target are read from
    // the same link, whatever is put at the name meanwhile.
    int link = ::openat(dir, at.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) return -1;
    struct stat info;
    char target[PATH_MAX];
    ssize_t length = 0;
    bool is_link = ::fstat(link, &info) == 0 && S_ISLNK(info.st_mode);
    if (is_link && (info.st_uid == ::geteuid() || info.st_uid == 0)) {
      length = ::readlinkat(link, "", target, sizeof target - 1);
    }
    ::close(link);
    if (!is_link) continue;  // replaced by a file meanwhile: open that
    if (length <= 0) {
      errno = EACCES;
      return -1;
    }
    std::string next(target, static_cast<size_t>(length));
    at = next.front() == '/' ? next : join(parent(at), next);
  }
  errno = ELOOP;
  return -1;
}

std::string read_small_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return "";
  std::string text;
  char chunk[4096];
  ssize_t got;
  while (text.size() < (1 << 20) &&
         (got = ::read(fd, chunk, sizeof chunk)) > 0) {
    text.append(chunk, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

char path_list_separator() { return ':'; }

unsigned long process_number() {
  return static_cast<unsigned long>(::getpid());
}

}  // namespace host_files

size_t read_some(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t got = ::read(fd, buffer, size);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) fail_host_error(errno, HostOp::kRead);
  }
}

void close_file(int fd) { ::close(fd); }

std::int64_t modified_time_of(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) fail_host_error(errno, HostOp::kOpen);
  return static_cast<std::int64_t>(info.st_mtime);
}

int write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return wrote < 0 ? errno : ENOSPC;
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return 0;
}

int write_all_and_close(int fd, std::string_view bytes) {
  int error_number = 0;
  while (!bytes.empty() && error_number == 0) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error_number = wrote < 0 ? errno : ENOSPC;
    } else {
      bytes.remove_prefix(static_cast<size_t>(wrote));
    }
  }
  if (::close(fd) != 0 && error_number == 0 && errno != EINTR) {
    error_number = errno;
  }
  return error_number;
}

}  // namespace keldor
