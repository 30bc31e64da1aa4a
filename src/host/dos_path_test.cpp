#include "host/dos_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/failure.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::TempDir;
using testing::write_file;

class DosPathTest : public ::testing::Test {
 protected:
  DosPathTest() {
    write_file(c_ / "sf/door.sys", "x");
    write_file(c_ / "sf/work/tarvine.cfg", "x");
    write_file(c_ / "sf/work/TARVINE.CFG", "x");
    write_file(c_ / "Tools/tarvine.log", "x");
    write_file(d_ / "games/readme", "x");
    drives_.roots['C' - 'A'] = c_.path();
    drives_.roots['D' - 'A'] = d_.path();
  }
  DosFiles files_in(const std::string& cwd) const {
    return DosFiles(drives_, cwd);
  }

  TempDir c_;
  TempDir d_;
  DriveMap drives_;
};

TEST_F(DosPathTest, ResolvesDosPathsOntoDrives) {
  DosFiles files = files_in(c_ / "sf");
  struct Case {
    std::string dos_path;
    Resolve mode;
    std::string host;
  } cases[] = {
      // The exact name wins; then the first case-blind match in byte order.
      {"C:\\SF\\WORK\\tarvine.cfg", Resolve::kExisting,
       c_ / "sf/work/tarvine.cfg"},
      {"C:\\SF\\WORK\\Tarvine.CFG", Resolve::kExisting,
       c_ / "sf/work/TARVINE.CFG"},
      {"c:/sf/door.sys", Resolve::kExisting, c_ / "sf/door.sys"},
      {"C:\\SF\\\\DOOR.SYS", Resolve::kExisting, c_ / "sf/door.sys"},
      {"c:\\tools\\TARVINE.LOG", Resolve::kExisting, c_ / "Tools/tarvine.log"},
      // A new file keeps the case it was written in.
      {"C:\\SF\\WORK\\New.CFG", Resolve::kCreate, c_ / "sf/work/New.CFG"},
      // ".." stops at the root of its drive.
      {"C:\\..\\..\\sf\\door.sys", Resolve::kExisting, c_ / "sf/door.sys"},
      {"D:..\\..\\GAMES\\.\\README", Resolve::kExisting, d_ / "games/readme"},
      {"..\\..\\..\\Tools\\tarvine.log", Resolve::kExisting,
       c_ / "Tools/tarvine.log"},
      // Relative to the current directory, and from the current drive's root.
      {"DOOR.SYS", Resolve::kExisting, c_ / "sf/door.sys"},
      {"work\\..\\door.sys", Resolve::kExisting, c_ / "sf/door.sys"},
      {"\\TOOLS\\tarvine.log", Resolve::kExisting, c_ / "Tools/tarvine.log"},
      {"C:", Resolve::kExisting, c_.path()},
      // A host path is taken from the host's root.
      {"/" + (c_ / "sf") + "\\DOOR.SYS", Resolve::kExisting,
       c_ / "sf/door.sys"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files.resolve(c.dos_path, c.mode), c.host) << c.dos_path;
  }
}

TEST_F(DosPathTest, MissingPiecesFailWithDosTexts) {
  DosFiles files = files_in(c_ / "sf");
  struct Case {
    const char* dos_path;
    Resolve mode;
    const char* text;
  } cases[] = {
      {"C:\\SF\\NOPE.SYS", Resolve::kExisting, "File not found"},
      {"C:\\NODIR\\DOOR.SYS", Resolve::kExisting, "Path not found"},
      {"C:\\NODIR\\NEW.TXT", Resolve::kCreate, "Path not found"},
      {"C:\\SF\\DOOR.SYS\\X", Resolve::kCreate, "Path not found"},
      {"E:\\ANY.TXT", Resolve::kCreate, "Path not found"},
      {"1:\\ANY.TXT", Resolve::kCreate, "Path not found"},
  };
  for (const Case& c : cases) {
    try {
      files.resolve(c.dos_path, c.mode);
      ADD_FAILURE() << c.dos_path << " resolved";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.text(), c.text) << c.dos_path;
    }
  }
  EXPECT_THROW(files.resolve(std::string("C:\\SF\0X", 7), Resolve::kCreate),
               Failure);
}

TEST_F(DosPathTest, CurrentDriveIsTheOneHoldingTheCurrentDirectory) {
  EXPECT_EQ(files_in(d_ / "games").current_drive(), 'D');
  EXPECT_EQ(files_in(c_.path()).current_drive(), 'C');
  TempDir elsewhere;
  DosFiles outside = files_in(elsewhere.path());
  EXPECT_EQ(outside.current_drive(), 'C');
  // Off every drive, a relative path stays below the current directory.
  EXPECT_EQ(outside.resolve("..\\APP.TXT", Resolve::kCreate),
            elsewhere / "APP.TXT");
}

TEST_F(DosPathTest, OpensCreatesAndRemovesFiles) {
  DosFiles files = files_in(c_.path());
  int fd = files.open_for_writing("C:\\Tools\\new.txt");
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(testing::file_exists(c_ / "Tools/new.txt"));
  files.remove("c:\\TOOLS\\NEW.TXT");
  EXPECT_FALSE(testing::file_exists(c_ / "Tools/new.txt"));
  try {
    files.remove("c:\\TOOLS\\NEW.TXT");
    ADD_FAILURE() << "removed twice";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "File not found");
  }
  try {
    files.open_for_reading("C:\\SF");
    ADD_FAILURE() << "opened a directory";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "Path/File access error");
  }
  DirectoryLock lock = files.lock_directory_of("C:\\SF\\WORK\\X.TMP");
}

}  // namespace
}  // namespace keldor
