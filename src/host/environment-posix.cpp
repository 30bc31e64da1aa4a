// The host machine as a POSIX system shows it: environ, /proc/self/exe,
// the system log, signals.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/drive.h"
#include "host/environment.h"
#include "host/host_error.h"
#include "host/host_files.h"

extern char** environ;

namespace keldor {

bool same_variable(std::string_view a, std::string_view b) { return a == b; }

std::vector<std::string> environment_entries() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

std::string program_directory() {
  char buffer[4096];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> default_drive_root(char letter,
                                              const EnvLookup& lookup) {
  if (letter != 'C') return std::nullopt;
  std::optional<std::string> home = lookup("HOME");
  if (!home || home->empty()) return std::nullopt;
  return *home + "/.keldor/drive_c";
}

LocalTime read_local_clock() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return LocalTime{local.tm_year + 1900,
                   local.tm_mon + 1,
                   local.tm_mday,
                   local.tm_hour,
                   local.tm_min,
                   local.tm_sec,
                   static_cast<int>(now.tv_nsec / 1000),
                   static_cast<std::int64_t>(now.tv_sec)};
}

LocalTime local_time_at(std::int64_t epoch_seconds) {
  time_t moment = static_cast<time_t>(epoch_seconds);
  tm local{};
  ::localtime_r(&moment, &local);
  return LocalTime{local.tm_year + 1900,
                   local.tm_mon + 1,
                   local.tm_mday,
                   local.tm_hour,
                   local.tm_min,
                   local.tm_sec,
                   0,
                   epoch_seconds};
}

std::string current_directory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return "/";
  return buffer;
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

namespace {

// Opens a file the sysop named for writing (a screen, the notes), made
// when missing. A relative name lies in the node's directory, which others
// may write: a regular file there is never written through a link the run
// would not follow for reading, nor through a second name. A terminal or a
// FIFO with a reader is taken as it is. Returns -1 with errno set.
int open_named_for_writing(const std::string& path, int flags, int mode) {
  int fd =
      host_files::open_trusting_links(path, O_WRONLY | O_CREAT | flags, mode);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0 ||
      (S_ISREG(info.st_mode) && info.st_nlink != 1)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

namespace {

// Returns the descriptor /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N or
// /proc/self/fd/N stands for, or -1 for any other name.
int descriptor_named(const std::string& path) {
  if (path == "/dev/stdin") return kStandardInput;
  if (path == "/dev/stdout") return kStandardOutput;
  if (path == "/dev/stderr") return kStandardError;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    std::string_view number =
        std::string_view(path).substr(std::min(path.size(), prefix.size()));
    if (path.starts_with(prefix) && !number.empty() && number.size() < 4 &&
        number.find_first_not_of("0123456789") == std::string_view::npos) {
      return std::stoi(std::string(number));
    }
  }
  return -1;
}

}  // namespace

int open_screen_file(const std::string& path) {
  int fd = open_named_for_writing(path, 0, 0666);
  // A pipe or a socket behind /dev/stderr has no name to open by; the
  // descriptor itself is what the name stands for.
  const int named = descriptor_named(path);
  if (fd < 0 && (errno == ENOENT || errno == ENXIO) && named >= 0) {
    fd = ::fcntl(named, F_DUPFD_CLOEXEC, 3);
    if (fd >= 0) return fd;
  }
  // Cut only once it is known to be the file it seems.
  if (fd < 0 || (host_files::is_regular_file(fd) && ::ftruncate(fd, 0) != 0)) {
    int error_number = errno;
    if (fd >= 0) ::close(fd);
    Failure failure(fault_from_host_error(error_number, HostOp::kOpen));
    if (path == "/dev/tty" && error_number == ENXIO) {
      throw failure.hint(
          "this program has no controlling terminal: the BBS starts it "
          "without one, so /dev/tty leads nowhere; give a file, a FIFO or "
          "none");
    }
    throw failure;
  }
  return fd;
}

bool prepare_terminal(int) { return true; }

bool terminal_may_be_remote() { return true; }

bool is_other_way_to_callers_line(int fd) {
  struct stat screen;
  if (::fstat(fd, &screen) != 0) return false;
  for (int other : {kStandardInput, kStandardError}) {
    struct stat info;
    if (::fstat(other, &info) == 0 && info.st_dev == screen.st_dev &&
        info.st_ino == screen.st_ino && info.st_rdev == screen.st_rdev) {
      return true;
    }
  }
  // The controlling terminal, by whatever name (/dev/tty too): the one
  // terminal whose foreground process group this process may ask for.
  return S_ISCHR(screen.st_mode) && ::isatty(fd) && ::tcgetpgrp(fd) >= 0;
}

bool is_standard_output(int fd) {
  struct stat screen_info;
  struct stat stdout_info;
  return ::fstat(fd, &screen_info) == 0 &&
         ::fstat(kStandardOutput, &stdout_info) == 0 &&
         screen_info.st_dev == stdout_info.st_dev &&
         screen_info.st_ino == stdout_info.st_ino &&
         screen_info.st_rdev == stdout_info.st_rdev;
}

int process_id() { return static_cast<int>(::getpid()); }

int append_to_file(const std::string& path, std::string_view bytes) {
  using Clock = std::chrono::steady_clock;
  // What every note of the process has waited so far, together.
  static Clock::duration waited{};
  int fd = open_named_for_writing(path, O_APPEND, 0644);
  if (fd < 0) return errno;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  int error_number = 0;
  while (!bytes.empty() && error_number == 0) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote > 0) {
      bytes.remove_prefix(static_cast<size_t>(wrote));
    } else if (wrote < 0 && errno == EAGAIN) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          kNotesPatience - waited);
      pollfd room{fd, POLLOUT, 0};
      const Clock::time_point start = Clock::now();
      if (left.count() <= 0 ||
          ::poll(&room, 1, static_cast<int>(left.count())) == 0) {
        error_number = ETIMEDOUT;
      }
      waited += Clock::now() - start;
    } else if (wrote == 0 || errno != EINTR) {
      error_number = wrote == 0 ? ENOSPC : errno;
    }
  }
  if (::close(fd) != 0 && error_number == 0 && errno != EINTR) {
    error_number = errno;
  }
  return error_number;
}

