#include "run/check.h"

#include <gtest/gtest.h>

namespace keldor {
namespace {

TEST(CheckTest, LineEndsAreNamed) {
  struct Case {
    std::string_view bytes;
    const char* ends;
  } cases[] = {
      {"a\r\nb\r\n", "CR LF"},
      {"a\nb\n", "LF only"},
      {"a\rb\r", "CR only"},
      {"a\r\nb\n", "mixed"},            // x84's last line
      {"a\r\nb\r\n\x1a\n\n", "CR LF"},  // nothing after Ctrl-Z counts
      {"one line", "no line end"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line_ends_of(c.bytes), c.ends)
        << ::testing::PrintToString(c.bytes);
  }
}

TEST(CheckTest, FileBytesNeverActOnTheSysopsTerminal) {
  EXPECT_EQ(shown("JOHN Q. PUBLIC"), "JOHN Q. PUBLIC");
  EXPECT_EQ(shown("\x1b[2J\x07\x7f"), "\\x1B[2J\\x07\\x7F");
  EXPECT_EQ(shown("Zo\x89 \xfe"), "Zo\u00eb \u25a0");
}

TEST(CheckTest, VerdictLineGivesTheFirstFailure) {
  EXPECT_EQ(verdict_line({{Verdict::kOk, "a"}}),
            "keldor-check: a run would succeed");
  EXPECT_EQ(verdict_line({{Verdict::kWarning, "a"}, {Verdict::kShown, "b"}}),
            "keldor-check: a run would succeed (1 warning)");
  EXPECT_EQ(verdict_line({{Verdict::kWarning, "a"},
                          {Verdict::kFailure, "File not found: X"},
                          {Verdict::kFailure, "later"}}),
            "keldor-check: a run would fail: File not found: X");
  EXPECT_EQ(finding_line({Verdict::kWarning, "w"}), "warning: w");
  EXPECT_EQ(finding_line({Verdict::kShown, "\x1b[0;34m row"}),
            "\x1b[0;34m row");
}

}  // namespace
}  // namespace keldor
