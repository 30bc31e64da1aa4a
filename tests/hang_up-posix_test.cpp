// A door is often run at log-off, the moment callers drop carrier or press
// Ctrl-C. The run takes no input, so nothing the terminal does may cost the
// caller's record: each scenario is played at many moments of the run.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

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