std::string fallback_notes_file(const EnvLookup& lookup) {
  return lookup("HOME").value_or("") + "/.keldor/notes.log";
}

int append_to_fallback_notes(const std::string& path, std::string_view bytes,
                             std::string_view why_line, std::string_view why) {
  ::mkdir(host_files::parent(path).c_str(), 0755);
  if (!why_line.empty()) {
    std::string start;
    int fd = host_files::open_trusting_links(path, O_RDONLY);
    if (fd >= 0) {
      char first[4096];
      ssize_t got =
          host_files::is_regular_file(fd) ? ::read(fd, first, sizeof first) : 0;
      if (got > 0) start.assign(first, static_cast<size_t>(got));
      ::close(fd);
    }
    if (!std::string_view(start).substr(0, start.find('\n')).ends_with(why)) {
      return append_to_file(path, std::string(why_line) + std::string(bytes));
    }
  }
  return append_to_file(path, bytes);
}

const std::string& mount_table() {
  static const std::string mounts =
      host_files::read_small_file("/proc/self/mountinfo");
  return mounts;
}

std::optional<std::string> lockless_file_system_here(const std::string& path) {
  // The kinds of file system lockless_file_system may name are all network
  // clients'; for any other the mount table could tell nothing, and reading
  // it costs a run more than all its own work on a host of many mounts.
  std::optional<std::uint32_t> kind = host_files::file_system_kind(path);
  if (!kind || !host_files::is_network_file_system(*kind)) return std::nullopt;
  return lockless_file_system(path, mount_table());
}

std::string canonical_path(const std::string& path) {
  std::string head = host_absolute(path, current_directory());
  std::string tail;
  // The longest part that is there, resolved; the rest by its text.
  for (;;) {
    char resolved[PATH_MAX];
    if (::realpath(head.c_str(), resolved) != nullptr) {
      return host_files::normal_root(std::string(resolved) + tail);
    }
    size_t slash = head.rfind('/');
    if (slash == std::string::npos || head == "/") break;
    tail = head.substr(slash) + tail;
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
  return host_files::normal_root(head + tail);
}

std::optional<std::string> unmounted_mount_point(const std::string& path) {
  return unmounted_mount_point(path, host_files::read_small_file("/etc/fstab"),
                               mount_table, canonical_path);
}

namespace {

std::string user_named(uid_t uid) { return "user " + std::to_string(uid); }

}  // namespace

int directory_error(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  return ::access(path.c_str(), X_OK) == 0 ? 0 : errno;
}

std::vector<std::string> make_parent_directories(const std::string& path,
                                                 const DriveTrust& trust) {
  return open_drive_directory(path, trust, true).made;
}

std::string default_door_config_path() { return "/etc/keldor/door.conf"; }

SysopFile read_sysop_file(const std::string& path, size_t limit) {
  SysopFile file;
  // The walk first: the file it leads to is the one opened and checked.
  if (std::optional<std::string> part = untrusted_part_of(path, DriveTrust{})) {
    file.untrusted = *part;
    return file;
  }
  // No one else may change where the path leads, so the name opened is the
  // file walked to; O_NONBLOCK keeps a FIFO from holding the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    file.error = errno;
    return file;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    file.error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    file.untrusted = path + " is not a plain file";
  } else if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
    file.untrusted =
        path + " is " + user_named(info.st_uid) + "'s, who may change it";
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    file.untrusted =
        path + ((info.st_mode & S_IWOTH) != 0 ? " may be written by anyone"
                                              : " may be written by its group");
  } else {
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        file.error = errno;
        break;
      }
      file.text.append(buffer, static_cast<size_t>(got));
      if (file.text.size() > limit) {
        file.error = EFBIG;
        break;
      }
    }
  }
  ::close(fd);
  if (file.error != 0 || !file.untrusted.empty()) file.text.clear();
  return file;
}

bool system_log_takes_notes() {
  // A daemon listens on /dev/log, where syslog(3) sends its messages and
  // silently drops them when none does.
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/dev/log");
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address),
                               sizeof address) == 0;
    ::close(fd);
    if (connected) return true;
  }
  return false;
}

bool note_to_system_log(const std::string& program, const std::string& node,
                        std::string_view text) {
  static const bool listening = system_log_takes_notes();
  if (!listening) return false;
  // Each note opens the system log under the program's own name, since the
  // door becomes keldor in the same process.
  ::openlog(program.c_str(), LOG_PID, LOG_USER);
  std::string where = node.empty() ? "" : "node " + node + ": ";
  ::syslog(LOG_WARNING, "%s%.*s", where.c_str(), static_cast<int>(text.size()),
           text.data());
  ::closelog();
  return true;
}

void ignore_terminal_signals() {
  // The run takes no input: on DOS a lost carrier never stopped a program
  // like this, and a caller dropping carrier at log-off must not cost the
  // record. Ignored signals stay ignored in the programs the run starts.
  for (int signal :
       {SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) {
    ::signal(signal, SIG_IGN);
  }
}

void pause_briefly() {
  timespec moment{1, 500 * 1000 * 1000};
  while (::nanosleep(&moment, &moment) != 0 && errno == EINTR) {
  }
}

}  // namespace keldor
