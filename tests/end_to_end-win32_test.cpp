// Runs the installed Windows programs as a Windows BBS runs them: on a
// temporary drive C: folder, with COMSPEC naming keldor-command.exe, and
// checks the failure line, the exit status and the files afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "test_support.h"

namespace keldor {
namespace {

using testing::dos_lines;
using testing::read_file;
using testing::sample_caller;
using testing::sample_settings;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// A band 1 run must append exactly these 14 bytes to SFEXTRAN.LST: a line end, the ten characters
// of text and another line end.
const std::string kMessage = "\r\nGood ratio\r\n";

// A drive C: with every file a run needs; the caller's ratio is 6, band 1.
void lay_out(const std::string& drive) {
  write_file(drive + "/sf/work/Tarvine.CFG", sample_settings());
  // One upload and 12 downloads give 12 / (1 + 1) = 6, the ratio the band message depends on.
  write_file(drive + "/sf/DOOR.SYS", sample_caller("1", "12"));
  // This line is 9 bytes long with its CR LF, and the checks skip exactly that many bytes to reach
  // the new records. Change the text and both substr(9) calls must change with it.
  write_file(drive + "/tools/tarvine.log", "old log\r\n");
  write_file(drive + "/SFEXTRAN.LST", "old list\r\n");
  fs::create_directories(drive + "/trash");
  fs::create_directories(drive + "/node1");
}

// Gives each test its own laid-out drive, so a test only has to alter what it is about before it
// runs the program.
class WindowsRunTest : public ::testing::Test {
 protected:
  WindowsRunTest() : drive_(top_ / "c") { lay_out(drive_); }

  // The order matters: tests replace entries by index, and COMSPEC has to stay at index 1.
  std::vector<std::string> environment() const {
    return {"KELDOR_DRIVE_C=" + drive_,
            "COMSPEC=" + testing::staged_program("keldor-command"),
            "PATH=" + std::string(KELDOR_STAGE_BIN), "KELDOR_SCREEN=none"};
  }

  // Starts the program in node1, so files it names without a path, such as APP.TXT, land there.
  testing::ProgramRun run_keldor(const std::vector<std::string>& env) {
    return testing::run_program({testing::staged_program("keldor")}, env,
                                drive_ + "/node1");
  }

  // The log's bytes after the original "old log" line.
  std::string logged() const {
    // substr throws std::out_of_range when the log is shorter than 9 bytes, so a lost or cut log
    // stops the test here and is not taken for an empty result.
    return read_file(drive_ + "/tools/tarvine.log").substr(9);
  }

