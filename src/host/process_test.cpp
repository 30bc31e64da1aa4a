#include "host/process.h"

#include <gtest/gtest.h>

#include "host/interpreter.h"
#include "test_support.h"

namespace keldor {
namespace {

// Two backslashes before an inner quote become 2 * 2 + 1 = 5; one before the closing quote becomes
// 2.
TEST(ProcessTest, CommandLinesQuoteEachArgumentAsTheRuntimeSplitsThem) {
  struct Case {
    std::vector<std::string> arguments;
    const char* line;
  } cases[] = {
      {{"appendit", "c:\\trash\\tmp.tmp"}, "appendit c:\\trash\\tmp.tmp"},
      {{"C:\\Program Files\\k.exe", "/C"}, "\"C:\\Program Files\\k.exe\" /C"},
      {{"a \"b\" c"}, "\"a \\\"b\\\" c\""},
      {{"ends with\\"}, "\"ends with\\\\\""},
      {{"two\\\\\"quote"}, "\"two\\\\\\\\\\\"quote\""},
      {{""}, "\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_line_of(c.arguments), c.line);
  }
}

// COMSPEC is the sysop's path on the host: a full host path names the file
// there, whatever drive C: is mapped to (on Windows the temporary folder is
// on a host drive that the test's drive C: is not); a DOS path from the
// root of the current drive is found through the drives; a relative one
// would name a file of the current directory, the node's, and names none.
TEST(ProcessTest, ComspecIsAFullHostPathOrADosPathFromARoot) {
  testing::TestDrive drive("node");
  testing::write_file(drive / "bin/KC.EXE", "MZ");
  testing::write_file(drive / "node/KC.EXE", "MZ");
  for (const std::string& comspec :
       {drive / "bin/KC.EXE", std::string("\\BIN\\kc.exe")}) {
    EXPECT_TRUE(is_same_file(interpreter_path(comspec, drive.files()),
                             drive / "bin/KC.EXE"))
        << comspec;
  }
  for (const char* relative : {"KC.EXE", "C:KC.EXE", "..\\BIN\\KC.EXE"}) {
    try {
      interpreter_path(relative, drive.files());
      ADD_FAILURE() << relative << " was taken";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.line(),
                std::string("Illegal function call: ") + relative +
                    " (COMSPEC is no full path, and a program of the current "
                    "directory is never run)");
    }
  }
}

}  // namespace
}  // namespace keldor
