#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "host/environment.h"
#include "host/host_error.h"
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

// The notes are the only trace of much that goes wrong: a notes file that
// opens but does not take a note whole (a full disk, a size limit, a FIFO
// whose reader has stopped reading) sends it to the fallback file, with
// the reason, and a stalled FIFO costs the run one bounded wait, not one
// for each note.
TEST(EnvironmentTest, ANoteTheNotesFileDoesNotTakeGoesToTheFallbackFile) {
  testing::TempDir dir;
  auto sink_to = [&](const std::string& notes) {
    return note_sink_from(
        lookup_in({"KELDOR_NOTES=" + notes, "HOME=" + dir.path()}), "keldor",
        "/node1", true);
  };
  auto fallback = [&] { return testing::read_file(dir / ".keldor/notes.log"); };
  // Past its size limit, as a full disk is.
  testing::write_file(dir / "full.log", std::string(4096, 'n'));
  EXPECT_TRUE(testing::with_file_size_limit(4096, [&] {
    sink_to(dir / "full.log")("the lock on c:\\trash was not had");
    std::string kept = fallback();
    return kept.find("the notes file " + (dir / "full.log") +
                     " cannot be written") != std::string::npos &&
           kept.find("the lock on c:\\trash was not had") != std::string::npos;
  })) << fallback();
  std::filesystem::remove_all(dir / ".keldor");
  // A FIFO whose reader takes one page and no more.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
  NoteSink notes = sink_to(dir / "fifo");
  for (int i = 0; i < 12; ++i) {
    notes("note " + std::to_string(i) + " " + std::string(1000, 'x'));
  }
  ::close(reader);
  std::string kept = fallback();
  EXPECT_NE(
      kept.find("the notes file " + (dir / "fifo") + " cannot be written"),
      std::string::npos)
      << kept;
  for (int i = 6; i < 12; ++i) {
    EXPECT_NE(kept.find("note " + std::to_string(i) + " "), std::string::npos)
        << i;
  }
}

// However drive C: is named, a drive under a share's empty mount point is
// found: through a link, with doubled or "." parts, through "..", from a
// relative path; and the mount table is not asked when fstab names nothing
// above the drive.
TEST(EnvironmentTest, AnUnmountedShareIsFoundHoweverTheDriveIsNamed) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "mnt/nas");
  std::filesystem::create_directories(dir / "node1");
  std::filesystem::create_symlink(dir / "mnt/nas", dir / "bbs");
  const std::string fstab = "//nas/bbs " + (dir / "mnt/nas") + " cifs rw 0 0\n";
  const std::string mounted_elsewhere =
      "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n";
  std::string cwd = current_directory();
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  for (const std::string& drive :
       {dir / "bbs/c", dir.path() + "/mnt//nas/c", dir.path() + "/mnt/./nas/c",
        dir / "node1/../mnt/nas/c", std::string("bbs/c"), dir / "mnt/nas"}) {
    EXPECT_EQ(
        unmounted_mount_point(
            drive, fstab, [&] { return mounted_elsewhere; }, canonical_path),
        canonical_path(dir / "mnt/nas"))
        << drive;
  }
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  bool asked = false;
  EXPECT_EQ(unmounted_mount_point(
                dir / "node1/c", fstab,
                [&] {
                  asked = true;
                  return mounted_elsewhere;
                },
                canonical_path),
            std::nullopt);
  EXPECT_FALSE(asked);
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
