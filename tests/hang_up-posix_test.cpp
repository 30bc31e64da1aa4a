// A door is often run at log-off, the moment callers drop carrier or press
// Ctrl-C. The run takes no input, so nothing the terminal does may cost the
// caller's record: each scenario is played at many moments of the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "test_support.h"

namespace keldor {
namespace {

using std::chrono::microseconds;
using testing::door_sys;
using testing::dos_lines;
using testing::read_file;
using testing::TempDir;
using testing::TerminalScenario;
using testing::write_file;

// The terminal's signals a run ignores.
constexpr int kTerminalSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTSTP,
                                    SIGTTIN, SIGTTOU, SIGPIPE};

// A program stopped, traced, at the first system call it makes other than
// rt_sigaction: in a statically linked program, the C library's start
// making its first.
struct StoppedAtStart {
  pid_t pid = -1;            // -1 when it is not stopped there
  std::string cannot_trace;  // why this host cannot trace it, or ""
  std::string failed;        // what went wrong instead, or ""
  uint64_t ignored = 0;      // the signals it ignores there, bit N-1 for N
};

// Returns the signals a process ignores, from /proc/PID/status.
uint64_t ignored_signals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigIgn:", 0) == 0)
      return std::stoull(line.substr(7), 0, 16);
  }
  return 0;
}

// Starts a program with exactly `env`, in `cwd`, with no input or output,
// the terminal's signals at their defaults and none blocked, and stops it
// at its first system call other than rt_sigaction.
StoppedAtStart start_stopped_at_start(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& env,
                                      const std::string& cwd) {
  std::vector<char*> args, entries;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  for (const std::string& entry : env)
    entries.push_back(const_cast<char*>(entry.c_str()));
  entries.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) ::dup2(null_fd, fd);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    for (int signal : kTerminalSignals) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
    ::execve(args[0], args.data(), entries.data());
    ::_exit(127);
  }
  StoppedAtStart stopped;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 125) {
    stopped.cannot_trace = "ptrace is refused here";
    return stopped;
  }
  if (!WIFSTOPPED(status)) {
    stopped.failed = "it was not started, status " + std::to_string(status);
    return stopped;
  }
  // The program is killed should the test end before it lets it go.
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int pass_on = 0;  // a signal it got, given it on going on
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, pass_on);
    ::waitpid(pid, &status, 0);
    if (!WIFSTOPPED(status)) {
      stopped.failed =
          "it ended at its start, status " + std::to_string(status);
      return stopped;
    }
    pass_on = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
    if (pass_on != 0) continue;
    __ptrace_syscall_info call{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) <= 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      stopped.cannot_trace = "the kernel does not say which call it makes";
      return stopped;
    }
    if (call.op == PTRACE_SYSCALL_INFO_ENTRY &&
        call.entry.nr != SYS_rt_sigaction) {
      break;
    }
  }
  stopped.pid = pid;
  stopped.ignored = ignored_signals(pid);
  return stopped;
}

// Under QEMU's user-mode emulation, which cannot trace: runs a program with
// the emulator tracing its calls (QEMU_STRACE, on standard error) and returns
// the signals named by the rt_sigaction calls it makes before any other, or
// nullopt when there is no such trace (not emulated). `exit_status` is the
// run's.
std::optional<std::set<std::string>> emulated_signals_set_first(
    const std::vector<std::string>& argv, std::vector<std::string> env,
    const std::string& cwd, int& exit_status) {
  env.push_back("QEMU_STRACE=1");
  testing::ProgramRun run = testing::run_program(argv, env, cwd);
  exit_status = run.exit_status;
  std::istringstream lines(run.output);
  std::string line;
  std::optional<std::set<std::string>> names;
  while (std::getline(lines, line)) {
    // "PID call(arguments) = result"
    size_t space = line.find(' ');
    size_t open = line.find('(');
    if (space == 0 || space == std::string::npos ||
        line.find_first_not_of("0123456789") != space ||
        open == std::string::npos) {
      continue;
    }
    if (!names) names.emplace();
    if (line.compare(space + 1, open - space - 1, "rt_sigaction") != 0) break;
    names->insert(line.substr(open + 1, line.find(',', open) - open - 1));
  }
  return names;
}

