/*
 * Pins the limit of run_command at its edge: 124 characters reach the runner unchanged, 125 throw.
 */
#include "report/run_command.h"

#include <gtest/gtest.h>

#include "host/host_error.h"
#include "test_support.h"

namespace keldor {
namespace {

TEST(RunCommandTest, LinesOver124CharactersAreRefused) {
  testing::RecordingRunner runner;
  std::string longest(124, 'x');
  run_command(longest, runner);
  ASSERT_EQ(runner.lines.size(), 1u);
  EXPECT_EQ(runner.lines[0], longest);
  try {
    run_command(longest + "x", runner);
    ADD_FAILURE() << "125 characters ran";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "Illegal function call");
  }
  // The count is still 1, so the refused line did not reach the runner.
  EXPECT_EQ(runner.lines.size(), 1u);
}

}  // namespace
}  // namespace keldor
