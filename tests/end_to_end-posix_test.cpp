// Runs the installed programs as a BBS runs them: on a temporary drive, with
// standard input from /dev/null, and the screen drawn into a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "console/text_console.h"
#include "test_support.h"
#include "vterm_view.h"

namespace keldor {
namespace {

using testing::door_sys;
using testing::dos_lines;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Gives each test a temporary directory that serves at once as drive C:, as HOME and as the place
// for the screen file. Tests change the settings, the environment or the files, run the installed
// programs as separate processes, then judge them by exit status, output and the files left on the
// drive.
class EndToEndTest : public ::testing::Test {
 protected:
  EndToEndTest() {
    std::filesystem::create_directories(drive_ / "sf/work");
    std::filesystem::create_directories(drive_ / "trash");
    std::filesystem::create_directories(drive_ / "tools");
    std::filesystem::create_directories(drive_ / "node1");
    write_file(drive_ / "sf/DOOR.SYS", door_sys({{2, "38400"},
                                                 {10, "JOHN Q. PUBLIC"},
                                                 {11, "SPRINGFIELD, IL"},
                                                 {12, "555-1234"},
                                                 {15, "100"},
                                                 {16, "42"},
                                                 {28, "1"},
                                                 {29, "12"},
                                                 {44, "14:05"}}));
  }

  // Writes the settings in the fixed order the program reads them: drop-file directory, a number,
  // log, three pairs of limit and message, and the file that takes the message. A test that
  // doesn't call this starts with no settings file.
  void use_limits(const std::string& good, const std::string& close,
                  const std::string& suspended) {
    write_file(drive_ / "sf/work/Tarvine.CFG",
               dos_lines({"C:\\SF", "50", "C:\\TOOLS\\TARVINE.LOG", good,
                          "Good ratio", close, "Close ratio", suspended,
                          "Suspended", "C:\\SFEXTRAN.LST"}));
  }

  // The order of the entries is part of the contract: tests overwrite PATH as entry 2 and
  // KELDOR_SCREEN as entry 3, and erase COMSPEC as entry 1. Add new entries at the end, or those
  // tests will change the wrong variable.
  std::vector<std::string> environment(const std::string& comspec) const {
    return {"KELDOR_DRIVE_C=" + drive_.path(), "COMSPEC=" + comspec,
            "PATH=" + std::string(KELDOR_STAGE_BIN) + ":/usr/bin:/bin",
            "KELDOR_SCREEN=" + (drive_ / "screen.ans"),
            "HOME=" + drive_.path()};
  }

  // The working directory is node1, not the drive root, so the relative APP.TXT of a run lands
  // there.
  testing::ProgramRun run_keldor(const std::string& comspec) {
    return testing::run_program({testing::staged_program("keldor")},
                                environment(comspec), drive_ / "node1");
  }

  TempDir drive_;
};

TEST_F(EndToEndTest, WholeRunWithTheProjectsInterpreterAndAppendit) {
  use_limits("5", "10", "20");  // 12 downloads / (1 + 1) = 6: band 1
  // The file ends in a Ctrl-Z, the DOS end-of-file mark. The append must drop it, because text
  // after it would be lost to a DOS reader; the check below expects the message directly after the
  // old line.
  write_file(drive_ / "SFEXTRAN.LST", "existing\r\n\x1a");
  testing::ProgramRun run =
      run_keldor(testing::staged_program("keldor-command"));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "");  // nothing goes to a redirected standard output

  std::string log = read_file(drive_ / "tools/tarvine.log");
  EXPECT_TRUE(testing::is_sample_records(log, 1)) << log;
  EXPECT_EQ(read_file(drive_ / "SFEXTRAN.LST"),
            "existing\r\n\r\nGood ratio\r\n");
  EXPECT_FALSE(testing::file_exists(drive_ / "trash/tmp.tmp"));
  EXPECT_FALSE(testing::file_exists(drive_ / "node1/APP.TXT"));