class HangUpTest : public ::testing::Test {
 protected:
  HangUpTest() {
    std::filesystem::create_directories(drive_ / "trash");
    std::filesystem::create_directories(drive_ / "tools");
    std::filesystem::create_directories(drive_ / "node1");
    write_file(drive_ / "sf/DOOR.SYS", door_sys({{2, "38400"},
                                                 {10, "JOHN Q. PUBLIC"},
                                                 {11, "SPRINGFIELD, IL"},
                                                 {28, "1"},
                                                 {29, "12"},
                                                 {44, "14:05"}}));
    // 12 downloads / (1 + 1) = 6: band 1's message is due.
    write_file(drive_ / "sf/work/Tarvine.CFG",
               dos_lines({"C:\\SF", "50", "L", "5", "Good ratio", "10", "c",
                          "20", "s", "C:\\SFEXTRAN.LST"}));
  }

  // Plays a scenario at moments from 0 to 6 ms into the run; after each run
  // the log holds one more intact record, the list one more message, and
  // no scratch file is left.
  void play_at_many_moments(TerminalScenario scenario, int step_us,
                            int last_us = 6000) {
    // The screen is the terminal itself: the hardest case, as every write
    // to it fails once the caller has gone. In a sanitizer build the leak
    // check at exit traces the program, and a traced program stops even for
    // the signals it ignores, which leaves the checker waiting for ever: it
    // is off here, and on for every other run of the suite.
    std::vector<std::string> env = {
        "KELDOR_DRIVE_C=" + drive_.path(),
        "COMSPEC=" + testing::staged_program("keldor-command"),
        "PATH=" + std::string(KELDOR_STAGE_BIN) + ":/usr/bin:/bin",
        "HOME=" + drive_.path(), "ASAN_OPTIONS=detect_leaks=0"};
    for (int at = 0; at <= last_us; at += step_us) {
      SCOPED_TRACE("after " + std::to_string(at) + " us");
      scenario.after = microseconds(at);
      testing::ProgramRun run = testing::run_with_terminal_scenario(
          {testing::staged_program("keldor")}, env, drive_ / "node1", scenario);
      ++runs_;
      messages_ += "\r\nGood ratio\r\n";
      ASSERT_EQ(run.exit_status, 0) << run.output;
      std::string log = read_file(drive_ / "tools/tarvine.log");
      ASSERT_TRUE(testing::is_sample_records(log, runs_)) << log;
      ASSERT_EQ(read_file(drive_ / "SFEXTRAN.LST"), messages_);
      ASSERT_FALSE(testing::file_exists(drive_ / "trash/tmp.tmp"));
      ASSERT_FALSE(testing::file_exists(drive_ / "node1/APP.TXT"));
    }
  }

  TempDir drive_;
  int runs_ = 0;
  std::string messages_;
};

TEST_F(HangUpTest, AHangUpInTheCLibrarysStartIsIgnored) {
  // A BBS starts keldor-door, or keldor itself, and the caller may have
  // gone already: the signals are ignored before the C library's start
  // makes its first system call, and a hang-up there costs nothing.
#ifndef KELDOR_OWN_ENTRY
  GTEST_SKIP() << "this build's programs start at the C library's own entry "
                  "(a sanitizer, fuzzing or dynamically linked build)";
#endif
  struct Case {
    const char* program;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::string cwd;
  } cases[] = {
      {"keldor",
       {testing::staged_program("keldor")},
       {"KELDOR_DRIVE_C=" + drive_.path(),
        "COMSPEC=" + testing::staged_program("keldor-command"),
        "PATH=" + std::string(KELDOR_STAGE_BIN) + ":/usr/bin:/bin",
        "HOME=" + drive_.path()},
       drive_ / "node1"},
      {"keldor-door",
       {testing::staged_program("keldor-door"), "--drop-dir", drive_ / "sf",
        "--drive-c", drive_.path(), "--log", drive_ / "notes.log"},
       {"HOME=" + drive_.path(), "PATH=/usr/bin:/bin"},
       drive_.path()},
  };
  uint64_t terminal_signals = 0;
  std::set<std::string> terminal_signal_names;
  for (int signal : kTerminalSignals) {
    terminal_signals |= uint64_t{1} << (signal - 1);
    terminal_signal_names.insert(std::string("SIG") + sigabbrev_np(signal));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    StoppedAtStart start = start_stopped_at_start(c.argv, c.env, c.cwd);
    if (start.cannot_trace.empty()) {
      ASSERT_EQ(start.failed, "");
      EXPECT_EQ(start.ignored & terminal_signals, terminal_signals);
      ::kill(start.pid, SIGHUP);
      ::ptrace(PTRACE_DETACH, start.pid, nullptr, nullptr);
      ASSERT_EQ(testing::wait_program(start.pid), 0);
    } else {
      // Emulated, the signal cannot be sent at that moment; that the
      // program sets them before anything else is what can be seen.
      int exit_status = -1;
      std::optional<std::set<std::string>> set_first =
          emulated_signals_set_first(c.argv, c.env, c.cwd, exit_status);
      if (!set_first) GTEST_SKIP() << c.program << ": " << start.cannot_trace;
      EXPECT_EQ(*set_first, terminal_signal_names);
      ASSERT_EQ(exit_status, 0);
    }
    ++runs_;
    std::string log = read_file(drive_ / "tools/tarvine.log");
    EXPECT_TRUE(testing::is_sample_records(log, runs_)) << log;
  }
}

