#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "host/drive.h"
#include "host/environment.h"
#include "host/mounts.h"
#include "test_support.h"

namespace keldor {
namespace {

// However drive C: is named, a drive under a share's empty mount point is
// found: through a link, with doubled or "." parts, through "..", from a
// relative path; and the mount table is not asked when fstab names nothing
// above the drive.
TEST(MountsTest, AnUnmountedShareIsFoundHoweverTheDriveIsNamed) {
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

// The kind of a file system is statfs's, whether the disk answers statfs
// or, for one without a disk of its own (major 0, as every network
// client's), the kernel's table of mounts is asked.
TEST(MountsTest, TheKindOfAFileSystemIsWhatStatfsSays) {
  testing::TempDir dir;
  int without_disk = 0;
  for (std::string path :
       {dir.path(), std::string("/"), std::string("/proc"), std::string("/sys"),
        std::string("/dev"), std::string("/dev/shm"), std::string("/run")}) {
    SCOPED_TRACE(path);
    Fd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat info;
    struct statfs kind;
    if (!fd || ::fstat(fd.get(), &info) != 0 ||
        ::fstatfs(fd.get(), &kind) != 0) {
      continue;
    }
    if (major(info.st_dev) == 0) ++without_disk;
    // Its device told, or not known (then looked up, and kept).
    for (std::uint64_t device :
         {std::uint64_t{0}, static_cast<std::uint64_t>(info.st_dev)}) {
      EXPECT_EQ(file_system_kind_of(fd.get(), device),
                static_cast<std::uint32_t>(kind.f_type));
    }
  }
  if (without_disk == 0) GTEST_SKIP() << "no file system without a disk here";
}

// A file's size is taken for its end only on a file system of this
// machine's own: on a network client's, or one not known, it may lag.
TEST(MountsTest, OnlyALocalDiskIsTakenAtItsSize) {
  struct Case {
    std::uint32_t kind;
    bool local;
  } cases[] = {{0xEF53, true},      {0x58465342, true},  {0x9123683E, true},
               {0x01021994, true},  {0x65735546, false}, {0x6969, false},
               {0xFF534D42, false}, {0x00C36400, false}, {0x01021997, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_local_disk_file_system(c.kind), c.local) << std::hex << c.kind;
    if (c.local) {
      EXPECT_FALSE(is_network_file_system(c.kind)) << std::hex << c.kind;
    }
  }
}

}  // namespace
}  // namespace keldor
