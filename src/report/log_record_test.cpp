#include "report/log_record.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "host/host_error.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::read_file;
using testing::RecordingRunner;
using testing::TestDrive;

CallerRecord sample_caller() {
  CallerRecord caller;
  caller.name = "JOHN Q. PUBLIC";
  caller.location = "SPRINGFIELD, IL";
  caller.call_time = "14:05";
  return caller;
}

Standing standing_of(float uploads, float log_ratio) {
  Standing standing;
  standing.uploads = uploads;
  standing.log_ratio = log_ratio;
  return standing;
}

const LocalTime kNow{2026, 3, 7, 14, 9, 59, 700000};

TEST(LogRecordTest, RecordLinesAreExact) {
  struct Case {
    float uploads;
    float log_ratio;
    const char* ratio_line;
  } cases[] = {
      {0, 25, "U/l D/l Ratio = 0:25          KELDOR v1.04c"},
      {4, 2, "U/l D/l Ratio = 1:2          KELDOR v1.04c"},
      {0.5f, 3, "U/l D/l Ratio = 0:1:3          KELDOR v1.04c"},
  };
  for (const Case& c : cases) {
    auto lines = log_record_lines(
        sample_caller(), standing_of(c.uploads, c.log_ratio), "03/07", kNow);
    EXPECT_EQ(lines[0], "");
    // The current time is cut to five characters, from the rounded seconds.
    EXPECT_EQ(lines[1], "03/07  On: 14:05 / Cur: 14:10");
    EXPECT_EQ(lines[2], "JOHN Q. PUBLIC,  From: SPRINGFIELD, IL");
    EXPECT_EQ(lines[3], c.ratio_line);
    EXPECT_EQ(lines[4], "");
  }
}

// The build is named by the package version of the changelog's top entry,
// while the record keeps the program's own.
TEST(LogRecordTest, VersionLineNamesTheChangelogsBuild) {
  std::string changelog =
      read_file(std::string(KELDOR_SOURCE_DIR) + "/packaging/changelog");
  std::string top = changelog.substr(0, changelog.find('\n'));
  ASSERT_TRUE(top.starts_with("keldor (1.04c+")) << top;
  std::string package = top.substr(8, top.find(')') - 8);
  EXPECT_EQ(version_line("appendit"),
            "appendit 1.04c (package " + package + ")\n");
}

TEST(LogRecordTest, WritesScratchThenAppendsAndDeletes) {
  TestDrive drive;
  std::filesystem::create_directories(drive / "trash");
  testing::write_file(drive / "trash/tmp.tmp",
                      "an older record, much longer than this\r\n");
  RecordingRunner runner;
  std::string scratch_when_appended;
  runner.action = [&](std::string_view line) {
    if (line.starts_with("appendit"))
      scratch_when_appended = read_file(drive / "trash/tmp.tmp");
  };
  append_log_record(sample_caller(), standing_of(0, 25), "03/07", kNow,
                    drive.files(), runner);
  EXPECT_EQ(runner.lines,
            (std::vector<std::string>{
                "appendit c:\\trash\\tmp.tmp c:\\tools\\tarvine.log",
                "DEL c:\\trash\\tmp.tmp"}));
  EXPECT_EQ(scratch_when_appended,
            "\r\n03/07  On: 14:05 / Cur: 14:10\r\n"
            "JOHN Q. PUBLIC,  From: SPRINGFIELD, IL\r\n"
            "U/l D/l Ratio = 0:25          KELDOR v1.04c\r\n\r\n");
}

// Without the scratch directory's lock (a drive that refuses locks, or a
// holder that kept it too long) a run keeps its record whole and alone: a
// scratch file of its own, and the shared one left as another node has it.
TEST(LogRecordTest, ARunWithoutTheLockWritesAScratchFileOfItsOwn) {
  for (int answer : {ENOLCK, kLockHeldTooLong}) {
    SCOPED_TRACE(answer);
    TestDrive drive;
    testing::write_file(drive / "trash/tmp.tmp", "another node's record");
    DriveMap drives;
    drives.roots['C' - 'A'] = drive.root();
    std::vector<std::string> notes;
    DosFiles files(
        drives, drive.root(),
        LockCalls{[answer](int) { return answer; }, {}, {}, {}},
        [&notes](std::string_view line) { notes.emplace_back(line); });
    RecordingRunner runner;
    std::string scratch_when_appended;
    runner.action = [&](std::string_view line) {
      if (line.starts_with("appendit c:\\trash\\K")) {
        std::string own(line.substr(18, line.find(" ", 9) - 18));
        scratch_when_appended = read_file(drive / ("trash/" + own));
      }
    };
    append_log_record(sample_caller(), standing_of(0, 25), "03/07", kNow, files,
                      runner);
    ASSERT_EQ(runner.lines.size(), 2u);
    std::string own =
        runner.lines[0].substr(9, runner.lines[0].find(' ', 9) - 9);
    EXPECT_EQ(own.size(), std::string("c:\\trash\\K0000000.000").size()) << own;
    EXPECT_EQ(runner.lines[0], "appendit " + own + " c:\\tools\\tarvine.log");
    EXPECT_EQ(runner.lines[1], "DEL " + own);
    EXPECT_NE(scratch_when_appended.find("JOHN Q. PUBLIC"), std::string::npos);
    EXPECT_EQ(read_file(drive / "trash/tmp.tmp"), "another node's record");
    ASSERT_EQ(notes.size(), 1u + (answer == kLockHeldTooLong));
    EXPECT_NE(notes.back().find(answer == ENOLCK ? "no lock can be had"
                                                 : "of this run's own"),
              std::string::npos)
        << notes.back();
  }
}

TEST(LogRecordTest, MissingScratchDirectoryFailsBeforeAnyCommand) {
  TestDrive drive;
  RecordingRunner runner;
  try {
    append_log_record(sample_caller(), standing_of(0, 25), "03/07", kNow,
                      drive.files(), runner);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "Path not found");
  }
  EXPECT_TRUE(runner.lines.empty());
}

}  // namespace
}  // namespace keldor
