#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "host/environment.h"
#include "host/host_error.h"
#include "host/notes.h"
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

// A relative --screen or --log is in the node's directory, which others may
// write: what they put there never gets a file cut or written through it.
TEST(EnvironmentTest, AScreenOrNotesFileIsNeverWrittenThroughALinkOfAnothers) {
  testing::TempDir dir;
  testing::write_file(dir / "private", "root's own\n");
  ::chmod((dir / "private").c_str(), 0600);
  ASSERT_EQ(::link((dir / "private").c_str(), (dir / "hard").c_str()), 0);
  std::filesystem::create_symlink(dir / "private", dir / "theirs");
  int other = testing::unprivileged_uid();
  if (other >= 0) {
    ASSERT_EQ(::lchown((dir / "theirs").c_str(), other, other), 0);
  }
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  // A FIFO no one reads is not waited on.
  std::vector<std::pair<std::string, std::string>> refused = {
      {"hard", "Path/File access error"}, {"fifo", "Disk not ready"}};
  if (other >= 0) refused.emplace_back("theirs", "Path/File access error");
  for (const auto& [name, text] : refused) {
    EXPECT_EQ(testing::failure_text([&] { open_screen(dir / name, false); }),
              text)
        << name;
    EXPECT_NE(append_to_file(dir / name, "note\n"), 0) << name;
  }
  EXPECT_EQ(testing::read_file(dir / "private"), "root's own\n");
  // A link of the run's own user is the sysop's, and is followed.
  testing::write_file(dir / "mine.ans", "old picture");
  std::filesystem::create_symlink(dir / "mine.ans", dir / "screen.ans");
  EXPECT_TRUE(open_screen(dir / "screen.ans", false).screen->present());
  EXPECT_EQ(testing::read_file(dir / "mine.ans"), "");
  EXPECT_EQ(append_to_file(dir / "screen.ans", "note\n"), 0);
  EXPECT_EQ(testing::read_file(dir / "mine.ans"), "note\n");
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