  // Replays the screen file through a terminal emulator, so the checks see the final cells,
  // colours and cursor and don't depend on which escape sequences drew them.
  testing::VtermView view;
  view.feed(read_file(drive_ / "screen.ans"));
  EXPECT_EQ(view.text(1, 1, 13), " Ratio: 1:6 ■");
  // Columns 8 to 12 are copied from the screen into the expected text, so only their surroundings
  // are checked: the time from the drop file and a slash in columns 1 to 7, a space and the block
  // in 13 and 14.
  EXPECT_EQ(view.text(2, 1, 14), " 14:05/" + view.text(2, 8, 12) + " ■");
  EXPECT_EQ(view.text(2, 71, 77), "■ 38400");
  EXPECT_NE(view.text(1, 1, 80).find(
                "0001/0012 ■ Sec 100 ■ Times on: 42 ■ Phone 555-1234 [1]"),
            std::string::npos);
  // DOS and ANSI number the colours differently (blue is 1 in DOS but 4 in ANSI), so the DOS
  // numbers are translated before they are compared with the emulator's.
  testing::ShownCell bar = view.cell(1, 2);
  EXPECT_EQ(bar.foreground, testing::ansi_index_of_dos(1));
  EXPECT_EQ(bar.background, testing::ansi_index_of_dos(7));
  // Column 11 is the 6 of " Ratio: 1:6": seven characters up to the first colon, a space, then 1,
  // a colon and 6.
  EXPECT_EQ(view.cell(1, 11).foreground,
            testing::ansi_index_of_dos(1));  // 6: blue
  EXPECT_TRUE(view.cursor_visible());
  EXPECT_EQ(view.cursor_row(), 2);
  EXPECT_EQ(view.cursor_column(), 1);
}

TEST_F(EndToEndTest, RecordingInterpreterSeesTheExactCommandLines) {
  use_limits("5", "10", "20");
  // The recorder stands in for the interpreter and only notes how it was called, in the file named
  // by KELDOR_RECORD.
  std::vector<std::string> env = environment(KELDOR_RECORDER);
  env.push_back("KELDOR_RECORD=" + (drive_ / "calls.txt"));
  testing::ProgramRun run = testing::run_program(
      {testing::staged_program("keldor")}, env, drive_ / "node1");
  EXPECT_EQ(run.exit_status, 0);
  std::string comspec = KELDOR_RECORDER;
  // Each argument is followed by a bar, so this also proves that the whole command after /C is
  // passed as one argument. Each append must come before the DEL of its scratch file, or the text
  // would be gone before it was copied.
  EXPECT_EQ(read_file(drive_ / "calls.txt"),
            comspec +
                "|/C|appendit c:\\trash\\tmp.tmp c:\\tools\\tarvine.log|\n" +
                comspec + "|/C|DEL c:\\trash\\tmp.tmp|\n" + comspec +
                "|/C|APPENDIT APP.TXT C:\\SFEXTRAN.LST|\n" + comspec +
                "|/C|DEL APP.TXT|\n");
  // The recorder deletes nothing: the scratch files are as the run wrote them.
  EXPECT_TRUE(
      testing::is_sample_records(read_file(drive_ / "trash/tmp.tmp"), 1));
  EXPECT_EQ(read_file(drive_ / "node1/APP.TXT"), "\r\nGood ratio\r\n");
}

TEST_F(EndToEndTest, MissingAppenditIsShownFromRowTenAndTheRunGoesOn) {
  std::string lone = drive_ / "lone";
  std::filesystem::create_directories(lone);
  // The interpreter is alone in its directory and PATH names only that directory, so no appendit
  // can be found beside it or on the path.
  std::filesystem::copy(testing::staged_program("keldor-command"),
                        lone + "/keldor-command");
  std::vector<std::string> env = environment(lone + "/keldor-command");
  env[2] = "PATH=" + lone;
  testing::ProgramRun run = testing::run_program(
      {testing::staged_program("keldor")}, env, drive_ / "node1");
  EXPECT_EQ(run.exit_status, 0);
  testing::VtermView view;
  view.feed(read_file(drive_ / "screen.ans"));
  EXPECT_EQ(view.text(10, 1, 24), "Bad command or file name");
  EXPECT_EQ(view.text(1, 1, 7), " Ratio:");  // the bar is still painted
  // DEL still ran.
  EXPECT_FALSE(testing::file_exists(drive_ / "trash/tmp.tmp"));
}

// The interpreter does the work of the appendit installed beside it in its
// own process; an APPENDIT of the sysop's own, first on PATH, is run.
TEST_F(EndToEndTest, AnAppenditOfTheSysopsOwnOnThePathIsRun) {
  std::string own = drive_ / "own";
  write_file(own + "/APPENDIT", "#!/bin/sh\necho \"own appendit: $*\"\n");
  ::chmod((own + "/APPENDIT").c_str(), 0755);
  write_file(drive_ / "node1/x.txt", "x\r\n");
  // The sysop's pass must come first: his script only echoes its arguments, so OUT.TXT must still
  // be missing after it. The second pass then creates the file, and the single line in it at the
  // end shows that just one pass appended.
  for (bool sysops_own : {true, false}) {
    std::string path = (sysops_own ? own + ":" : std::string()) +
                       KELDOR_STAGE_BIN + ":/usr/bin:/bin";
    testing::ProgramRun run = testing::run_program(
        {testing::staged_program("keldor-command"), "/C",
         "APPENDIT x.txt C:\\OUT.TXT"},
        {"KELDOR_DRIVE_C=" + drive_.path(), "PATH=" + path}, drive_ / "node1");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output,
              sysops_own ? "own appendit: x.txt C:\\OUT.TXT\n" : "");
    EXPECT_EQ(testing::file_exists(drive_ / "OUT.TXT"), !sysops_own);
  }
  EXPECT_EQ(read_file(drive_ / "OUT.TXT"), "x\r\n");
}

