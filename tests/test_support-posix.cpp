// Test helpers that start and watch processes the POSIX way: fork, exec,
// pseudo-terminals, users, resource limits.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>

#include "test_support.h"

namespace keldor::testing {

// Gives the full path because the helpers here hand args[0] to execve, which does not search PATH.
std::string staged_program(const std::string& name) {
  return std::string(KELDOR_STAGE_BIN) + "/" + name;
}

namespace {

// In a child: becomes `uid` (and its group) when asked; exits on failure.
void become(int uid) {
  // A negative uid means the child stays the user it already is.
  if (uid < 0) return;
  // The groups must go first: once setuid has given up root, the process may no longer change
  // them.
  if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(uid)) != 0 ||
      ::setuid(static_cast<uid_t>(uid)) != 0) {
    ::_exit(125);
  }
}

// Owns copies of the strings along with the pointer arrays execve wants. The pointers lead into
// this object's own strings, so it must outlive their use, and a copied Vectors would still point
// into the first one. It is built before the fork, which leaves the child little to do but exec.
struct Vectors {
  std::vector<std::string> args;
  std::vector<std::string> environment;
  std::vector<char*> arg_pointers;
  std::vector<char*> env_pointers;
  Vectors(const std::vector<std::string>& argv,
          const std::vector<std::string>& env)
      : args(argv), environment(env) {
    for (std::string& arg : args) arg_pointers.push_back(arg.data());
    // execve finds the end of each array by a null pointer, so two arguments make three entries.
    arg_pointers.push_back(nullptr);
    for (std::string& entry : environment) env_pointers.push_back(entry.data());
    env_pointers.push_back(nullptr);
  }
};

}  // namespace

// Only root can switch user, so any other caller gets -1, which become() takes as no change.
int unprivileged_uid() { return ::geteuid() == 0 ? 65534 : -1; }

ProgramRun run_on_terminal(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env,
                           const std::string& cwd, int uid) {
  Vectors vectors(argv, env);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    // A failed child tells its stage by exit status: 126 for the directory, 125 for the user, 127
    // for the exec. The directory is entered before the user changes, so the new user's rights do
    // not decide this step.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    become(uid);
    ::execve(vectors.args[0].c_str(), vectors.arg_pointers.data(),
             vectors.env_pointers.data());
    ::_exit(127);
  }
  ProgramRun run;
  if (pid < 0) return run;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the terminal's last user has gone
    run.output.append(buffer, static_cast<size_t>(got));
  }
  ::close(master);
  // Waiting comes after the reading, since a child blocked on a full terminal buffer would never
  // exit.
  run.exit_status = wait_program(pid);
  return run;
}

namespace {

enum class ProcessState { kRunning, kIgnoresSignal, kStopped, kGone };

// Reads a process's state, and whether it ignores `signal`, from /proc.
ProcessState process_state(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // Stays kGone when the status file cannot be opened, as for a process already reaped.
  ProcessState state = ProcessState::kGone;
  while (std::getline(status, line)) {
    if (line.starts_with("State:")) {
      // A zombie keeps its status file until its parent reaps it, yet it runs no more code.
      if (line.find("Z (zombie)") != std::string::npos)
        return ProcessState::kGone;
      if (line.find("T (stopped)") != std::string::npos) {
        return ProcessState::kStopped;
      }
      // Not returned yet, because the SigIgn line further down may still turn it into
      // kIgnoresSignal.
      state = ProcessState::kRunning;
    } else if (line.starts_with("SigIgn:")) {
      // The mask is hexadecimal with signal n at bit n - 1: SIGPIPE, 13, is bit 12, or 0x1000.
      unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
      if (ignored & (1ull << (signal - 1))) return ProcessState::kIgnoresSignal;
    }
  }
  return state;
}

// Reads what the terminal shows until `until`; false once it has no writer
// left (EIO) or was closed.
bool read_terminal_until(int master, std::string& out,
                         std::chrono::steady_clock::time_point until) {
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd ready{master, POLLIN, 0};
    // A deadline already past becomes a timeout of 0, so a call with the present time still takes
    // what is waiting, without blocking.
    int count = ::poll(&ready, 1,
                       left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return count == 0;
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out.append(buffer, static_cast<size_t>(got));
    // Checked after each read so that a program that never stops writing cannot hold the caller
    // past the deadline.
    if (std::chrono::steady_clock::now() >= until) return true;
  }
}

}  // namespace

