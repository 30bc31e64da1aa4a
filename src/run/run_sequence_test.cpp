/*
 * Runs the stages of run_sequence through keldor_main against a test drive, an in-memory console
 * and a runner that records command lines instead of the tests inspecting real output. The fixture
 * owns the host's parts and lends them to a fresh RunHost for each run, so a test arranges files
 * and flags first, calls run(), then reads back the console, the runner, the captured output and
 * the pause count. Failures are checked by where their line lands and by what was left undone,
 * since the exit code is 0 either way. Two plain tests cover centring and the date text without a
 * run.
 */
#include "run/run_sequence.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/terminal.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::row_text;

using testing::door_sys;
using testing::read_file;
using testing::RecordingRunner;
using testing::TestDrive;
using testing::write_file;

class RunSequenceTest : public ::testing::Test {
 protected:
  RunSequenceTest() { reset(); }

  // Puts back the directories and a good drop file, so a test can call it again after spoiling
  // either. It leaves an existing Tarvine.CFG alone, and does not clear the console or the runner.
  void reset() {
    std::filesystem::create_directories(drive_ / "sf/work");
    std::filesystem::create_directories(drive_ / "trash");
    write_file(drive_ / "sf/door.sys", door_sys({{2, "38400"},
                                                 {10, "JOHN Q. PUBLIC"},
                                                 {11, "SPRINGFIELD, IL"},
                                                 {28, "0"},
                                                 {29, "25"},
                                                 {44, "14:05"}}));
  }

  int run() {
    // The values follow the order of RunHost's fields. The two flags are neighbours of the same
    // type, so swapping them would still compile. The last field, readied_drop_file, keeps its
    // empty default. Flags and notes are copied here, so a change to them counts only from the
    // next run().
    RunHost host{drive_.files(),
                 console_,
                 screen_,
                 runner_,
                 [this] { return clock_; },
                 screen_is_stdout_,
                 interactive_,
                 [this](std::string_view text) {
                   // The text is kept even when the write is reported as failed, so a test can see
                   // what was attempted.
                   stdout_ += text;
                   return stdout_reaches_;
                 },
                 [this] { ++pauses_; },
                 notes_to_show_};
    return keldor_main(host);
  }

  TestDrive drive_;
  TextConsole console_;
  testing::RecordingScreen screen_;
  RecordingRunner runner_;
  LocalTime clock_{2026, 3, 7, 14, 9, 3, 0};
  // With this set, report_failure sends nothing through write_stdout and shows the failure on the
  // console alone.
  bool screen_is_stdout_ = true;
  bool interactive_ = false;
  bool stdout_reaches_ = true;
  std::string stdout_;
  int pauses_ = 0;
  std::vector<std::string> notes_to_show_;
};

TEST(CenterLineTest, CentresFromTheCurrentColumn) {
  TextConsole console;
  console.clear_screen();
  console.move_to(2, 3);
  // (75 - 44) / 2 is 15.5, floored to 15 spaces: they fill columns 3 to 17 and the text starts at
  // 18.
  center_line(console, std::string(44, 'c'));
  EXPECT_EQ(console.cell(2, 18).character, 'c');
  EXPECT_EQ(console.cell(2, 17).character, ' ');
  console.move_to(3, 3);
  center_line(console, std::string(79, 'x'));    // no spaces, and no fit
  EXPECT_EQ(console.cell(3, 3).character, ' ');  // fit rule: next row
  EXPECT_EQ(console.cell(4, 1).character, 'x');
  console.move_to(5, 1);
  center_line(console, std::string(75, 'y'));
  EXPECT_EQ(console.cell(5, 1).character, 'y');
}

TEST(DateTextTest, MonthSlashDay) {
  EXPECT_EQ(date_text_of(LocalTime{2026, 3, 7, 0, 0, 0, 0}), "03/07");
  EXPECT_EQ(date_text_of(LocalTime{2026, 12, 25, 0, 0, 0, 0}), "12/25");
}