TEST_F(EndToEndTest, WithNoScreenCommandOutputGoesToStandardOutput) {
  // appendit reports a missing log directory on its standard error; with no
  // screen that reaches keldor's standard output, as DOS showed it.
  std::filesystem::remove_all(drive_ / "tools");
  std::vector<std::string> env =
      environment(testing::staged_program("keldor-command"));
  env[3] = "KELDOR_SCREEN=none";
  // The shell takes the program's path as $0 and discards standard error, so the expected text can
  // only have come through keldor's standard output.
  testing::ProgramRun run =
      testing::run_program({"/bin/sh", "-c", "exec \"$0\" 2>/dev/null",
                            testing::staged_program("keldor")},
                           env, drive_ / "node1");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "Path not found: c:\\tools\\tarvine.log\r\n");
}

TEST_F(EndToEndTest, WithoutComspecTheInterpreterIsCommandComInTheDriveRoot) {
  std::filesystem::create_symlink(testing::staged_program("keldor-command"),
                                  drive_ / "command.com");
  std::vector<std::string> env = environment("");
  // Erased rather than left empty, since an unset variable and an empty one are different cases.
  env.erase(env.begin() + 1);  // no COMSPEC at all
  testing::ProgramRun run = testing::run_program(
      {testing::staged_program("keldor")}, env, drive_ / "node1");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(
      testing::is_sample_records(read_file(drive_ / "tools/tarvine.log"), 1));
  // With the link gone the same environment has no interpreter left to find, and the run must name
  // the path it tried.
  std::filesystem::remove(drive_ / "command.com");
  run = testing::run_program({testing::staged_program("keldor")}, env,
                             drive_ / "node1");
  EXPECT_EQ(run.output,
            "Illegal function call: \\COMMAND.COM (COMSPEC is not set and "
            "there is no such file)\r\n");
}

TEST_F(EndToEndTest, AScreenThatCannotBeOpenedDoesNotCostTheRecord) {
  std::vector<std::string> env =
      environment(testing::staged_program("keldor-command"));
  env[3] = "KELDOR_SCREEN=" + (drive_ / "no-such-dir/screen.ans");
  testing::ProgramRun run = testing::run_program(
      {testing::staged_program("keldor")}, env, drive_ / "node1");
  EXPECT_EQ(run.exit_status, 0);
  const std::string note = "KELDOR_SCREEN " +
                           (drive_ / "no-such-dir/screen.ans") +
                           ": File not found\n";
  EXPECT_EQ(run.output, "keldor: " + note);
  // Checked before the second run, which appends a record of its own and would make the count 2.
  EXPECT_TRUE(
      testing::is_sample_records(read_file(drive_ / "tools/tarvine.log"), 1));
  // Where standard error may be the caller's line, notes go to a file.
  env.push_back("KELDOR_NOTES=" + (drive_ / "notes.log"));
  // In the notes file the line also names the node directory, which the standard error form leaves
  // out.
  run = testing::run_program({testing::staged_program("keldor")}, env,
                             drive_ / "node1");
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(testing::without_note_stamps(read_file(drive_ / "notes.log")),
            "keldor node " + (drive_ / "node1") + ": " + note);
}

