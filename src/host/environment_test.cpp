#include "host/environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "host/failure.h"
#include "test_support.h"

namespace keldor {
namespace {

EnvLookup map_lookup(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(EnvironmentTest, DrivesComeFromTheirVariables) {
  DriveMap drives = drive_map_from(map_lookup({{"KELDOR_DRIVE_C", "/srv/bbs/c"},
                                               {"KELDOR_DRIVE_D", "/srv/bbs/d"},
                                               {"KELDOR_DRIVE_E", ""},
                                               {"HOME", "/home/sysop"}}));
  ASSERT_NE(drives.root('c'), nullptr);
  EXPECT_EQ(*drives.root('C'), "/srv/bbs/c");
  EXPECT_EQ(*drives.root('D'), "/srv/bbs/d");
  EXPECT_EQ(drives.root('E'), nullptr);
  EXPECT_EQ(drives.root('Z'), nullptr);
  // C: defaults to a directory under the home directory.
  DriveMap home = drive_map_from(map_lookup({{"HOME", "/home/sysop"}}));
  EXPECT_EQ(*home.root('C'), "/home/sysop/.keldor/drive_c");
  EXPECT_EQ(drive_map_from(map_lookup({})).root('C'), nullptr);
}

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

TEST(EnvironmentTest, ClockReadsLocalTime) {
  LocalTime now = read_local_clock();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.microsecond, 0);
  EXPECT_LT(now.microsecond, 1000000);
}

TEST(EnvironmentTest, NotesSayWhenWhichProgramAndWhichNode) {
  LocalTime now{2026, 12, 24, 6, 26, 56, 999999, 0};
  EXPECT_EQ(note_line(now, "keldor", 14556, "/srv/bbs/node2",
                      "Path not found: C:\\TOOLS\\TARVINE.LOG"),
            "2026-12-24 06:26:56 keldor[14556] node /srv/bbs/node2: Path not "
            "found: C:\\TOOLS\\TARVINE.LOG");
  EXPECT_EQ(note_line(now, "keldor-door", 7, "", "unknown argument: -x"),
            "2026-12-24 06:26:56 keldor-door[7]: unknown argument: -x");
  // What a command printed becomes one note a line.
  std::vector<std::string> notes;
  note_each_line([&](std::string_view line) { notes.emplace_back(line); })(
      "Path not found: x\r\n\r\nBad command or file name\nlast");
  EXPECT_EQ(notes, (std::vector<std::string>{"Path not found: x",
                                             "Bad command or file name",
                                             "last"}));
}

}  // namespace
}  // namespace keldor
