#include "caller/caller_record.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/host_error.h"
#include "test_support.h"

namespace keldor {
namespace {

using namespace std::string_literals;

using testing::door_sys;
using testing::dos_lines;
using testing::TestDrive;
using testing::write_file;

Settings settings_with_door_dir(const std::string& door_dir) {
  Settings settings;
  settings.door_dir = door_dir;
  return settings;
}

const std::vector<std::pair<int, std::string>> kCaller = {
    {2, "38400"},
    {10, "JOHN Q. PUBLIC"},
    {11, "SPRINGFIELD, IL"},
    {12, "555-123-4567"},
    {15, "100"},
    {16, "42"},
    {28, "12"},
    {29, "60"},
    {44, "14:05"},
};

void expect_caller(const CallerRecord& caller) {
  EXPECT_EQ(caller.line_speed, 38400.0f);
  EXPECT_EQ(caller.name, "JOHN Q. PUBLIC");
  EXPECT_EQ(caller.location, "SPRINGFIELD, IL");
  EXPECT_EQ(caller.home_phone, "555-123-4567");
  EXPECT_EQ(caller.security, "100");
  EXPECT_EQ(caller.times_on, "42");
  EXPECT_EQ(caller.uploads_text, "12");
  EXPECT_EQ(caller.downloads_text, "60");
  EXPECT_EQ(caller.call_time, "14:05");
}

std::string failure_of(const TestDrive& drive, const Settings& settings) {
  return testing::failure_line(
      [&] { read_drop_file(settings, drive.files()); });
}

TEST(CallerRecordTest, PathIsPlainConcatenation) {
  EXPECT_EQ(drop_file_path(settings_with_door_dir("C:\\SF")),
            "C:\\SF\\DOOR.SYS");
  EXPECT_EQ(drop_file_path(settings_with_door_dir("C:\\SF\\")),
            "C:\\SF\\\\DOOR.SYS");
}

TEST(CallerRecordTest, ReadsTheNineFieldsOfRealDropFiles) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"52 lines", door_sys(kCaller)},
      {"exactly 44 lines", door_sys(kCaller, 44)},
      {"44 lines, the last without a line end",
       door_sys(kCaller, 44).substr(0, door_sys(kCaller, 44).size() - 2)},
      {"a Ctrl-Z after line 44", door_sys(kCaller, 44) + "\x1a"
                                                         "garbage\r\n"},
      {"NUL bytes are ignored", "\0"s + door_sys(kCaller)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDrive drive;
    write_file(drive / "sf/door.sys", c.bytes);
    expect_caller(
        read_drop_file(settings_with_door_dir("C:\\SF"), drive.files()));
  }
}

// The bytes the door read of the node's drop file just before stand for
// the current directory's DOOR.SYS alone, read as the file would be.
TEST(CallerRecordTest, TheDoorsBytesAreReadForTheCurrentDirectorysFileAlone) {
  TestDrive drive("node");
  std::vector<std::pair<int, std::string>> on_disk = kCaller;
  on_disk[1].second = "ON DISK";
  write_file(drive / "node/DOOR.SYS", door_sys(on_disk));
  expect_caller(read_drop_file(settings_with_door_dir("."), drive.files(),
                               door_sys(kCaller)));
  EXPECT_EQ(read_drop_file(settings_with_door_dir("C:\\NODE"), drive.files(),
                           door_sys(kCaller))
                .name,
            "ON DISK");
  EXPECT_EQ(read_drop_file(settings_with_door_dir("."), drive.files()).name,
            "ON DISK");
  // A short one fails as the file itself would.
  const std::string short_file = "COM1:\n38400\n";
  const std::string from_bytes = testing::failure_line([&] {
    read_drop_file(settings_with_door_dir("."), drive.files(), short_file);
  });
  write_file(drive / "node/DOOR.SYS", short_file);
  EXPECT_EQ(from_bytes, failure_of(drive, settings_with_door_dir(".")));
  EXPECT_TRUE(from_bytes.starts_with("Input past end of file: .\\DOOR.SYS"))
      << from_bytes;
}