TEST_F(EndToEndTest, MissingInterpreterEndsTheRun) {
  // The exit status stays 0 even here, so only the message and the unpainted status bar tell this
  // run from a good one.
  testing::ProgramRun run = run_keldor(drive_ / "no-such-interpreter");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output,
            "Illegal function call: " + (drive_ / "no-such-interpreter") +
                " (COMSPEC names no file)\r\n");
  testing::VtermView view;
  view.feed(read_file(drive_ / "screen.ans"));
  EXPECT_NE(view.text(1, 1, 7), " Ratio:");
}

TEST_F(EndToEndTest, ConcurrentRunsLoseNoRecord) {
  use_limits("5", "10", "20");
  constexpr int kRuns = 32;
  std::vector<std::string> env =
      environment(testing::staged_program("keldor-command"));
  env[3] = "KELDOR_SCREEN=none";
  std::vector<pid_t> runs;
  for (int i = 0; i < kRuns; ++i) {
    // All runs are started before the first is waited for, and they share one node directory, so
    // they compete for the same scratch files as well as for the log and the message file.
    runs.push_back(testing::start_program({testing::staged_program("keldor")},
                                          env, drive_ / "node1", -1));
  }
  for (pid_t pid : runs) EXPECT_EQ(testing::wait_program(pid), 0);
  std::string log = read_file(drive_ / "tools/tarvine.log");
  EXPECT_TRUE(testing::is_sample_records(log, kRuns)) << log;
  std::string messages;
  for (int i = 0; i < kRuns; ++i) messages += "\r\nGood ratio\r\n";
  // The messages are identical, so the order of the runs doesn't matter, while a lost, doubled or
  // interleaved one breaks the comparison.
  EXPECT_EQ(read_file(drive_ / "SFEXTRAN.LST"), messages);
  // Only the empty lock file stays beside each scratch file.
  EXPECT_EQ(testing::list_dir(drive_ / "trash"),
            std::vector<std::string>{kLockFileName});
  EXPECT_EQ(testing::list_dir(drive_ / "node1"),
            std::vector<std::string>{kLockFileName});
}

TEST_F(EndToEndTest, NodesStartingTogetherOnAFreshDriveLoseNoRecord) {
  // No settings file yet: every run writes the defaults and reads them
  // back, and none may read a file another is writing.
  constexpr int kTrials = 40;
  constexpr int kRuns = 8;
  std::vector<std::string> env =
      environment(testing::staged_program("keldor-command"));
  env[3] = "KELDOR_SCREEN=none";
  for (int trial = 1; trial <= kTrials; ++trial) {
    // Only the settings are removed between trials, so each trial races to create them anew while
    // the log keeps growing: after trial 3 it must hold 3 * 8 = 24 records.
    std::filesystem::remove(drive_ / "sf/work/Tarvine.CFG");
    std::vector<pid_t> runs;
    for (int i = 0; i < kRuns; ++i) {
      runs.push_back(testing::start_program({testing::staged_program("keldor")},
                                            env, drive_ / "node1", -1));
    }
    for (pid_t pid : runs) EXPECT_EQ(testing::wait_program(pid), 0);
    // Stops at the first bad trial, because the log is cumulative and one lost record would make
    // every later count wrong too.
    ASSERT_TRUE(testing::is_sample_records(
        read_file(drive_ / "tools/tarvine.log"), trial * kRuns))
        << "trial " << trial;
    // Only the settings file itself is left in its directory.
    ASSERT_EQ(testing::list_dir(drive_ / "sf/work"),
              std::vector<std::string>{"Tarvine.CFG"});
  }
}

}  // namespace
}  // namespace keldor