TEST_F(RunSequenceTest, FullRunEndsAtRowTwoInColourSeven) {
  EXPECT_EQ(run(), 0);
  // Default settings were written and used.
  EXPECT_TRUE(testing::file_exists(drive_ / "sf/work/Tarvine.CFG"));
  EXPECT_EQ(runner_.lines,
            (std::vector<std::string>{
                "appendit c:\\trash\\tmp.tmp c:\\tools\\tarvine.log",
                "DEL c:\\trash\\tmp.tmp"}));
  EXPECT_EQ(row_text(console_, 1, 2, 12), "Ratio: 0:25");
  EXPECT_EQ(row_text(console_, 2, 2, 12), "14:05/14:09");
  // The run ends by setting print rows 1 to 22, which takes the cursor to row 1, and then writing
  // an empty line, which moves it to row 2.
  EXPECT_EQ(console_.row(), 2);
  EXPECT_EQ(console_.column(), 1);
  EXPECT_EQ(console_.attribute(), 0x07);
  EXPECT_EQ(console_.top(), 1);
  EXPECT_EQ(console_.bottom(), 22);
  ASSERT_FALSE(screen_.cursor_states.empty());
  EXPECT_TRUE(screen_.cursor_states.back());
  EXPECT_EQ(stdout_, "");
  EXPECT_EQ(pauses_, 0);
}

TEST_F(RunSequenceTest, WithNoScreenTheFilesWorkIsTheSame) {
  screen_.is_present = false;
  screen_is_stdout_ = false;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(runner_.lines,
            (std::vector<std::string>{
                "appendit c:\\trash\\tmp.tmp c:\\tools\\tarvine.log",
                "DEL c:\\trash\\tmp.tmp"}));
  // The header, the bar and the final cursor moves are all skipped, so the row keeps its blanks.
  EXPECT_EQ(row_text(console_, 1, 1, 80), std::string(80, ' '));
  EXPECT_EQ(stdout_, "");
}

TEST_F(RunSequenceTest, HeaderIsDrawnBeforeTheDropFileIsRead) {
  std::filesystem::remove(drive_ / "sf/door.sys");
  EXPECT_EQ(run(), 0);
  std::string credit = kCreditLine;
  // The credit line is 56 characters long: (75 - 56) / 2 gives 9 spaces after column 3, so it
  // starts at column 12. Integer division matches the floor here because the difference is
  // positive.
  int start = 3 + (75 - static_cast<int>(credit.size())) / 2;
  EXPECT_EQ(
      row_text(console_, 2, start, start + static_cast<int>(credit.size()) - 1),
      credit);
  // The failure goes on a fresh line: row 4, after the header's empty line.
  EXPECT_EQ(row_text(console_, 4, 1, 30), "File not found: C:\\SF\\DOOR.SYS");
  // The log record comes after the drop file is read, so no command may have been started.
  EXPECT_TRUE(runner_.lines.empty());
}

TEST_F(RunSequenceTest, FailureLineAndPause) {
  const std::string line = "File not found: C:\\SF\\DOOR.SYS";
  const std::string hit = kHitAnyKey;
  struct Case {
    bool screen_is_stdout;
    bool screen_present;
    bool interactive;
    bool stdout_reaches;  // false: the caller's line is gone
    std::string stdout_text;
    bool on_screen;
    int pauses;
  } cases[] = {
      {true, true, false, true, "", true, 0},
      {true, true, true, true, "", true, 1},
      // The sysop's own screen shows the line too.
      {false, true, false, true, line + "\r\n", true, 0},
      {false, true, true, true, line + "\r\n" + hit + "\r\n", true, 1},
      {false, false, true, true, line + "\r\n" + hit + "\r\n", false, 1},
      // No one can read the line: no pause.
      {false, false, true, false, line + "\r\n" + hit + "\r\n", false, 0},
  };
  std::filesystem::remove(drive_ / "sf/door.sys");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.stdout_text));
    // A new console keeps one case's failure line from passing for the next one's.
    console_ = TextConsole();
    stdout_.clear();
    pauses_ = 0;
    screen_is_stdout_ = c.screen_is_stdout;
    screen_.is_present = c.screen_present;
    interactive_ = c.interactive;
    stdout_reaches_ = c.stdout_reaches;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(stdout_, c.stdout_text);
    std::string blank(40, ' ');
    // The header leaves the cursor at column 1 of row 4, so report_failure adds no line break of
    // its own. The padding to 40 columns also proves that nothing follows the text.
    EXPECT_EQ(row_text(console_, 4, 1, 40),
              c.on_screen ? line + blank.substr(line.size()) : blank);
    EXPECT_EQ(row_text(console_, 5, 1, 40), c.on_screen && c.interactive
                                                ? hit + blank.substr(hit.size())
                                                : blank);
    // In the last case both lines are still attempted, because report_failure writes the second
    // before it looks at the first result; the failed writes only cancel the pause.
    EXPECT_EQ(pauses_, c.pauses);
  }
}

