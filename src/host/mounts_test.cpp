#include "host/mounts.h"

#include <gtest/gtest.h>

namespace keldor {
namespace {

// A share listed in /etc/fstab but not mounted leaves an empty directory
// that must not stand in for it.
TEST(MountsTest, AnUnmountedShareIsFoundAboveTheDrive) {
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
TEST(MountsTest, AFuseMountOfOneUserIsReachedByNoOther) {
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
TEST(MountsTest, GlusterFsAndMooseFsClientsAreKnownByTheirMounts) {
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
TEST(MountsTest, FileSystemsThatShareNoLocksAreNamed) {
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
TEST(MountsTest, WindowsVolumesThatShareNoLocksAreNamed) {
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

}  // namespace
}  // namespace keldor
