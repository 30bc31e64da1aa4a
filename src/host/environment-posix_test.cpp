#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "host/environment.h"
#include "host/failure.h"
#include "test_support.h"

namespace keldor {
namespace {

TEST(EnvironmentTest, ScreenChoice) {
  ScreenChoice unset_not_terminal = open_screen(std::nullopt, false);
  EXPECT_FALSE(unset_not_terminal.screen->present());
  ScreenChoice unset_terminal = open_screen(std::nullopt, true);
  EXPECT_TRUE(unset_terminal.screen->present());
  EXPECT_TRUE(unset_terminal.is_stdout);
  EXPECT_FALSE(open_screen(std::string("none"), true).screen->present());

  testing::TempDir dir;
  testing::write_file(dir / "screen.ans", "old picture");
  ScreenChoice file = open_screen(dir / "screen.ans", true);
  EXPECT_TRUE(file.screen->present());
  EXPECT_FALSE(file.is_stdout);
  EXPECT_EQ(testing::read_file(dir / "screen.ans"), "");  // cut on open
  TextConsole console;
  console.clear_screen();
  console.write_text("hello");
  file.screen->flush(console, true);
  std::string picture = testing::read_file(dir / "screen.ans");
  EXPECT_NE(picture.find("hello"), std::string::npos);
  EXPECT_TRUE(picture.ends_with("\x1b[?25h"));

  try {
    open_screen(dir / "missing/screen.ans", false);
    ADD_FAILURE() << "opened a screen in a missing directory";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "File not found");
  }
}

TEST(EnvironmentTest, DriveCDefaultsToADirectoryUnderTheHome) {
  auto home = [](const std::string& name) -> std::optional<std::string> {
    if (name == "HOME") return "/home/sysop";
    return std::nullopt;
  };
  EXPECT_EQ(*drive_map_from(home).root('C'), "/home/sysop/.keldor/drive_c");
  EXPECT_EQ(drive_map_from(home).root('D'), nullptr);
  EXPECT_EQ(drive_map_from(lookup_in({})).root('C'), nullptr);
}

}  // namespace
}  // namespace keldor