// Starts the program on a terminal, waits until it ignores SIGPIPE, stops or ends, then lets
// scenario.after pass before it signals, types and hangs up, in that order. A program that stops
// or outlasts the time limit is killed and gets exit status -1.
ProgramRun run_with_terminal_scenario(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& env,
                                      const std::string& cwd,
                                      const TerminalScenario& scenario) {
  using Clock = std::chrono::steady_clock;
  Vectors vectors(argv, env);
  int report[2];
  // Close-on-exec keeps the pipe out of the program.
  if (::pipe2(report, O_CLOEXEC) != 0) return {};
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  // forkpty makes the child a session leader with the terminal as its
  // controlling terminal, as a BBS starts a door.
  pid_t leader = ::forkpty(&master, nullptr, nullptr, &size);
  if (leader == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (!scenario.background) {
      ::execve(vectors.args[0].c_str(), vectors.arg_pointers.data(),
               vectors.env_pointers.data());
      ::_exit(127);
    }
    termios modes{};
    ::tcgetattr(0, &modes);
    // With TOSTOP a background process that writes to the terminal is stopped by SIGTTOU instead
    // of getting through.
    modes.c_lflag |= TOSTOP;
    ::tcsetattr(0, TCSANOW, &modes);
    // The program gets a process group of its own, which is not the terminal's foreground group.
    // Parent and child both call setpgid, so the group exists whichever runs first, and before the
    // pid is reported.
    pid_t program = ::fork();
    if (program == 0) {
      ::setpgid(0, 0);
      ::execve(vectors.args[0].c_str(), vectors.arg_pointers.data(),
               vectors.env_pointers.data());
      ::_exit(127);
    }
    ::setpgid(program, program);
    if (::write(report[1], &program, sizeof program) != sizeof program) {
      ::_exit(125);
    }
    int status = 0;
    // Without WUNTRACED this does not return when the program merely stops; process_state has to
    // notice that.
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 255);
  }
  ::close(report[1]);
  ProgramRun run;
  if (leader < 0) {
    ::close(report[0]);
    return run;
  }
  pid_t program = leader;
  if (scenario.background &&
      ::read(report[0], &program, sizeof program) != sizeof program) {
    program = leader;
  }
  ::close(report[0]);

  // One deadline covers both the start and the wait for the end.
  Clock::time_point give_up = Clock::now() + std::chrono::seconds(20);
  while (process_state(program, SIGPIPE) == ProcessState::kRunning &&
         Clock::now() < give_up) {
    read_terminal_until(master, run.output, Clock::now());
  }
  bool terminal_open =
      read_terminal_until(master, run.output, Clock::now() + scenario.after);
  // The negative pid signals the whole group. In the foreground case the leader, being a session
  // leader, heads its own group.
  if (scenario.signal != 0) ::kill(-program, scenario.signal);
  if (!scenario.typed.empty() &&
      ::write(master, scenario.typed.data(), scenario.typed.size()) < 0) {
    ADD_FAILURE() << "cannot type on the terminal";
  }
  if (scenario.hang_up) {
    ::close(master);
    // Marks the terminal as closed, so the end of the function neither reads nor closes it again.
    master = -1;
    terminal_open = false;
  }
  int status = 0;
  bool ended = false;
  bool stuck = false;
  while (!ended && !stuck) {
    if (terminal_open) {
      // Reading goes on during the wait, or a full terminal buffer could block the program.
      terminal_open = read_terminal_until(
          master, run.output, Clock::now() + std::chrono::milliseconds(5));
    } else {
      ::usleep(1000);
    }
    ended = ::waitpid(leader, &status, WNOHANG) == leader;
    stuck =
        !ended && (process_state(program, SIGPIPE) == ProcessState::kStopped ||
                   Clock::now() >= give_up);
  }
  // In the background case these are two processes, and both must go before the leader is reaped.
  if (stuck) {
    ::kill(-program, SIGKILL);
    ::kill(leader, SIGKILL);
    while (::waitpid(leader, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (master >= 0) {
    // Collects output left after the exit; it ends when the terminal has no user left.
    while (read_terminal_until(master, run.output, Clock::now())) {
    }
    ::close(master);
  }
  run.exit_status = !stuck && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

pid_t start_program(const std::vector<std::string>& argv,
                    const std::vector<std::string>& env, const std::string& cwd,
                    int output_fd, int uid) {
  // Zero bytes means no limit.
  return start_program_with_data_limit(0, argv, env, cwd, output_fd, uid);
}

pid_t start_program_with_data_limit(long bytes,
                                    const std::vector<std::string>& argv,
                                    const std::vector<std::string>& env,
                                    const std::string& cwd, int output_fd,
                                    int uid) {
  Vectors vectors(argv, env);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Standard input is empty, so a program that reads it meets end of file rather than the test's
    // own input.
    int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    // A negative output_fd leaves the caller's standard output and error in place.
    if (output_fd >= 0) {
      ::dup2(output_fd, 1);
      ::dup2(output_fd, 2);
    }
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    become(uid);
    if (bytes > 0) {
      rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
      ::setrlimit(RLIMIT_DATA, &limit);
    }
    ::execve(vectors.args[0].c_str(), vectors.arg_pointers.data(),
             vectors.env_pointers.data());
    ::_exit(127);
  }
  // Returns at once; the caller reaps the child with wait_program.
  return pid;
}

// The body runs in a forked child, so the limit does not touch the test process, and nothing the
// body changes in memory comes back, only its result. With SIGXFSZ ignored, a write past the limit
// fails with EFBIG instead of killing the child.
bool with_file_size_limit(long bytes, const std::function<bool()>& body) {
  pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(body() ? 0 : 1);
  }
  return wait_program(child) == 0;
}

int wait_program(pid_t pid, long* max_rss_kib) {
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return -1;
  }
  if (max_rss_kib != nullptr) *max_rss_kib = usage.ru_maxrss;
  // Death by a signal gives -1, as does a failed wait.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProgramRun run_program(const std::vector<std::string>& argv,
                       const std::vector<std::string>& env,
                       const std::string& cwd, int uid) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  // The parent's copy of the write end is closed right after this, or the read loop would never
  // see end of file.
  pid_t pid = start_program(argv, env, cwd, ends[1], uid);
  ::close(ends[1]);
  ProgramRun run;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) {
    run.output.append(buffer, static_cast<size_t>(got));
  }
  ::close(ends[0]);
  run.exit_status = wait_program(pid);
  return run;
}

ProgramRun run_door(const TempDir& top,
                    const std::vector<std::string>& options) {
  std::vector<std::string> argv = {staged_program("keldor-door"),
                                   "--config",
                                   "none",
                                   "--drop-dir",
                                   top / "node1",
                                   "--drive-c",
                                   top / "c",
                                   "--log",
                                   top / "notes.log"};
  argv.insert(argv.end(), options.begin(), options.end());
  // The program sees just these two variables, so the tester's own environment cannot sway it.
  return run_program(argv, {"HOME=" + top.path(), "PATH=/usr/bin:/bin"},
                     top.path());
}

}  // namespace keldor::testing
