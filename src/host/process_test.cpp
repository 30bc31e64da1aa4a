/*
 * Compares the exact text command_line_of builds for each argument list; no process is started and
 * nothing is split back.
 */
#include "host/process.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace keldor