  // Must stay declared before drive_, because members are initialised in this order and the
  // constructor builds drive_ from top_.
  TempDir top_;
  std::string drive_;
};

// Runs one table row after another, each on a fresh drive, so no fault carries over into the next
// row. The EXPECT checks do not stop the loop, and the trace tells which row failed.
TEST_F(WindowsRunTest, EachFaultEndsWithItsTextAndChangesOnlyWhatItShould) {
  struct Case {
    const char* name;
    // Called after the drive is laid out and the environment is built, so it can spoil either one.
    std::function<void(const std::string& drive, std::vector<std::string>&)>
        make;
    // May hold {drive}, which is replaced before the comparison because the temporary folder is
    // known only at run time.
    const char* failure;  // "" for a run that goes on
    // A value of -1 skips the checks of the log and of the output, for the row that removes the
    // tools folder and so has no log to read.
    int records;          // log records appended
    bool messaged;        // the band message appended
  } cases[] = {
      {"nothing wrong", [](auto&, auto&) {}, "", 1, true},
      {"settings file missing is written with the defaults",
       [](const std::string& d, auto&) {
         fs::remove(d + "/sf/work/Tarvine.CFG");
       },
       "", 1, false},
      {"settings directory missing",
       [](const std::string& d, auto&) { fs::remove_all(d + "/sf/work"); },
       "Path not found: C:\\SF\\WORK\\Tarvine.CFG", 0, false},
      {"DOOR.SYS missing",
       [](const std::string& d, auto&) { fs::remove(d + "/sf/DOOR.SYS"); },
       "File not found: C:\\SF\\DOOR.SYS", 0, false},
      {"DOOR.SYS directory missing",
       [](const std::string& d, auto&) {
         // The first settings line names the folder that holds DOOR.SYS. The whole folder is
         // absent here, hence "Path not found" where the row above expects "File not found".
         write_file(d + "/sf/work/Tarvine.CFG",
                    dos_lines({"C:\\NODE9", "50", "L", "5", "g", "10", "c",
                               "20", "s", "C:\\SFEXTRAN.LST"}));
       },
       "Path not found: C:\\NODE9\\DOOR.SYS", 0, false},
      {"c:\\trash missing",
       [](const std::string& d, auto&) { fs::remove_all(d + "/trash"); },
       "Path not found: c:\\trash\\tmp.tmp", 0, false},
      {"the scratch file a directory",
       [](const std::string& d, auto&) {
         fs::create_directories(d + "/trash/tmp.tmp");
       },
       "Path/File access error: c:\\trash\\tmp.tmp", 0, false},
      {"settings file a directory",
       [](const std::string& d, auto&) {
         fs::remove(d + "/sf/work/Tarvine.CFG");
         fs::create_directories(d + "/sf/work/Tarvine.CFG");
       },
       "Path/File access error: C:\\SF\\WORK\\Tarvine.CFG", 0, false},
      {"c:\\tools missing: APPENDIT fails, the run goes on",
       [](const std::string& d, auto&) { fs::remove_all(d + "/tools"); }, "",
       -1, true},
      {"interpreter missing",
       [](const std::string& d, std::vector<std::string>& env) {
         // No command can start without the interpreter, so the DEL does not run either and the
         // scratch file stays behind.
         env[1] = "COMSPEC=" + d + "\\NOSUCH.EXE";
       },
       "Illegal function call: {drive}\\NOSUCH.EXE (COMSPEC names no file)", 0,
       false},
      {"APPENDIT not on the path: the run goes on",
       [](const std::string& d, std::vector<std::string>& env) {
         // node1 holds no programs, so neither append finds APPENDIT. The interpreter itself still
         // starts, because COMSPEC gives its full path, and the scratch file is still deleted.
         env[2] = "PATH=" + d + "\\node1";
       },
       "", 0, false},
      {"command line over 124 characters",
       [](const std::string& d, auto&) {
         // "APPENDIT APP.TXT " is 17 characters and the path is 3 + 105 = 108, which makes 125,
         // one over the limit. The log command is short enough and runs first, so one record is
         // still expected.
         write_file(d + "/sf/work/Tarvine.CFG",
                    sample_settings("C:\\" + std::string(105, 'X')));
       },
       "Illegal function call (a command line of 125 characters, over 124)", 1,
       false},
      {"upload count of -1",
       [](const std::string& d, auto&) {
         // The ratio divides by uploads plus one, so -1 gives 12 / 0.
         write_file(d + "/sf/DOOR.SYS", sample_caller("-1", "12"));
       },
       "Division by zero: C:\\SF\\DOOR.SYS (an upload count of -1 on line 28)",
       0, false},
      {"ratio too large for a single",
       [](const std::string& d, auto&) {
         // 3E38 / (-0.5 + 1) is 6E38, beyond the largest single of about 3.4E38, although 3E38
         // itself still fits.
         write_file(d + "/sf/DOOR.SYS", sample_caller("-0.5", "3E38"));
       },
       "Overflow: C:\\SF\\DOOR.SYS (a count on line 28 or 29 too large for the "
       "ratio)",
       0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir top;
    std::string drive = top / "c";
    lay_out(drive);
    // What the commands print goes to the screen, a file here, as under a
    // BBS that names the sysop's console.
    std::vector<std::string> env = {
        "KELDOR_DRIVE_C=" + drive,
        "COMSPEC=" + testing::staged_program("keldor-command"),
        "PATH=" + std::string(KELDOR_STAGE_BIN),
        "KELDOR_SCREEN=" + (top / "screen.ans")};
    c.make(drive, env);
    testing::ProgramRun run = testing::run_program(
        {testing::staged_program("keldor")}, env, drive + "/node1");
    std::string failure = c.failure;
    if (size_t at = failure.find("{drive}"); at != std::string::npos) {
      failure.replace(at, 7, drive);
    }
    // A run that stops on a failure also exits with 0, so only the output line tells the two
    // apart.
    EXPECT_EQ(run.exit_status, 0);
    if (c.records >= 0) {
      EXPECT_EQ(run.output, failure.empty() ? "" : failure + "\r\n");
      EXPECT_TRUE(testing::is_sample_records(
          read_file(drive + "/tools/tarvine.log").substr(9), c.records));
    }
    EXPECT_EQ(read_file(drive + "/SFEXTRAN.LST"),
              c.messaged ? "old list\r\n" + kMessage : "old list\r\n");
    // No scratch file outlives a run that got to its DEL.
    EXPECT_EQ(testing::file_exists(drive + "/trash/tmp.tmp"),
              std::string(c.name) == "the scratch file a directory" ||
                  std::string(c.name) == "interpreter missing");
  }
}

// Only the file is removed. Its directory has to stay, since a missing directory is a failure and
// not a first run.
TEST_F(WindowsRunTest, TheFirstRunWritesTheDefaultSettingsByteForByte) {
  fs::remove(drive_ + "/sf/work/Tarvine.CFG");
  testing::ProgramRun run = run_keldor(environment());
  EXPECT_EQ(run.exit_status, 0);
  // Comparing with the sample in the source tree keeps the documented defaults and the written
  // ones from drifting apart.
  EXPECT_EQ(
      read_file(drive_ + "/sf/work/Tarvine.CFG"),
      read_file(std::string(KELDOR_SOURCE_DIR) + "/docs/Tarvine.CFG.sample"));
  EXPECT_TRUE(testing::is_sample_records(logged(), 1));
}

// All the runs share one drive and one current directory, so they compete for the same scratch
// file names, the log and the list.
TEST_F(WindowsRunTest, ThirtyTwoRunsAtOnceLoseNoRecord) {
  constexpr int kRuns = 32;
  std::vector<pid_t> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.push_back(testing::start_program({testing::staged_program("keldor")},
                                          environment(), drive_ + "/node1",
                                          -1));
  }
  // Waiting starts only after the last run was started; waiting inside the loop above would run
  // them one by one.
  for (pid_t pid : runs) EXPECT_EQ(testing::wait_program(pid), 0);
  EXPECT_TRUE(testing::is_sample_records(logged(), kRuns)) << logged();
  // The 32 messages are identical, so the order of the runs does not matter, but a lost, doubled
  // or interleaved one changes the bytes.
  std::string messages = "old list\r\n";
  for (int i = 0; i < kRuns; ++i) messages += kMessage;
  EXPECT_EQ(read_file(drive_ + "/SFEXTRAN.LST"), messages);
  // The full listing is compared, so any scratch file left by one of the runs fails the test.
  EXPECT_EQ(testing::list_dir(drive_ + "/trash"),
            std::vector<std::string>{".keldor.lock"});
}

TEST_F(WindowsRunTest, TheDoorConvertsAnLfOnlyDropFileAndKeepsTheLineClean) {
  // A Windows BBS configured as on Linux, with a drop file from a tool that
  // wrote LF line ends, on a drive C: folder that does not exist yet.
  std::string node = top_ / "node2";
  std::string bytes = sample_caller("1", "12");
  std::erase(bytes, '\r');
  write_file(node + "/door.sys", bytes);
  testing::ProgramRun run = testing::run_program(
      {testing::staged_program("keldor-door"), "--drop-dir", node, "--drive-c",
       top_ / "fresh", "--log", top_ / "notes.log", "--convert-lf"},
      {}, top_.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "");
  // The drive was new, so the log has no old line to skip and must hold just the one record.
  EXPECT_TRUE(testing::is_sample_records(
      read_file(top_ / "fresh/tools/tarvine.log"), 1));
  std::string notes = read_file(top_ / "notes.log");
  EXPECT_NE(notes.find("converted DOOR.SYS: LF to CR LF line ends"),
            std::string::npos)
      << notes;
  EXPECT_NE(notes.find("wrote the default settings file"), std::string::npos);
}

TEST_F(WindowsRunTest, TheInterpreterGetsTheCommandTailExactly) {
  // Doubled blanks and quotes in a configured path reach the interpreter as
  // written: "/C " and the line, as DOS passed a command tail.
  write_file(drive_ + "/sf/work/Tarvine.CFG",
             sample_settings("C:\\A  \"B\".LST"));
  std::vector<std::string> env = environment();
  // The recorder takes the interpreter's place and writes down its arguments, so the test sees
  // what was passed and not what a command made of it.
  env[1] = "COMSPEC=" + std::string(KELDOR_RECORDER);
  env.push_back("KELDOR_RECORD=" + (top_ / "argv.txt"));
  testing::ProgramRun run = run_keldor(env);
  EXPECT_EQ(run.exit_status, 0) << run.output;
  std::string comspec = KELDOR_RECORDER;
  // Each argument ends in a bar, which shows that the whole command line arrives as one argument.
  // The four lines also fix the order: each append comes before the DEL of its scratch file.
  EXPECT_EQ(read_file(top_ / "argv.txt"),
            comspec +
                "|/C|appendit c:\\trash\\tmp.tmp c:\\tools\\tarvine.log|\n" +
                comspec + "|/C|DEL c:\\trash\\tmp.tmp|\n" + comspec +
                "|/C|APPENDIT APP.TXT C:\\A  \"B\".LST|\n" + comspec +
                "|/C|DEL APP.TXT|\n");
}

}  // namespace
}  // namespace keldor
