#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/trust.h"
#include "test_support.h"

namespace keldor {
namespace {

// Drive C: under a directory of another user's, one another group may
// write, one anyone may write that is not sticky, or through a link of
// another user's, is theirs to lead elsewhere; naming the board's group
// lets that group own and write them.
TEST(TrustTest, ADrivePathAnotherUserMayChangeIsNamed) {
  int other = testing::unprivileged_uid();
  if (other < 0) GTEST_SKIP() << "needs root, to make another user's files";
  testing::TempDir dir;
  namespace fs = std::filesystem;
  auto make = [&](const std::string& name, mode_t mode, int owner, int group) {
    fs::create_directories(dir / name);
    ::chown((dir / name).c_str(), owner, group);
    ::chmod((dir / name).c_str(), mode);
  };
  auto link = [&](const std::string& name, const std::string& to, int owner) {
    fs::create_symlink(to, dir / name);
    ::lchown((dir / name).c_str(), owner, owner);
  };
  make("open", 0777, 0, 0);
  make("sticky", 01777, 0, 0);
  make("sticky/theirs", 0755, other, other);
  make("sticky/mine", 0755, 0, 0);
  make("group", 02770, 0, 0);
  make("shared", 02775, 0, other);
  make("drive-open", 0777, 0, 0);
  make("home", 0755, other, other);
  link("their-link", dir / "group", other);
  link("my-link", dir / "group", 0);
  link("home/link", dir / "group", other);
  const std::string theirs = "user " + std::to_string(other) + "'s: ";
  const std::string give =
      "give it to root or to the run's user, or name its group with "
      "--drive-group";
  const std::string open_to_all =
      " is a directory anyone may write, and not sticky: take others' write "
      "away (chmod o-w), or make it sticky (chmod +t)";
  const DriveTrust none;
  const DriveTrust board{std::to_string(other)};
  struct Case {
    std::string drive;
    const DriveTrust& trust;
    std::optional<std::string> why;
  } cases[] = {
      {dir / "open/c", none, dir / "open" + open_to_all},
      {dir / "drive-open", none, dir / "drive-open" + open_to_all},
      {dir / "drive-open", board, dir / "drive-open" + open_to_all},
      {dir / "sticky/theirs/c", none,
       dir / "sticky/theirs is a directory of " + theirs + give},
      {dir / "their-link/c", none,
       dir / "their-link is a symbolic link of " + theirs + give},
      // Their own home, and their link in it, lead a root run out.
      {dir / "home/c", none, dir / "home is a directory of " + theirs + give},
      {dir / "home/link/c", none,
       dir / "home is a directory of " + theirs + give},
      {dir / "shared/c", none,
       dir / "shared is a directory group " + std::to_string(other) +
           " may write: take its group's write away (chmod g-w), or name "
           "the group with --drive-group"},
      {dir / "sticky/mine/c", none, std::nullopt},
      {dir / "group/c", none, std::nullopt},
      {dir / "my-link/c", none, std::nullopt},
      {dir / "sticky/../group/c", none, std::nullopt},
      {dir / "missing/c", none, std::nullopt},
      // The board's group, named, may own and write the way.
      {dir / "home/link/c", board, std::nullopt},
      {dir / "shared/c", board, std::nullopt},
      {dir / "their-link/c", board, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(untrusted_part_of(c.drive, c.trust), c.why)
        << c.drive << " group " << c.trust.board_group;
  }
}

}  // namespace
}  // namespace keldor