TEST_F(HangUpTest, CallerHangsUp) {
  TerminalScenario scenario;
  scenario.hang_up = true;
  play_at_many_moments(scenario, 150);
}

TEST_F(HangUpTest, SignalKeysAndAHangUpSignal) {
  for (int signal : {SIGINT, SIGQUIT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    TerminalScenario scenario;
    scenario.signal = signal;
    play_at_many_moments(scenario, 400);
  }
}

TEST_F(HangUpTest, CallerTypesSignalKeys) {
  for (const char* keys :
       {"\x03", "\x1c", "\x1a"}) {  // Ctrl-C, Ctrl-Backslash, Ctrl-Z
    SCOPED_TRACE(::testing::PrintToString(keys));
    TerminalScenario scenario;
    scenario.typed = keys;
    play_at_many_moments(scenario, 400);
  }
}

TEST_F(HangUpTest, CallerStopsTheTerminalWithCtrlS) {
  // The terminal takes no more output: the screen is given up after a
  // moment and the run goes on to write every file.
  TerminalScenario scenario;
  scenario.typed = "\x13";
  play_at_many_moments(scenario, 3000);
}

TEST_F(HangUpTest, CallerStopsTheLineWhileACommandPrintsWithNoScreen) {
  // With no screen what a command prints goes to standard output, here the
  // caller's stopped line: it must not hold the run, or the lock every
  // other node waits for. APPENDIT fails on the message's missing
  // directory and says so; the log record is still written.
  write_file(drive_ / "sf/work/Tarvine.CFG",
             dos_lines({"C:\\SF", "50", "L", "5", "Good ratio", "10", "c", "20",
                        "s", "C:\\NODIR\\SFEXTRAN.LST"}));
  std::vector<std::string> env = {
      "KELDOR_DRIVE_C=" + drive_.path(),
      "COMSPEC=" + testing::staged_program("keldor-command"),
      "PATH=" + std::string(KELDOR_STAGE_BIN) + ":/usr/bin:/bin",
      "HOME=" + drive_.path(), "KELDOR_SCREEN=none"};
  TerminalScenario scenario;
  scenario.typed = "\x13";
  testing::ProgramRun run = testing::run_with_terminal_scenario(
      {testing::staged_program("keldor")}, env, drive_ / "node1", scenario);
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_TRUE(
      testing::is_sample_records(read_file(drive_ / "tools/tarvine.log"), 1));
  EXPECT_FALSE(testing::file_exists(drive_ / "trash/tmp.tmp"));
  EXPECT_FALSE(testing::file_exists(drive_ / "node1/APP.TXT"));
}

TEST_F(HangUpTest, InABackgroundProcessGroup) {
  // Writes to the terminal raise SIGTTOU there, and Ctrl-Z's SIGTSTP stops
  // a process group that is not orphaned.
  for (int signal : {0, SIGTSTP, SIGINT}) {
    SCOPED_TRACE(signal == 0 ? "no signal" : strsignal(signal));
    TerminalScenario scenario;
    scenario.background = true;
    scenario.signal = signal;
    play_at_many_moments(scenario, 600);
  }
}

}  // namespace
}  // namespace keldor
