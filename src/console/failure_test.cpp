/*
 * Checks that fail() throws the fault with its text, and that line() joins the text with the first
 * file and first hint given.
 */
#include "console/failure.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace keldor {
namespace {

TEST(FailureTest, FailureCarriesItsText) {
  try {
    fail(Fault::kInputPastEnd);
    // Reached only if fail() came back instead of throwing.
    FAIL() << "fail() returned";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.fault(), Fault::kInputPastEnd);
    EXPECT_EQ(failure.text(), "Input past end of file");
  }
}

TEST(FailureTest, LineNamesTheFirstFileAndHintGiven) {
  Failure bare(Fault::kDiskFull);
  EXPECT_EQ(bare.line(), "Disk full");
  Failure named(Fault::kFileNotFound);
  named.about("C:\\SF\\DOOR.SYS").about("C:\\OTHER");
  EXPECT_EQ(named.line(), "File not found: C:\\SF\\DOOR.SYS");
  named.hint("first").hint("second");
  EXPECT_EQ(named.line(), "File not found: C:\\SF\\DOOR.SYS (first)");
  EXPECT_EQ(named.text(), "File not found");
  // With a hint but no file, the parentheses follow the text directly, without the colon.
  Failure hinted(Fault::kIllegalFunctionCall);
  hinted.hint("why");
  EXPECT_EQ(hinted.line(), "Illegal function call (why)");
}

}  // namespace
}  // namespace keldor
