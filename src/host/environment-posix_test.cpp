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

// Drive C: under a directory another user made, or reached through their
// link, is theirs to lead elsewhere; a sticky directory, a group's, and
// the links of root, this user and the directory's owner are not.
TEST(EnvironmentTest, ADrivePathAnotherUserMayChangeIsNamed) {
  int other = testing::unprivileged_uid();
  if (other < 0) GTEST_SKIP() << "needs root, to make another user's files";
  testing::TempDir dir;
  namespace fs = std::filesystem;
  auto make = [&](const std::string& name, mode_t mode, int owner) {
    fs::create_directories(dir / name);
    ::chmod((dir / name).c_str(), mode);
    if (owner >= 0) ::lchown((dir / name).c_str(), owner, owner);
  };
  auto link = [&](const std::string& name, const std::string& to, int owner) {
    fs::create_symlink(to, dir / name);
    if (owner >= 0) ::lchown((dir / name).c_str(), owner, owner);
  };
  make("open", 0777, -1);
  make("sticky", 01777, -1);
  make("sticky/theirs", 0755, other);
  make("sticky/mine", 0755, -1);
  make("group", 02770, -1);
  make("drive-open", 0777, -1);
  make("home", 0755, other);
  link("their-link", dir / "group", other);
  link("my-link", dir / "group", -1);
  link("home/link", dir / "group", other);  // the directory's owner's own
  const std::string other_user = "user " + std::to_string(other);
  struct Case {
    std::string drive;
    std::optional<std::string> why;
  } cases[] = {
      {dir / "open/c", dir / "open is a directory anyone may write, and not "
                             "sticky"},
      {dir / "sticky/theirs/c", dir / "sticky/theirs is " + other_user +
                                    "'s, in " + (dir / "sticky") +
                                    ", which anyone may write"},
      {dir / "their-link/c", dir / "their-link is a symbolic link of " +
                                 other_user + "'s, in a directory of user 0's"},
      {dir / "drive-open",
       dir / "drive-open is a directory anyone may write, and not sticky"},
      {dir / "sticky/mine/c", std::nullopt},
      {dir / "group/c", std::nullopt},
      {dir / "my-link/c", std::nullopt},
      {dir / "home/link/c", std::nullopt},
      {dir / "sticky/../group/c", std::nullopt},
      {dir / "missing/c", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(untrusted_part_of(c.drive), c.why) << c.drive;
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
