#include "host/interpreter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "test_support.h"

namespace keldor {
namespace {

using testing::TestDrive;
using testing::write_file;

TEST(InterpreterTest, SplitsAtBlanksWithQuotesGrouping) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"appendit c:\\trash\\tmp.tmp c:\\tools\\tarvine.log",
       {"appendit", "c:\\trash\\tmp.tmp", "c:\\tools\\tarvine.log"}},
      {"  DEL   APP.TXT  ", {"DEL", "APP.TXT"}},
      {"APPENDIT APP.TXT \"C:\\MY FILES\\SF.LST\"",
       {"APPENDIT", "APP.TXT", "C:\\MY FILES\\SF.LST"}},
      {"x a>b|c&d;e $(rm) `id`", {"x", "a>b|c&d;e", "$(rm)", "`id`"}},
      {"x \"\" y", {"x", "", "y"}},
      {"a\"b c\"d\te", {"ab cd", "e"}},
      {"x \"a\tb", {"x", "a\tb"}},
      {"\"\"", {""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_command_line(c.line), c.words) << c.line;
  }
}

}  // namespace
}  // namespace keldor
