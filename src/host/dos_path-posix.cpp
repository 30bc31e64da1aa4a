// The DOS file system on a POSIX host: drives are directories, and a lock is
// flock on a directory and fcntl on a file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "host/dos_path.h"
#include "host/environment.h"
#include "host/host_error.h"
#include "host/host_files.h"
#include "host/trust.h"

namespace keldor {
namespace {

// Asks `settled` again and again, a little later each time, for up to 3 s:
// about as long as a network client's cached view of a name that another
// machine has just made can lag. Returns its last answer.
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

}  // namespace

namespace host_files {

std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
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
                      bool& created) {
  int fd = -1;
  int error_number = 0;
  settles_within_lag([&] {
    created = false;
    fd = (flags & O_NOFOLLOW) ? ::openat(dir, path.c_str(), flags)
                              : open_trusting_links_at(dir, path, flags);
    if (fd >= 0) return true;
    error_number = errno;
    if (error_number != ENOENT) return true;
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

void clear_nonblocking(int fd) { ::fcntl(fd, F_SETFL, 0); }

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

std::optional<std::uint32_t> file_system_kind(const std::string& path) {
  // By device: the directories of one drive mostly lie on one file system,
  // and a look at a directory is answered from the client's cache.
  static std::vector<std::pair<dev_t, std::uint32_t>> known;
  struct stat where;
  if (::stat(path.c_str(), &where) != 0) return std::nullopt;
  for (const auto& [device, kind] : known) {
    if (device == where.st_dev) return kind;
  }
  struct statfs info;
  if (::statfs(path.c_str(), &info) != 0) return std::nullopt;
  known.emplace_back(where.st_dev, static_cast<std::uint32_t>(info.f_type));
  return known.back().second;
}

bool is_fuse_file_system(std::uint32_t kind) { return kind == 0x65735546; }

bool is_network_file_system(std::uint32_t kind) {
  constexpr std::uint32_t kNfs = 0x6969;
  constexpr std::uint32_t kCifs = 0xFF534D42;
  constexpr std::uint32_t kSmb2 = 0xFE534D42;
  constexpr std::uint32_t kSmb = 0x517B;
  return is_fuse_file_system(kind) || kind == kNfs || kind == kCifs ||
         kind == kSmb2 || kind == kSmb;
}

unsigned long process_number() {
  return static_cast<unsigned long>(::getpid());
}

}  // namespace host_files

using host_files::is_directory;
using host_files::join;
using host_files::naming;

std::string host_file_name(const std::string& host_path) {
  return host_path.substr(host_path.rfind('/') + 1);
}

bool is_host_absolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

std::string host_absolute(const std::string& path,
                          const std::string& current_dir) {
  if (path.empty() || is_host_absolute(path)) return path;
  return join(current_dir, path);
}

namespace {

using host_files::LockTry;

LockTry lock_try(int result) {
  if (result == 0) return LockTry::kHad;
  return errno == EAGAIN || errno == EACCES || errno == EWOULDBLOCK
             ? LockTry::kHeld
             : LockTry::kRefused;
}

int lock_error(LockTry result) {
  if (result == LockTry::kHad) return 0;
  return result == LockTry::kHeld ? kLockHeldTooLong : errno;
}

// Tries a write lock on the whole of an open file, once. An open-file lock
// is not lost when the process closes some other descriptor of the same
// file; older kernels know only the classic one, which `command` falls
// back to.
LockTry try_write_lock(int fd, int& command) {
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // from 0 to the end, however it grows
  int result;
  while ((result = ::fcntl(fd, command, &whole)) != 0) {
    if (errno == EINVAL && command == F_OFD_SETLK) {
      command = F_SETLK;
    } else if (errno != EINTR) {
      break;
    }
  }
  return lock_try(result);
}

}  // namespace

LockCalls host_lock_calls(std::chrono::milliseconds patience) {
  LockCalls calls;
  calls.lock_file = [patience](int fd) {
    int command = F_OFD_SETLK;
    return lock_error(host_files::wait_for_lock(
        [&] { return try_write_lock(fd, command); }, patience));
  };
  return calls;
}

namespace {

// Returns the "dev:inode" a file's locks are listed under in /proc/locks.
std::string lock_key(const struct stat& info) {
  char key[64];
  std::snprintf(key, sizeof key, "%02x:%02x:%llu", major(info.st_dev),
                minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  return key;
}

std::string first_line_of(const std::string& path) {
  std::string text = host_files::read_small_file(path);
  return text.substr(0, text.find('\n'));
}

// Returns the holder of a lock listed in `listing` (the lines of
// /proc/locks, or of a descriptor's fdinfo) under `key`, other than this
// process: its pid, or 0 when none is listed; -1 for an open-file lock,
// which names no process.
long listed_holder(const std::string& listing, const std::string& key) {
  size_t at = 0;
  while ((at = listing.find(" " + key + " ", at)) != std::string::npos) {
    size_t start = listing.rfind('\n', at);
    std::string line =
        listing.substr(start == std::string::npos ? 0 : start + 1, at - start);
    at += key.size();
    if (line.find("->") != std::string::npos) continue;  // a waiter
    size_t pid_at = line.find_last_of(' ', line.size() - 2);
    long pid = std::strtol(line.c_str() + pid_at + 1, nullptr, 10);
    if (pid != ::getpid()) return pid;
  }
  return 0;
}

}  // namespace

std::string lock_holder(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return "";
  std::string key = lock_key(info);
  long pid = listed_holder(host_files::read_small_file("/proc/locks"), key);
  if (pid < 0) {
    // An open-file lock: the process is the one whose open file holds it,
    // found among the descriptors this user may look at.
    pid = 0;
    for (const std::string& process : host_files::directory_names("/proc")) {
      if (process.find_first_not_of("0123456789") != std::string::npos ||
          std::stol(process) == ::getpid()) {
        continue;
      }
      std::string fds = "/proc/" + process + "/fdinfo";
      for (const std::string& entry : host_files::directory_names(fds)) {
        std::string fdinfo = host_files::read_small_file(fds + "/" + entry);
        if (fdinfo.find(" " + key + " ") != std::string::npos &&
            fdinfo.find("lock:") != std::string::npos) {
          pid = std::stol(process);
          break;
        }
      }
      if (pid > 0) break;
    }
  }
  if (pid <= 0) return "";
  std::string process = "/proc/" + std::to_string(pid);
  std::string user;
  std::string status = host_files::read_small_file(process + "/status");
  if (size_t uid = status.find("\nUid:\t"); uid != std::string::npos) {
    user = status.substr(uid + 6, status.find('\t', uid + 6) - uid - 6);
  }
  return "process " + std::to_string(pid) + " (" +
         first_line_of(process + "/comm") + ")" +
         (user.empty() ? "" : " of user " + user);
}

DirectoryLock::~DirectoryLock() {
  if (file_fd_ >= 0) ::close(file_fd_);
}

int DosFiles::open_for_reading(std::string_view dos_path) const {
  return naming(dos_path, [&] {
    const Place place = locate(dos_path, Resolve::kExisting);
    const int dir = place.dir->fd.get();
    const char* name = place.name.empty() ? "." : place.name.c_str();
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
        if (::fstatat(dir, name, &info, 0) == 0 && S_ISSOCK(info.st_mode)) {
          fail(Fault::kPathFileAccessError);
        }
        fail_host_error(error_number, HostOp::kOpen);
      }
      bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
      if (regular && (info.st_nlink == 1 || (info.st_mode & S_IROTH))) {
        host_files::clear_nonblocking(fd);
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
    const Place place = locate(dos_path, Resolve::kCreate);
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
      host_files::clear_nonblocking(made);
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
      host_files::clear_nonblocking(fd);
      return fd;
    }
    fail(Fault::kPathFileAccessError);
  });
}

void DosFiles::remove(std::string_view dos_path) const {
  return naming(dos_path, [&] {
    const Place place = locate(dos_path, Resolve::kExisting);
    const int dir = place.dir->fd.get();
    if (::unlinkat(dir, place.name.c_str(), 0) == 0) return;
    // A directory is no file to delete: Linux says EISDIR, POSIX EPERM.
    const int error_number = errno;
    struct stat info;
    if (error_number == EISDIR || place.name.empty() ||
        (::fstatat(dir, place.name.c_str(), &info, 0) == 0 &&
         S_ISDIR(info.st_mode))) {
      fail(Fault::kFileNotFound);
    }
    fail_host_error(error_number, HostOp::kOpen);
  });
}

size_t read_some(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t got = ::read(fd, buffer, size);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) fail_host_error(errno, HostOp::kRead);
  }
}

void close_file(int fd) { ::close(fd); }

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
                             int original_fd) const {
  naming(dos_path, [&] {
    const Place place = locate(dos_path, Resolve::kExisting);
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

int DosFiles::probe_lock(std::string_view dos_path) const {
  const int dir = locate(dos_path, Resolve::kDirectoryOf).dir->fd.get();
  // The lock file when there is one; else the directory, with the read
  // lock its read-only descriptor allows, which asks the same lock manager.
  struct flock whole = {};
  whole.l_whence = SEEK_SET;
  whole.l_type = F_WRLCK;
  int fd = ::openat(dir, kLockFileName,
                    O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0 && errno != ENOENT) return errno;
  if (fd < 0) {
    whole.l_type = F_RDLCK;
    fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return errno;
  int error_number = ::fcntl(fd, F_OFD_SETLK, &whole) == 0 ? 0 : errno;
  ::close(fd);
  return error_number == EAGAIN || error_number == EACCES ? 0 : error_number;
}

namespace {

// Gives an open lock file the directory's owner (where this user may) and
// a mode that lets no one else open it, and so no one else take its lock
// and keep the nodes out: its owner's alone, and `group`'s too when one is
// given (the BBS's nodes running as several users of one group). Returns
// false when others may still open it.
bool make_lock_file_private(int fd, const struct stat& dir,
                            std::optional<gid_t> group) {
  const gid_t no_group = static_cast<gid_t>(-1);
  if (::geteuid() == 0) {
    ::fchown(fd, dir.st_uid, group.value_or(dir.st_gid));
  } else if (group) {
    ::fchown(fd, static_cast<uid_t>(-1), *group);
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) return false;
  const bool group_shares = group.value_or(no_group) == info.st_gid;
  ::fchmod(fd, group_shares ? 0660 : 0600);
  return ::fstat(fd, &info) == 0 && (info.st_mode & S_IRWXO) == 0;
}

// Puts a private lock file named `name` in the directory open at `dir` in
// place of what is there: a file that others may open (left by an earlier
// version of the program), which anyone may have open already and so
// lock, or a link. One run at a time does it, the one that makes NAME.new;
// one that finds it made waits a moment while that run finishes. Returns
// "" when the name may be tried again, else why it cannot be replaced.
std::string replace_lock_file(int dir, const std::string& name,
                              const struct stat& dir_info,
                              std::optional<gid_t> group) {
  const std::string fresh = name + ".new";
  int fd = ::openat(
      dir, fresh.c_str(),
      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    const int error_number = errno;
    struct stat info;
    if (error_number == EEXIST && settles_within_lag([&] {
          return ::fstatat(dir, fresh.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0;
        })) {
      return "";
    }
    return error_number == EEXIST ? fresh + " stands in the way of replacing it"
                                  : fresh + " cannot be made (" +
                                        std::strerror(error_number) + ")";
  }
  // The run before may have put it in place since this one looked.
  struct stat now;
  std::string why;
  if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(now.st_mode) || (now.st_mode & S_IRWXO) != 0) {
    if (!make_lock_file_private(fd, dir_info, group)) {
      why = "a lock file others may not open cannot be made in its place";
    } else if (::renameat(dir, fresh.c_str(), dir, name.c_str()) != 0) {
      why = std::string("it cannot be replaced (") + std::strerror(errno) + ")";
    }
  }
  ::close(fd);
  ::unlinkat(dir, fresh.c_str(), 0);
  return why;
}

// True when `path` still names the open file `open_file` tells of: a run
// that had the lock of a file that was replaced meanwhile holds a lock no
// one else asks for.
bool still_named(const struct stat& open_file, int dir,
                 const std::string& name) {
  struct stat named;
  return ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace

DirectoryLock DosFiles::lock_beside(std::string_view dos_path,
                                    const char* lock_file_name,
                                    bool for_appends) const {
  // For an append, the file too, whose group may share its lock.
  const Place place =
      locate(dos_path, for_appends ? Resolve::kCreate : Resolve::kDirectoryOf);
  const int dir = place.dir->fd.get();
  const std::string lock_path =
      join(place.name.empty() ? place.host : host_files::parent(place.host),
           lock_file_name);
  constexpr int kFlags =
      O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
  struct stat dir_info;
  if (::fstat(dir, &dir_info) != 0) fail_host_error(errno, HostOp::kOpen);
  // Who besides the owner may open the lock file: every account that may
  // take part, and no other. Asked only when a lock file is made or set
  // right, which is rare.
  auto sharing_group = [&]() -> std::optional<gid_t> {
    if (std::optional<unsigned> board = board_group_number(drives_.trust)) {
      return static_cast<gid_t>(*board);
    }
    struct stat target;
    if (for_appends && !place.name.empty() &&
        ::fstatat(dir, place.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(target.st_mode) && (target.st_mode & S_IWGRP)) {
      return target.st_gid;
    }
    if (dir_info.st_mode & S_IWGRP) return dir_info.st_gid;
    return std::nullopt;
  };
  // Why no lock file could be had, when that is what stopped the lock.
  std::string refusal;
  int error_number = 0;
  // A round more than once means the lock file was replaced meanwhile,
  // which happens once, when a drive of an earlier version is first used.
  for (int round = 0; round < 4; ++round) {
    bool created = false;
    int fd = host_files::open_or_create_at(dir, lock_file_name, kFlags, 0600,
                                           created);
    struct stat info;
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
      ::close(fd);
      fd = -1;
      errno = EINVAL;
    }
    if (fd < 0) {
      // A link there is not followed: it could make a file anywhere.
      error_number = errno;
      refusal = lock_path + ": " + std::strerror(error_number);
      if (error_number == ELOOP) {
        const std::string why =
            replace_lock_file(dir, lock_file_name, dir_info, sharing_group());
        if (why.empty()) continue;
        refusal = lock_path + ", a symbolic link: " + why;
      }
      break;
    }
    // Made just now under a mode of 0600: no one else has it open. Nor
    // anyone on a drive no other user may reach, whatever modes it shows
    // (smbnetfs shows every file 0666).
    const bool others_may_open =
        !created && (info.st_mode & S_IRWXO) != 0 &&
        others_may_reach(place.dir->host, mount_table());
    if (created) {
      make_lock_file_private(fd, dir_info, sharing_group());
    } else if (!others_may_open && (info.st_mode & S_IRWXG) == 0 &&
               (info.st_uid == ::geteuid() || ::geteuid() == 0)) {
      // Of an account alone: the group that shares the log is let in.
      if (std::optional<gid_t> group = sharing_group()) {
        make_lock_file_private(fd, dir_info, group);
      }
    }
    error_number = locks_.lock_file(fd);
    if (others_may_open &&
        (error_number == 0 || error_number == kLockHeldTooLong)) {
      // Had, or kept by whoever opened it: either way it is put aside.
      ::close(fd);
      const std::string why =
          replace_lock_file(dir, lock_file_name, dir_info, sharing_group());
      if (why.empty()) continue;
      refusal = lock_path + ", which others may open: " + why;
      break;
    }
    if (error_number == kLockHeldTooLong) {
      note(host_files::held_lock_note(lock_path, fd) + " (" +
           std::string(dos_path) + ")");
      ::close(fd);
      return DirectoryLock(-1, true);
    }
    if (error_number == 0 && still_named(info, dir, lock_file_name)) {
      return DirectoryLock(fd);
    }
    ::close(fd);
    if (error_number != 0) break;  // the drive's locks refuse it
  }
  if (refusal.empty() && error_number == 0) {
    refusal = lock_path + " was replaced again and again meanwhile";
  }
  // A lock file that could not be had: for an append, no lock and the
  // refusal, and nothing is appended; for scratch files, no lock, and the
  // run writes one of its own, or the write that follows says in its own
  // words that it may not make files there.
  if (!refusal.empty() || error_number == EACCES || error_number == EPERM ||
      error_number == EROFS) {
    if (refusal.empty()) {
      refusal = lock_path + ": " + std::strerror(error_number);
    }
    return DirectoryLock(-1, false, for_appends ? refusal : "");
  }
  // A drive that refuses locks: said once, and the run goes on unlocked.
  if (notes_ && !said_unlocked_) {
    said_unlocked_ = true;
    notes_("no lock can be had in the directory of " + std::string(dos_path) +
           " (" + lock_path + ": " +
           std::strerror(error_number == 0 ? EAGAIN : error_number) + ")");
  }
  return DirectoryLock(-1);
}

}  // namespace keldor
