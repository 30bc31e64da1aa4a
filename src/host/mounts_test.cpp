#include "host/mounts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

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

// Lines of the real clients, copied verbatim from this machine's
// /proc/self/mountinfo (Linux 7.3.0; Debian 12's mfsmount 3.0.117,
// glusterfs 10.3, sshfs 3.7.3, smbnetfs 0.6.3, bindfs 1.14.7, ceph-fuse
// 16.2.15). The kernel writes every field with octal escapes: a blank in a
// mount point or a source as "\040", MooseFS's "mfs#" source as "mfs\043".
// sshfs mounted with allow_root shows allow_other; smbnetfs, and sshfs
// without either, are reached by no user but the one who mounted them,
// whatever modes they show (smbnetfs shows 0777 throughout).
constexpr std::string_view kRealMounts =
    R"(32 2 254:0 / / rw,relatime - ext4 /dev/vda rw,discard,no_prefetch_block_bitmaps,resv_strict,resuid=65534,resgid=65534
67 32 0:46 / /tmp/mounts-mfs/m1 rw,nosuid,nodev,relatime - fuse mfs\04310.77.0.2:9421 rw,user_id=0,group_id=0,allow_other
68 32 0:47 / /tmp/mounts-mfs/m2 rw,nosuid,nodev,relatime - fuse mfs\04310.77.0.2:9421 rw,user_id=0,group_id=0,allow_other
69 32 0:48 / /tmp/mounts-mfs/m3 rw,nosuid,nodev,relatime - fuse mfs\04310.77.0.2:9421 rw,user_id=0,group_id=0,allow_other
70 32 0:49 / /tmp/mounts-cap/bbs\040drive rw,nosuid,nodev,relatime - fuse.bindfs bindfs rw,user_id=0,group_id=0,default_permissions,allow_other
78 32 0:50 / /tmp/mounts-cap/bindall rw,nosuid,nodev,relatime - fuse.bindfs bindfs rw,user_id=0,group_id=0,default_permissions,allow_other
79 32 0:51 / /tmp/mounts-cap/gl/machine1 rw,relatime - fuse.glusterfs vm:keldor-11292 rw,user_id=0,group_id=0,default_permissions,allow_other,max_read=131072
80 32 0:52 / /tmp/mounts-cap/sshfs rw,nosuid,nodev,relatime - fuse.sshfs root@127.0.0.1:/tmp/mounts-cap/sshfs-share rw,user_id=0,group_id=0
81 32 0:53 / /tmp/mounts-cap/sshfs2 rw,nosuid,nodev,relatime - fuse.sshfs root@127.0.0.1:/tmp/mounts-cap/bbs\040share rw,user_id=0,group_id=0,allow_other
82 32 0:54 / /tmp/mounts-cap/smbnetfs rw,nosuid,nodev,relatime - fuse.smbnetfs smbnetfs rw,user_id=0,group_id=0
83 32 0:55 / /tmp/mounts-cap/sshfs3 rw,nosuid,nodev,relatime - fuse.sshfs root@127.0.0.1:/tmp/mounts-cap/sshfs-share rw,user_id=0,group_id=0,allow_other
81 32 0:50 / /var/tmp/mounts-ceph/c1 rw,nosuid,nodev,relatime - fuse.ceph-fuse ceph-fuse rw,user_id=0,group_id=0,allow_other
)";

TEST(MountsTest, RealClientsAreReadAsTheKernelWritesThem) {
  const std::string mountinfo(kRealMounts);
  struct Case {
    const char* path;
    const char* point;
    const char* type;
    const char* source;
    const char* option;  // one of its options
    bool others_reach;
    std::optional<std::string> lockless;
    FuseClient client;
  } cases[] = {
      {"/tmp/mounts-mfs/m1/c/tools/tarvine.log", "/tmp/mounts-mfs/m1", "fuse",
       "mfs#10.77.0.2:9421", "allow_other", true, std::nullopt,
       FuseClient::kOther},
      {"/tmp/mounts-mfs/m3", "/tmp/mounts-mfs/m3", "fuse", "mfs#10.77.0.2:9421",
       "nosuid", true, std::nullopt, FuseClient::kOther},
      {"/tmp/mounts-cap/bbs drive/c", "/tmp/mounts-cap/bbs drive",
       "fuse.bindfs", "bindfs", "default_permissions", true, std::nullopt,
       FuseClient::kOther},
      {"/tmp/mounts-cap/gl/machine1/c/trash", "/tmp/mounts-cap/gl/machine1",
       "fuse.glusterfs", "vm:keldor-11292", "max_read=131072", true,
       std::nullopt, FuseClient::kGlusterFs},
      {"/tmp/mounts-cap/sshfs/c", "/tmp/mounts-cap/sshfs", "fuse.sshfs",
       "root@127.0.0.1:/tmp/mounts-cap/sshfs-share", "user_id=0", false,
       "fuse.sshfs", FuseClient::kOther},
      {"/tmp/mounts-cap/sshfs2/c", "/tmp/mounts-cap/sshfs2", "fuse.sshfs",
       "root@127.0.0.1:/tmp/mounts-cap/bbs share", "allow_other", true,
       "fuse.sshfs", FuseClient::kOther},
      {"/tmp/mounts-cap/sshfs3/c", "/tmp/mounts-cap/sshfs3", "fuse.sshfs",
       "root@127.0.0.1:/tmp/mounts-cap/sshfs-share", "allow_other", true,
       "fuse.sshfs", FuseClient::kOther},
      {"/tmp/mounts-cap/smbnetfs/localhost/bbs/c", "/tmp/mounts-cap/smbnetfs",
       "fuse.smbnetfs", "smbnetfs", "group_id=0", false, "fuse.smbnetfs",
       FuseClient::kOther},
      {"/var/tmp/mounts-ceph/c1/c", "/var/tmp/mounts-ceph/c1", "fuse.ceph-fuse",
       "ceph-fuse", "allow_other", true, std::nullopt, FuseClient::kOther},
      // Only a whole name of the path is a mount point's.
      {"/tmp/mounts-cap/bbs drivex/c", "/", "ext4", "/dev/vda", "discard", true,
       std::nullopt, FuseClient::kOther},
  };
  for (const Case& c : cases) {
    const MountEntry mount = mount_holding(c.path, mountinfo);
    EXPECT_EQ(mount.point, c.point) << c.path;
    EXPECT_EQ(mount.type, c.type) << c.path;
    EXPECT_EQ(mount.source, c.source) << c.path;
    EXPECT_TRUE(mount.has(c.option)) << c.path << " " << c.option;
    EXPECT_FALSE(mount.has("allow_root")) << c.path;
    EXPECT_EQ(others_may_reach(c.path, mountinfo), c.others_reach) << c.path;
    EXPECT_EQ(lockless_file_system(c.path, mountinfo), c.lockless) << c.path;
    EXPECT_EQ(fuse_client(c.path, mountinfo), c.client) << c.path;
  }
  EXPECT_EQ(mount_holding("/srv", "").point, "");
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
