#include "host/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "host/failure.h"

namespace keldor {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::vector<std::string> split_components(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (is_separator(c)) {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

// Finds the entry of `dir` that `name` means: the exact name first, else of
// the names equal without regard to case, the first in byte order.
std::optional<std::string> find_entry(const std::string& dir,
                                      const std::string& name) {
  struct stat info;
  if (::lstat(join(dir, name).c_str(), &info) == 0) return name;
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return std::nullopt;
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

// Runs `call`; a failure it throws is named after the DOS path.
template <typename Call>
auto naming(std::string_view dos_path, Call call) -> decltype(call()) {
  try {
    return call();
  } catch (Failure& failure) {
    failure.about(dos_path);
    throw;
  }
}

bool is_directory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Returns the directory part of a host path: "/a/b" for "/a/b/c", "/" for
// "/c".
std::string host_parent(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Returns a drive's directory absolute, without links, "." or "..", so the
// current directory can be found on it. Plain string work: this runs at
// every start of every program, and under emulation each new piece of code
// run costs far more than the work itself.
std::string normal_root(const std::string& root) {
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
  for (std::string& part : split_components(path)) {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (part != ".") {
      parts.push_back(std::move(part));
    }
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

}  // namespace

bool same_without_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string dos_parent(std::string_view dos_path) {
  return std::string(dos_path.substr(0, dos_path.rfind('\\')));
}

const std::string* DriveMap::root(char letter) const {
  char lower = ascii_lower(letter);
  if (lower < 'a' || lower > 'z') return nullptr;
  const std::string& dir = roots[lower - 'a'];
  return dir.empty() ? nullptr : &dir;
}

LockCalls host_lock_calls() {
  LockCalls calls;
  calls.lock_file = [](int fd) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;  // from 0 to the end, however it grows
    // An open-file lock is not lost when the process closes some other
    // descriptor of the same file; older kernels know only the classic one.
    int command = F_OFD_SETLKW;
    while (::fcntl(fd, command, &whole) != 0) {
      if (errno == EINVAL && command == F_OFD_SETLKW) {
        command = F_SETLKW;
      } else if (errno != EINTR) {
        return errno;
      }
    }
    return 0;
  };
  calls.lock_directory = [](int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  };
  return calls;
}

DirectoryLock::~DirectoryLock() {
  if (file_fd_ >= 0) ::close(file_fd_);
  if (directory_fd_ >= 0) ::close(directory_fd_);
}

DosFiles::DosFiles(DriveMap drives, std::string current_dir, LockCalls locks,
                   NoteSink notes)
    : drives_(std::move(drives)),
      current_dir_(std::move(current_dir)),
      locks_(std::move(locks)),
      notes_(std::move(notes)) {
  for (std::string& root : drives_.roots) {
    if (!root.empty()) root = normal_root(root);
  }
  // Of several drives holding the current directory, the deepest root is
  // the one it is on.
  size_t best_length = 0;
  for (int i = 0; i < 26; ++i) {
    const std::string& root = drives_.roots[i];
    if (!root.empty() && lies_under(current_dir_, root) &&
        root.size() >= best_length) {
      best_length = root.size();
      current_drive_ = static_cast<char>('A' + i);
    }
  }
}

std::string DosFiles::resolve(std::string_view dos_path, Resolve mode) const {
  return naming(dos_path, [&] { return resolve_unnamed(dos_path, mode); });
}

std::string DosFiles::resolve_unnamed(std::string_view dos_path,
                                      Resolve mode) const {
  if (dos_path.find('\0') != std::string_view::npos) fail(Fault::kBadFileName);

  // Where the path starts, and the directory ".." cannot climb above.
  std::string floor;
  std::vector<std::string> parts;
  std::string_view rest = dos_path;
  if (!rest.empty() && rest.front() == '/') {
    floor = "/";
  } else if (rest.size() >= 2 && rest[1] == ':') {
    const std::string* root = drives_.root(rest[0]);
    if (root == nullptr) fail(Fault::kPathNotFound);
    floor = *root;
    rest.remove_prefix(2);
  } else {
    const std::string* root = drives_.root(current_drive_);
    if (!rest.empty() && is_separator(rest.front())) {
      if (root == nullptr) fail(Fault::kPathNotFound);
      floor = *root;
    } else if (root != nullptr && lies_under(current_dir_, *root)) {
      floor = *root;
      parts = split_components(
          std::string_view(current_dir_)
              .substr(std::min(root->size(), current_dir_.size())));
    } else {
      floor = current_dir_;
    }
  }

  for (std::string& part : split_components(rest)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }

  // A drive whose directory is missing has no paths at all.
  if (!is_directory(floor)) fail(Fault::kPathNotFound);
  std::string host = floor;
  for (size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    std::optional<std::string> found = find_entry(host, parts[i]);
    if (!last) {
      if (!found || !is_directory(join(host, *found))) {
        fail(Fault::kPathNotFound);
      }
      host = join(host, *found);
    } else if (found) {
      host = join(host, *found);
    } else if (mode == Resolve::kCreate) {
      host = join(host, parts[i]);
    } else {
      fail(Fault::kFileNotFound);
    }
  }
  return host;
}

int DosFiles::open_for_reading(std::string_view dos_path) const {
  return naming(dos_path, [&] {
    std::string host = resolve(dos_path, Resolve::kExisting);
    // The open itself never waits: a FIFO with no writer would hold the run,
    // and the caller's node, for ever.
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat info;
    if (fd < 0) {
      int error_number = errno;
      if (::stat(host.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
        fail(Fault::kPathFileAccessError);
      }
      fail_errno(error_number, HostOp::kOpen);
    }
    if (::fstat(fd, &info) == 0 &&
        (S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode) ||
         S_ISSOCK(info.st_mode))) {
      ::close(fd);
      fail(Fault::kPathFileAccessError);
    }
    // Reads wait as they always did, on devices too.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  });
}

int DosFiles::open_for_writing(std::string_view dos_path) const {
  return naming(dos_path, [&] {
    std::string host = resolve(dos_path, Resolve::kCreate);
    constexpr int kFlags =
        O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    // Each round that finds something in the way removes it; a few rounds
    // are enough even with another program making links there meanwhile.
    for (int round = 0; round < 8; ++round) {
      struct stat info;
      int fd = -1;
      if (::lstat(host.c_str(), &info) != 0) {
        if (errno != ENOENT) fail_errno(errno, HostOp::kOpen);
        fd = ::open(host.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
      } else if (S_ISLNK(info.st_mode) ||
                 (S_ISREG(info.st_mode) && info.st_nlink > 1)) {
        // Cutting it would cut the file it links to (the log, say).
        if (::unlink(host.c_str()) != 0 && errno != ENOENT) {
          fail_errno(errno, HostOp::kOpen);
        }
        continue;
      } else if (!S_ISREG(info.st_mode)) {
        fail(Fault::kPathFileAccessError);
      } else {
        fd = ::open(host.c_str(), kFlags);
      }
      if (fd < 0) {
        if (errno == ENOENT || errno == EEXIST || errno == ELOOP) continue;
        fail_errno(errno, HostOp::kOpen);
      }
      if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
          info.st_nlink != 1) {
        ::close(fd);
        continue;
      }
      if (::ftruncate(fd, 0) != 0) {
        int error_number = errno;
        ::close(fd);
        fail_errno(error_number, HostOp::kWrite);
      }
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    fail(Fault::kPathFileAccessError);
  });
}

void DosFiles::remove(std::string_view dos_path) const {
  return naming(dos_path, [&] {
    std::string host = resolve(dos_path, Resolve::kExisting);
    if (is_directory(host)) fail(Fault::kFileNotFound);
    if (::unlink(host.c_str()) != 0) fail_errno(errno, HostOp::kOpen);
  });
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

namespace {

// Writes `bytes` to a new file beside `host` (mode 0666 less the umask) and
// returns its path. Fails with the write's text, leaving nothing behind.
std::string write_beside(const std::string& host, std::string_view bytes) {
  const std::string name = host.substr(host.rfind('/') + 1);
  static int counter = 0;
  for (;;) {
    std::string temporary = join(host_parent(host),
                                 "." + name + "." + std::to_string(::getpid()) +
                                     "." + std::to_string(++counter));
    int fd = ::open(temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) fail_errno(errno, HostOp::kOpen);
    if (int error_number = write_all_and_close(fd, bytes)) {
      ::unlink(temporary.c_str());
      fail_errno(error_number, HostOp::kWrite);
    }
    return temporary;
  }
}

}  // namespace

std::string DosFiles::read_whole(std::string_view dos_path,
                                 size_t limit) const {
  int fd = open_for_reading(dos_path);
  return naming(dos_path, [&] {
    std::string bytes;
    struct stat info;
    int error_number = 0;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      error_number = EACCES;
    }
    char chunk[8192];
    while (error_number == 0) {
      ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error_number = errno;
      if (got <= 0) break;
      bytes.append(chunk, static_cast<size_t>(got));
      if (bytes.size() > limit) {
        ::close(fd);
        fail(Fault::kStringTooLong);
      }
    }
    ::close(fd);
    if (error_number != 0) fail_errno(error_number, HostOp::kRead);
    return bytes;
  });
}

bool DosFiles::create_whole(std::string_view dos_path,
                            std::string_view bytes) const {
  return naming(dos_path, [&] {
    std::string host = resolve(dos_path, Resolve::kCreate);
    struct stat info;
    if (::lstat(host.c_str(), &info) == 0) return false;
    std::string temporary = write_beside(host, bytes);
    // A link never replaces a file that appeared meanwhile.
    int error_number = ::link(temporary.c_str(), host.c_str()) == 0 ? 0 : errno;
    if (error_number == EPERM || error_number == EOPNOTSUPP) {
      // A file system without hard links.
      error_number = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD,
                                 host.c_str(), RENAME_NOREPLACE) == 0
                         ? 0
                         : errno;
    }
    ::unlink(temporary.c_str());
    if (error_number == EEXIST) return false;
    if (error_number != 0) fail_errno(error_number, HostOp::kWrite);
    return true;
  });
}

void DosFiles::replace_whole(std::string_view dos_path,
                             std::string_view bytes) const {
  naming(dos_path, [&] {
    std::string host = resolve(dos_path, Resolve::kExisting);
    struct stat info;
    if (::stat(host.c_str(), &info) != 0) fail_errno(errno, HostOp::kOpen);
    std::string temporary = write_beside(host, bytes);
    // Owner first: a change of owner may clear the set-id bits of the mode.
    if (::chown(temporary.c_str(), info.st_uid, info.st_gid) != 0 &&
        errno != EPERM) {
      int error_number = errno;
      ::unlink(temporary.c_str());
      fail_errno(error_number, HostOp::kWrite);
    }
    if (::chmod(temporary.c_str(), info.st_mode & 07777) != 0 ||
        ::rename(temporary.c_str(), host.c_str()) != 0) {
      int error_number = errno;
      ::unlink(temporary.c_str());
      fail_errno(error_number, HostOp::kWrite);
    }
  });
}

bool DosFiles::make_directory(std::string_view dos_path) const {
  return naming(dos_path, [&] {
    std::string host;
    bool drive_root = dos_path.size() >= 2 && dos_path[1] == ':' &&
                      split_components(dos_path.substr(2)).empty();
    if (drive_root) {
      const std::string* root = drives_.root(dos_path[0]);
      if (root == nullptr) fail(Fault::kPathNotFound);
      host = *root;
    } else {
      host = resolve(dos_path, Resolve::kCreate);
    }
    if (::mkdir(host.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) fail_errno(errno, HostOp::kOpen);
    if (!is_directory(host)) fail(Fault::kPathFileAccessError);
    return false;
  });
}

PathKind DosFiles::kind_of(std::string_view dos_path) const {
  std::string host = resolve(dos_path, Resolve::kCreate);
  struct stat link;
  struct stat info;
  if (::lstat(host.c_str(), &link) != 0) return PathKind::kNothing;
  if (::stat(host.c_str(), &info) != 0) return PathKind::kDanglingLink;
  if (S_ISDIR(info.st_mode)) return PathKind::kDirectory;
  if (!S_ISREG(info.st_mode)) return PathKind::kSpecial;
  return S_ISLNK(link.st_mode) || info.st_nlink > 1 ? PathKind::kLinkedFile
                                                    : PathKind::kFile;
}

std::int64_t DosFiles::modified_time(std::string_view dos_path) const {
  return naming(dos_path, [&] {
    std::string host = resolve(dos_path, Resolve::kExisting);
    struct stat info;
    if (::stat(host.c_str(), &info) != 0) fail_errno(errno, HostOp::kOpen);
    return static_cast<std::int64_t>(info.st_mtime);
  });
}

int DosFiles::probe_write(std::string_view dos_path) const {
  std::string host = resolve(dos_path, Resolve::kCreate);
  struct stat info;
  if (::stat(host.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    return ::access(host.c_str(), W_OK) == 0 ? 0 : errno;
  }
  std::string dir = host_parent(host);
  return ::access(dir.empty() ? "/" : dir.c_str(), W_OK | X_OK) == 0 ? 0
                                                                     : errno;
}

int DosFiles::probe_lock(std::string_view dos_path) const {
  std::string host = resolve(dos_path, Resolve::kCreate);
  std::string dir = host_parent(host);
  // The lock file when there is one; else the directory, with the read
  // lock its read-only descriptor allows, which asks the same lock manager.
  struct flock whole = {};
  whole.l_whence = SEEK_SET;
  whole.l_type = F_WRLCK;
  int fd =
      ::open(join(dir, kLockFileName).c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    whole.l_type = F_RDLCK;
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return errno;
  int error_number = ::fcntl(fd, F_OFD_SETLK, &whole) == 0 ? 0 : errno;
  ::close(fd);
  return error_number == EAGAIN || error_number == EACCES ? 0 : error_number;
}

namespace {

// Returns the lock file of a directory open for reading and writing, made
// when missing so that every user of the drive may lock it, or -1 with
// errno set. A link there is not followed: it could make a file anywhere.
int open_lock_file(const std::string& dir) {
  std::string path = join(dir, kLockFileName);
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
  for (int round = 0; round < 8; ++round) {
    int fd = ::open(path.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST) continue;
      // The umask would keep other users' runs from locking it.
      if (fd >= 0) ::fchmod(fd, 0666);
    }
    if (fd < 0) return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      errno = EINVAL;
      return -1;
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

DirectoryLock DosFiles::lock_directory_of(std::string_view dos_path) const {
  std::string host = resolve(dos_path, Resolve::kCreate);
  std::string dir = host_parent(host);
  // Every run takes both locks where it can, directory first: a run that
  // may not write the lock file still excludes the others through the
  // directory, and over NFS, where only the lock file's lock holds across
  // machines, through the lock file.
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int dir_error = dir_fd < 0 ? errno : locks_.lock_directory(dir_fd);
  if (dir_error != 0 && dir_fd >= 0) {
    ::close(dir_fd);
    dir_fd = -1;
  }
  int file_fd = open_lock_file(dir);
  int file_error = file_fd < 0 ? errno : locks_.lock_file(file_fd);
  if (file_error != 0 && file_fd >= 0) {
    ::close(file_fd);
    file_fd = -1;
  }
  // No lock at all: run as the original did, unlocked, and say so once.
  if (dir_fd < 0 && file_fd < 0 && notes_ && !said_unlocked_) {
    said_unlocked_ = true;
    notes_("no lock can be had in the directory of " + std::string(dos_path) +
           " (" + dir + ": " + std::strerror(file_error) +
           "); running unlocked");
  }
  return DirectoryLock(dir_fd, file_fd);
}

}  // namespace keldor
