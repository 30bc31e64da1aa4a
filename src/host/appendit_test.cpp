/*
 * Runs append_file on the files of a TestDrive and compares the target's bytes afterwards. One
 * test covers what a successful append leaves, the other that a failed one throws Failure and
 * changes nothing.
 */
#include "host/appendit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/host_error.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::read_file;
using testing::TestDrive;
using testing::write_file;

// A mark counts only as the last byte: "old\r\n\x1a" loses it and the new text starts at offset 5,
// while the one inside "a\x1ab\r\n" stays.
TEST(AppenditTest, AppendsOverAnEndOfFileMark) {
  struct Case {
    const char* name;
    std::string target;  // "<none>" for no file
    std::string after;
  } cases[] = {
      {"missing target is created", "<none>", "new\r\n"},
      {"plain append", "old\r\n", "old\r\nnew\r\n"},
      {"mark written over", "old\r\n\x1a", "old\r\nnew\r\n"},
      {"only the last mark",
       "a\x1a"
       "b\r\n",
       "a\x1a"
       "b\r\nnew\r\n"},
      {"empty target", "", "new\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDrive drive;
    write_file(drive / "trash/tmp.tmp", "new\r\n");
    if (c.target != "<none>") write_file(drive / "tools/TARVINE.LOG", c.target);
    // Needed when the case writes no target: append_file creates a missing file, but fails on a
    // missing directory.
    std::filesystem::create_directories(drive / "tools");
    append_file(drive.files(), "c:\\trash\\tmp.tmp", "c:\\tools\\tarvine.log");
    // An existing target keeps its upper-case name though asked for in lower case; a new one takes
    // the name as asked.
    std::string log = drive / (c.target == "<none>" ? "tools/tarvine.log"
                                                    : "tools/TARVINE.LOG");
    EXPECT_EQ(read_file(log), c.after);
  }
}

TEST(AppenditTest, FailuresLeaveTheTargetAsItWas) {
  TestDrive drive;
  write_file(drive / "tools/tarvine.log", "old\r\n\x1a");
  try {
    append_file(drive.files(), "c:\\trash\\tmp.tmp", "c:\\tools\\tarvine.log");
    ADD_FAILURE() << "appended a missing source";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "Path not found");
  }
  // The mark must survive too.
  EXPECT_EQ(read_file(drive / "tools/tarvine.log"), "old\r\n\x1a");
  // With the source there, only the missing directory can fail the next append.
  write_file(drive / "trash/tmp.tmp", "new\r\n");
  try {
    append_file(drive.files(), "c:\\trash\\tmp.tmp", "c:\\nodir\\x.log");
    ADD_FAILURE() << "appended into a missing directory";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "Path not found");
  }
}

}  // namespace
}  // namespace keldor
