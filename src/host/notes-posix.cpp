// Notes on a POSIX host: files appended to without waiting past a bound,
// and the system log through syslog(3).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "host/host_files.h"
#include "host/notes.h"

namespace keldor {

int append_to_file(const std::string& path, std::string_view bytes) {
  using Clock = std::chrono::steady_clock;
  // What every note of the process has waited so far, together.
  static Clock::duration waited{};
  int fd = host_files::open_named_for_writing(path, O_APPEND, 0644);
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

}  // namespace keldor