TEST_F(RunSequenceTest, StageFailuresStopTheRunAndWriteNothingMore) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    const char* text;
    bool logged;
  } cases[] = {
      {"upload count of -1",
       [&] {
         write_file(drive_ / "sf/door.sys", door_sys({{28, "-1"}, {29, "5"}}));
       },
       "Division by zero: C:\\SF\\DOOR.SYS (an upload count of -1 on line 28)",
       false},
      {"short drop file",
       [&] { write_file(drive_ / "sf/door.sys", door_sys({}, 43)); },
       "Input past end of file: C:\\SF\\DOOR.SYS (43 lines of the 44 needed)",
       false},
      {"no scratch directory",
       [&] { std::filesystem::remove_all(drive_ / "trash"); },
       "Path not found: c:\\trash\\tmp.tmp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the previous case's damage before this one spoils a single thing.
    reset();
    c.setup();
    runner_.lines.clear();
    // Settings left by an earlier case must come through a failed run unchanged; with no file yet
    // there is nothing to compare.
    std::string settings_before =
        testing::file_exists(drive_ / "sf/work/Tarvine.CFG")
            ? read_file(drive_ / "sf/work/Tarvine.CFG")
            : "";
    console_ = TextConsole();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(runner_.lines.empty(), !c.logged);
    // Nothing painted: row 1 holds no bar.
    EXPECT_NE(row_text(console_, 1, 2, 7), "Ratio:");
    bool found = false;
    // The row depends on the stage that failed: a missing drop file is told on row 4, but a
    // failure while logging comes after the move to row 10. The search therefore covers the whole
    // screen.
    for (int row = 1; row <= 25; ++row) {
      std::string text = row_text(console_, row, 1, 80);
      found = found || text.starts_with(c.text);
    }
    EXPECT_TRUE(found);
    if (!settings_before.empty()) {
      EXPECT_EQ(read_file(drive_ / "sf/work/Tarvine.CFG"), settings_before);
    }
  }
}

TEST_F(RunSequenceTest, BandMessagesAfterTheBar) {
  write_file(
      drive_ / "sf/work/Tarvine.CFG",
      testing::dos_lines({"C:\\SF", "50", "L", "5", "good", "10", "close", "20",
                          "suspended", "C:\\SFEXTRAN.LST"}));
  // 12 / (1 + 1) is 6, past the first limit of 5 and short of the second, 10, so the caller falls
  // in band 1.
  write_file(drive_ / "sf/door.sys",
             door_sys({{28, "1"}, {29, "12"}}));  // ratio 6
  EXPECT_EQ(run(), 0);
  // The order matters: the record is appended and its scratch file deleted before the band's
  // message goes through APP.TXT to the list file named on the last settings line.
  EXPECT_EQ(runner_.lines,
            (std::vector<std::string>{
                "appendit c:\\trash\\tmp.tmp c:\\tools\\tarvine.log",
                "DEL c:\\trash\\tmp.tmp", "APPENDIT APP.TXT C:\\SFEXTRAN.LST",
                "DEL APP.TXT"}));
  EXPECT_NE(row_text(console_, 1, 1, 80).find(" [1]"), std::string::npos);
}

}  // namespace
}  // namespace keldor