TEST(CallerRecordTest, TextFieldsAreTakenExactly) {
  TestDrive drive;
  write_file(drive / "bbs/DOOR.SYS", door_sys({{2, "0"},
                                               {10, "  \"Dr. Who\", Esq.  "},
                                               {11, "Paris, \"France\""},
                                               {12, ""},
                                               {28, "  7  "},
                                               {44, "\x1b[2J"}}));
  CallerRecord caller =
      read_drop_file(settings_with_door_dir("c:\\BBS\\"), drive.files());
  EXPECT_EQ(caller.line_speed, 0.0f);
  EXPECT_EQ(caller.name, "  \"Dr. Who\", Esq.  ");
  EXPECT_EQ(caller.location, "Paris, \"France\"");
  EXPECT_EQ(caller.home_phone, "");
  EXPECT_EQ(caller.uploads_text, "  7  ");
  EXPECT_EQ(caller.call_time, "\x1b[2J");
}

TEST(CallerRecordTest, TextAfterTheSpeedShiftsEveryLaterField) {
  TestDrive drive;
  write_file(drive / "sf/door.sys", door_sys({{2, "14400 ARQ/V42"},
                                              {9, "nine"},
                                              {10, "ten"},
                                              {43, "forty-three"}}));
  CallerRecord caller =
      read_drop_file(settings_with_door_dir("C:\\SF"), drive.files());
  EXPECT_EQ(caller.line_speed, 14400.0f);
  EXPECT_EQ(caller.name, "nine");
  EXPECT_EQ(caller.location, "ten");
  EXPECT_EQ(caller.call_time, "forty-three");
}

TEST(CallerRecordTest, BadDropFilesFailNamingTheFileAndWhy) {
  const std::string past_end = "Input past end of file: C:\\SF\\DOOR.SYS";
  std::string last_line_unended = door_sys(kCaller, 43);
  last_line_unended.resize(last_line_unended.size() - 2);
  struct Case {
    const char* name;
    std::string path;  // empty: no file
    std::string bytes;
    std::string line;
  } cases[] = {
      {"no drop file", "", "", "File not found: C:\\SF\\DOOR.SYS"},
      {"43 lines", "sf/door.sys", door_sys(kCaller, 43),
       past_end + " (43 lines of the 44 needed)"},
      {"43 lines, the last without CR LF", "sf/door.sys", last_line_unended,
       past_end + " (43 lines of the 44 needed)"},
      {"a Ctrl-Z before line 44", "sf/door.sys",
       door_sys(kCaller, 20) + "\x1a" + door_sys(kCaller, 30),
       past_end + " (20 lines of the 44 needed)"},
      {"one line", "sf/door.sys", "COM1:\r\n",
       past_end + " (1 line of the 44 needed)"},
      {"LF-only line ends", "sf/door.sys",
       [] {
         std::string bytes = door_sys(kCaller);
         std::string lf;
         for (char c : bytes) {
           if (c != '\r') lf.push_back(c);
         }
         return lf;
       }(),
       past_end + " (its lines end in LF only; DOS text needs CR LF)"},
      {"a line no drop file holds", "sf/door.sys",
       "x\r\n0\r\n" + std::string(100000, 'A'),
       "String too long: C:\\SF\\DOOR.SYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDrive drive;
    std::filesystem::create_directories(drive / "sf");
    if (!c.path.empty()) write_file(drive / c.path, c.bytes);
    EXPECT_EQ(failure_of(drive, settings_with_door_dir("C:\\SF")), c.line);
  }
  TestDrive drive;
  EXPECT_EQ(failure_of(drive, settings_with_door_dir("C:\\NODE7")),
            "Path not found: C:\\NODE7\\DOOR.SYS");
}

}  // namespace
}  // namespace keldor
