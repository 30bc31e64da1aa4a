#include "host/environment.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "host/failure.h"

extern char** environ;

namespace keldor {

EnvLookup process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

EnvLookup lookup_in(const std::vector<std::string>& entries) {
  return [entries](const std::string& name) -> std::optional<std::string> {
    for (const std::string& entry : entries) {
      if (entry.size() > name.size() && entry[name.size()] == '=' &&
          entry.starts_with(name)) {
        return entry.substr(name.size() + 1);
      }
    }
    return std::nullopt;
  };
}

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

DriveMap drive_map_from(const EnvLookup& lookup) {
  DriveMap drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::optional<std::string> root =
        lookup(std::string("KELDOR_DRIVE_") + letter);
    if (root && !root->empty()) drives.roots[letter - 'A'] = *root;
  }
  if (drives.roots['C' - 'A'].empty()) {
    std::optional<std::string> home = lookup("HOME");
    if (home && !home->empty()) {
      drives.roots['C' - 'A'] = *home + "/.keldor/drive_c";
    }
  }
  return drives;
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

std::string current_directory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return "/";
  return buffer;
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

ScreenChoice open_screen(const std::optional<std::string>& keldor_screen,
                         bool stdout_is_terminal) {
  ScreenChoice choice;
  if (!keldor_screen) {
    if (stdout_is_terminal) {
      choice.screen = std::make_unique<TerminalScreen>(1);
      choice.is_stdout = true;
    } else {
      choice.screen = std::make_unique<NoScreen>();
    }
    return choice;
  }
  if (*keldor_screen == "none") {
    choice.screen = std::make_unique<NoScreen>();
    return choice;
  }
  int fd = ::open(keldor_screen->c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) fail_errno(errno, HostOp::kOpen);
  // Naming standard output's own terminal is the same as leaving it unset.
  struct stat screen_info;
  struct stat stdout_info;
  if (::fstat(fd, &screen_info) == 0 && ::fstat(1, &stdout_info) == 0 &&
      screen_info.st_dev == stdout_info.st_dev &&
      screen_info.st_ino == stdout_info.st_ino &&
      screen_info.st_rdev == stdout_info.st_rdev) {
    choice.is_stdout = true;
  }
  choice.screen = std::make_unique<TerminalScreen>(fd);
  return choice;
}

std::string note_line(const LocalTime& now, std::string_view program, int pid,
                      std::string_view node, std::string_view text) {
  std::string date = clock_date(now);
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.hour, now.minute,
                now.second);
  return date.substr(6, 4) + "-" + date.substr(0, 5) + " " + time + " " +
         std::string(program) + "[" + std::to_string(pid) + "]" +
         (node.empty() ? "" : " node " + std::string(node)) + ": " +
         std::string(text);
}

NoteSink note_sink_from(const EnvLookup& lookup, std::string program,
                        std::string node, bool quiet) {
  std::optional<std::string> where = lookup("KELDOR_NOTES");
  if (!where || where->empty()) where = quiet ? "syslog" : "";
  // Each note opens the system log under the program's own name, since the
  // door becomes keldor in the same process.
  auto to_system_log = [program, node](std::string_view text) {
    ::openlog(program.c_str(), LOG_PID, LOG_USER);
    std::string where = node.empty() ? "" : "node " + node + ": ";
    ::syslog(LOG_WARNING, "%s%.*s", where.c_str(),
             static_cast<int>(text.size()), text.data());
    ::closelog();
  };
  if (where->empty()) {
    return [program](std::string_view text) {
      write_without_hanging(STDERR_FILENO,
                            program + ": " + std::string(text) + "\n");
    };
  }
  if (*where == "syslog") return to_system_log;
  return [path = *where, program, node, to_system_log](std::string_view text) {
    int fd = ::open(path.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
      to_system_log(text);
      return;
    }
    write_without_hanging(
        fd, note_line(read_local_clock(), program, ::getpid(), node, text) +
                "\n");
    ::close(fd);
  };
}

std::function<void(std::string_view)> note_each_line(NoteSink notes) {
  return [notes = std::move(notes)](std::string_view text) {
    while (!text.empty()) {
      size_t end = text.find_first_of("\r\n");
      std::string_view line = text.substr(0, end);
      if (!line.empty()) notes(line);
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  };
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
