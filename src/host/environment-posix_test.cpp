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

// The options file is the sysop's alone: read only when it, and the way to
// it, are root's or the door's account's and no one else may write them.
TEST(EnvironmentTest, ASysopFileIsReadOnlyWhenNoOneElseMayChangeIt) {
  testing::TempDir dir;
  auto file = [&dir](const std::string& name, unsigned mode) {
    testing::write_file(dir / name, "drive-c /c\n");
    ::chmod((dir / name).c_str(), mode);
  };
  file("plain", 0644);
  file("group", 0664);
  file("anyone", 0646);
  file("unreadable", 0000);
  std::filesystem::create_directory(dir / "dir");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink(dir / "plain", dir / "mine");
  std::filesystem::create_symlink("group", dir / "to-group");
  std::filesystem::create_symlink(dir / "nothing", dir / "dangling");
  const int other = testing::unprivileged_uid();
  struct Case {
    std::string name;
    std::string untrusted;  // the refusal, after the file's own path
    int error;
  };
  std::vector<Case> cases = {
      {"plain", "", 0},
      {"mine", "", 0},  // a link of the run's own user is followed
      {"group", " may be written by its group", 0},
      {"to-group", " may be written by its group", 0},
      {"anyone", " may be written by anyone", 0},
      {"dir", " is not a plain file", 0},
      {"fifo", " is not a plain file", 0},
      {"missing", "", ENOENT},
      {"dangling", "", ENOENT},
      {"missing-dir/door.conf", "", ENOENT},
      {"plain/door.conf", "", ENOTDIR},
  };
  // Root reads what no one may read.
  if (::geteuid() != 0) cases.push_back({"unreadable", "", EACCES});
  if (other >= 0) {
    file("theirs", 0644);
    ASSERT_EQ(::chown((dir / "theirs").c_str(), other, other), 0);
    cases.push_back(
        {"theirs",
         " is user " + std::to_string(other) + "'s, who may change it", 0});
    std::filesystem::create_symlink(dir / "plain", dir / "their-link");
    ASSERT_EQ(::lchown((dir / "their-link").c_str(), other, other), 0);
    std::filesystem::create_directory(dir / "their-dir");
    file("their-dir/door.conf", 0644);
    ASSERT_EQ(::chown((dir / "their-dir").c_str(), other, other), 0);
  }
  for (const Case& c : cases) {
    SysopFile read = read_sysop_file(dir / c.name, 1024);
    EXPECT_EQ(read.untrusted,
              c.untrusted.empty() ? "" : (dir / c.name) + c.untrusted)
        << c.name;
    EXPECT_EQ(read.error, c.error) << c.name;
    EXPECT_EQ(read.text,
              c.untrusted.empty() && c.error == 0 ? "drive-c /c\n" : "")
        << c.name;
  }
  if (other >= 0) {
    // A link or a directory of another user's, named as the walk names it.
    const std::string whose = "user " + std::to_string(other) + "'s";
    EXPECT_EQ(read_sysop_file(dir / "their-link", 1024).untrusted,
              (dir / "their-link") + " is a symbolic link of " + whose +
                  ": give it to root or to the run's user, or name its "
                  "group with --drive-group");
    EXPECT_EQ(read_sysop_file(dir / "their-dir/door.conf", 1024).untrusted,
              (dir / "their-dir") + " is a directory of " + whose +
                  ": give it to root or to the run's user, or name its "
                  "group with --drive-group");
  }
  EXPECT_EQ(read_sysop_file(dir / "plain", 4).error, EFBIG);
}

// The file is read from the directory the walk checked and holds: that
// directory moved away, and another put in its place, between the walk's
// look at the way and the file's open, changes nothing.
TEST(EnvironmentTest, ASysopFileIsReadFromTheDirectoryItsWalkHolds) {
  testing::TempDir dir;
  auto conf = [&dir](const std::string& text) {
    testing::write_file(dir / "etc/door.conf", text);
    ::chmod((dir / "etc/door.conf").c_str(), 0644);
  };
  conf("drive-c /checked\n");
  bool swapped = false;
  SysopFile read = read_sysop_file(
      dir / "etc/door.conf", 1024, [&](int at, const char* name, int flags) {
        if (std::string_view(name) == "door.conf" && !swapped) {
          swapped = true;
          std::filesystem::rename(dir / "etc", dir / "moved");
          conf("drive-c /swapped\n");
        }
        return ::openat(at, name, flags);
      });
  EXPECT_TRUE(swapped);
  EXPECT_EQ(read.untrusted, "");
  EXPECT_EQ(read.text, "drive-c /checked\n");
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
