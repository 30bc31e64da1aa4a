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

TEST(LogRecordTest, ADriveThatRefusesLocksStillGetsTheRecord) {
  TestDrive drive;
  std::filesystem::create_directories(drive / "trash");
  DriveMap drives;
  drives.roots['C' - 'A'] = drive.root();
  std::vector<std::string> notes;
  DosFiles files(
      drives, drive.root(),
      LockCalls{[](int) { return ENOLCK; }, [](int) { return EBADF; }},
      [&notes](std::string_view line) { notes.emplace_back(line); });
  RecordingRunner runner;
  std::string scratch_when_appended;
  runner.action = [&](std::string_view line) {
    if (line.starts_with("appendit"))
      scratch_when_appended = read_file(drive / "trash/tmp.tmp");
  };
  append_log_record(sample_caller(), standing_of(0, 25), "03/07", kNow, files,
                    runner);
  EXPECT_EQ(runner.lines.size(), 2u);
  EXPECT_NE(scratch_when_appended.find("JOHN Q. PUBLIC"), std::string::npos);
  EXPECT_EQ(notes.size(), 1u);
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
