// Locks on a POSIX host: an open-file fcntl lock on a lock file only the
// board's accounts may open, its holder found in /proc, and the lock file
// made, let in to the group that shares it, or replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "host/drive.h"
#include "host/environment.h"
#include "host/host_error.h"
#include "host/host_files.h"
#include "host/locks.h"
#include "host/mounts.h"
#include "host/trust.h"

namespace keldor {

using host_files::join;
using host_files::settles_within_lag;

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

LockCalls host_lock_calls(std::chrono::milliseconds patience, WaitClock clock) {
  LockCalls calls;
  calls.lock_file = [patience, clock = std::move(clock)](int fd) {
    int command = F_OFD_SETLK;
    return lock_error(host_files::wait_for_lock(
        [&] { return try_write_lock(fd, command); }, patience, clock));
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
  const Place place = locate(
      dos_path, for_appends ? Resolve::kAsWritten : Resolve::kDirectoryOf);
  const int dir = place.dir->fd.get();
  // Its host path, for what is said when it cannot be had.
  auto lock_path = [&] {
    return join(
        place.name.empty() ? place.host : host_files::parent(place.host),
        lock_file_name);
  };
  constexpr int kFlags =
      O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
  // A drive's directory as its check saw it; the caller's ground looked at.
  struct stat dir_info {};
  if (place.dir->checked) {
    dir_info.st_uid = static_cast<uid_t>(place.dir->owner.user);
    dir_info.st_gid = static_cast<gid_t>(place.dir->owner.group);
    dir_info.st_mode = static_cast<mode_t>(place.dir->owner.mode);
  } else if (::fstat(dir, &dir_info) != 0) {
    fail_host_error(errno, HostOp::kOpen);
  }
  // Who besides the owner may open the lock file: every account that may
  // take part, and no other. Asked only when a lock file is made or set
  // right, which is rare.
  auto sharing_group = [&]() -> std::optional<gid_t> {
    if (std::optional<unsigned> board = board_group_number(drives_.trust)) {
      return static_cast<gid_t>(*board);
    }
    // The file by the name as written, else in another case. Its kind,
    // mode and group only: a look that asked for its size or times would
    // go to a network drive's server, since each append makes the client
    // forget them.
    struct statx target {};
    auto look = [&](const std::string& name) {
      return ::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW,
                     STATX_TYPE | STATX_MODE | STATX_GID, &target) == 0;
    };
    bool there = for_appends && !place.name.empty() && look(place.name);
    if (for_appends && !place.name.empty() && !there && errno == ENOENT) {
      std::optional<std::string> other =
          find_listed_entry_in(*place.dir, place.name);
      there = other && *other != place.name && look(*other);
    }
    if (there && S_ISREG(target.stx_mode) && (target.stx_mode & S_IWGRP)) {
      return static_cast<gid_t>(target.stx_gid);
    }
    if (dir_info.st_mode & S_IWGRP) return dir_info.st_gid;
    return std::nullopt;
  };
  // Why no lock file could be had, when that is what stopped the lock.
  std::string refusal;
  int error_number = 0;
  // A lock file another machine was making just when this one looked its
  // name up can be one no name leads to, on GlusterFS: the server took this
  // machine's look for the file's first and failed the other's create,
  // which removes the name. A lock on it keeps no one out. Such a file is
  // empty, as no making of it ever finished. So on a network drive a lock
  // file this run did not make and finds empty is asked of the server:
  // one with a name is given a byte, so that no later run asks again (the
  // two round trips, on every run, were a fifth of a run's time on
  // GlusterFS); one without is closed, and the name waited for, once,
  // until it leads to another file.
  const bool network = on_network_drive(*place.dir);
  bool lag_waited = false;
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
      refusal = lock_path() + ": " + std::strerror(error_number);
      if (error_number == ELOOP) {
        const std::string why =
            replace_lock_file(dir, lock_file_name, dir_info, sharing_group());
        if (why.empty()) continue;
        refusal = lock_path() + ", a symbolic link: " + why;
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
      refusal = lock_path() + ", which others may open: " + why;
      break;
    }
    if (error_number == kLockHeldTooLong) {
      note(host_files::held_lock_note(lock_path(), fd) + " (" +
           std::string(dos_path) + ")");
      ::close(fd);
      return DirectoryLock(-1, true);
    }
    if (error_number == 0 && still_named(info, dir, lock_file_name)) {
      if (created || !network || info.st_size > 0) return DirectoryLock(fd);
      if (host_files::links_on_server(fd) > 0) {
        // Not had is no harm: the next run asks again.
        [[maybe_unused]] ssize_t marked = ::pwrite(fd, "\n", 1, 0);
        return DirectoryLock(fd);
      }
      ::close(fd);
      if (!std::exchange(lag_waited, true)) {
        host_files::await_another_file(dir, lock_file_name, info);
      }
      continue;
    }
    ::close(fd);
    if (error_number != 0) break;  // the drive's locks refuse it
  }
  if (refusal.empty() && error_number == 0) {
    refusal = lock_path() + " was replaced again and again meanwhile";
  }
  // A lock file that could not be had: for an append, no lock and the
  // refusal, and nothing is appended; for scratch files, no lock, and the
  // run writes one of its own, or the write that follows says in its own
  // words that it may not make files there.
  if (!refusal.empty() || error_number == EACCES || error_number == EPERM ||
      error_number == EROFS) {
    if (refusal.empty()) {
      refusal = lock_path() + ": " + std::strerror(error_number);
    }
    return DirectoryLock(-1, false, for_appends ? refusal : "");
  }
  // A drive that refuses locks: said once, and the run goes on unlocked.
  if (notes_ && !said_unlocked_) {
    said_unlocked_ = true;
    notes_("no lock can be had in the directory of " + std::string(dos_path) +
           " (" + lock_path() + ": " +
           std::strerror(error_number == 0 ? EAGAIN : error_number) + ")");
  }
  return DirectoryLock(-1);
}

}  // namespace keldor
