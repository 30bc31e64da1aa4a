#include "host/environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "host/host_error.h"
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
  // A letter set empty, or not set, is the host's default for it.
  auto lookup = map_lookup({{"HOME", "/home/sysop"}});
  for (char letter : {'E', 'Z'}) {
    std::optional<std::string> fallback = default_drive_root(letter, lookup);
    if (fallback) {
      ASSERT_NE(drives.root(letter), nullptr);
      EXPECT_EQ(*drives.root(letter), *fallback);
    } else {
      EXPECT_EQ(drives.root(letter), nullptr);
    }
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

// A share listed in /etc/fstab but not mounted leaves an empty directory
// that must not stand in for it.
TEST(EnvironmentTest, AnUnmountedShareIsFoundAboveTheDrive) {
  const std::string fstab =
      "# <file system> <mount point> <type> <options> <dump> <pass>\n"
      "UUID=1234 / ext4 errors=remount-ro 0 1\n"
      "server:/bbs /srv/bbs nfs defaults 0 0\n"
      "//nas/my\\040share /mnt/my\\040share/ cifs nobrl 0 0\n"
      "/dev/sdb1 none swap sw 0 0\n";
  const std::string root_only =
      "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n";
  const std::string with_bbs =
      root_only + "80 22 0:50 / /srv/bbs rw - nfs4 server:/bbs rw\n";
  struct Case {
    const char* path;
    const std::string* mounted;
    std::optional<std::string> point;
  } cases[] = {
      {"/srv/bbs/c", &root_only, "/srv/bbs"},
      {"/srv/bbs", &root_only, "/srv/bbs"},
      {"/srv/bbs/c/", &with_bbs, std::nullopt},
      {"/mnt/my share/c", &root_only, "/mnt/my share"},
      {"/home/sysop/.keldor/drive_c", &root_only, std::nullopt},
      {"/srv/bbsx/c", &root_only, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unmounted_mount_point(c.path, fstab, [&c] { return *c.mounted; }),
              c.point)
        << c.path;
  }
}

// A FUSE mount that only the user who mounted it may reach (no allow_other,
// no allow_root) shows what modes it likes: smbnetfs shows 0777 throughout.
TEST(EnvironmentTest, AFuseMountOfOneUserIsReachedByNoOther) {
  const std::string mountinfo =
      "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "41 22 0:42 / /srv/smb rw - fuse.smbnetfs smbnetfs rw,user_id=0\n"
      "42 22 0:43 / /srv/shared rw - fuse.sshfs h:/c rw,user_id=0,allow_other\n"
      "43 22 0:44 / /srv/rooted rw - fuse h:/c rw,user_id=7,allow_root\n";
  EXPECT_FALSE(others_may_reach("/srv/smb/c", mountinfo));
  EXPECT_TRUE(others_may_reach("/srv/shared/c", mountinfo));
  EXPECT_TRUE(others_may_reach("/srv/rooted/c", mountinfo));
  EXPECT_TRUE(others_may_reach("/tmp/c", mountinfo));
}

// The FUSE clients appendit treats apart are known by their mounts.
TEST(EnvironmentTest, GlusterFsAndMooseFsClientsAreKnownByTheirMounts) {
  const std::string mountinfo =
      "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "50 22 0:50 / /srv/mfs rw - fuse mfs#10.0.0.1:9421 rw,user_id=0\n"
      "51 22 0:51 / /srv/mfs2 rw - fuse.mfs mfsmaster rw,user_id=0\n"
      "52 22 0:52 / /srv/gluster rw - fuse.glusterfs localhost:/c rw\n";
  EXPECT_EQ(fuse_client("/srv/mfs/c/tools/tarvine.log", mountinfo),
            FuseClient::kMooseFs);
  EXPECT_EQ(fuse_client("/srv/mfs2/c", mountinfo), FuseClient::kMooseFs);
  EXPECT_EQ(fuse_client("/srv/gluster/c", mountinfo), FuseClient::kGlusterFs);
  EXPECT_EQ(fuse_client("/tmp/c", mountinfo), FuseClient::kOther);
}

// Drives shared over file systems whose locks cross no machines are named;
// a path lies on the mount with the longest point that holds it.
TEST(EnvironmentTest, FileSystemsThatShareNoLocksAreNamed) {
  const std::string mountinfo =
      "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "40 22 0:41 / /srv/ssh rw,nosuid - fuse.sshfs bbs@host:/c rw,user_id=0\n"
      "41 22 0:42 / /srv/smb rw - fuse.smbnetfs smbnetfs rw\n"
      "42 22 0:43 / /srv/cifs rw - cifs //nas/c rw,vers=3.1.1,nobrl,soft\n"
      "43 22 0:44 / /srv/cifs2 rw - cifs //nas/d rw,vers=3.1.1,soft\n"
      "44 22 0:45 / /srv/nfs rw - nfs server:/c rw,vers=3,nolock,proto=tcp\n"
      "45 22 0:46 / /srv/nfs4 rw - nfs4 server:/c rw,vers=4.2,local_lock=none\n"
      "46 22 0:47 / /srv/gluster rw - fuse.glusterfs localhost:/c rw\n"
      "47 40 254:0 /tools /srv/ssh/c/tools rw - ext4 /dev/vda rw\n";
  struct Case {
    const char* path;
    std::optional<std::string> kind;
  } cases[] = {
      {"/srv/ssh/c/trash", "fuse.sshfs"},
      {"/srv/ssh/c/tools", std::nullopt},  // a local mount inside it
      {"/srv/smb/c/trash", "fuse.smbnetfs"},
      {"/srv/cifs/trash", "cifs mounted with nobrl"},
      {"/srv/cifs2/trash", std::nullopt},
      {"/srv/nfs/trash", "nfs mounted with nolock"},
      {"/srv/nfs4/trash", std::nullopt},
      {"/srv/gluster/trash", std::nullopt},
      {"/srv/sshx/trash", std::nullopt},
      {"/home/sysop/.keldor/drive_c/trash", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lockless_file_system(c.path, mountinfo), c.kind) << c.path;
  }
}

// On Windows the volume tells: WinFsp's drives share no locks, SMB's do.
TEST(EnvironmentTest, WindowsVolumesThatShareNoLocksAreNamed) {
  struct Case {
    const char* provider;
    const char* file_system;
    std::optional<std::string> kind;
  } cases[] = {
      {"WinFsp.Np", "FUSE-SSHFS", "a drive of the WinFsp.Np network provider"},
      {"", "FUSE-rclone", "FUSE-rclone (WinFsp)"},
      {"", "FUSE", "FUSE (WinFsp)"},
      {"Microsoft Windows Network", "NTFS", std::nullopt},
      {"", "NTFS", std::nullopt},
      {"", "FUSEBLK", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lockless_windows_volume(c.provider, c.file_system), c.kind)
        << c.provider << " " << c.file_system;
  }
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
  EXPECT_EQ(notes,
            (std::vector<std::string>{"Path not found: x",
                                      "Bad command or file name", "last"}));
}

}  // namespace
}  // namespace keldor
