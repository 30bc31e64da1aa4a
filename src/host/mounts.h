// The mount table and the kinds of file system: which mount holds a path,
// what its client is, and what it is known not to share between machines.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldor {

struct HeldDirectory;

// Returns the directory among `path` and its parents that `fstab` (the
// text of /etc/fstab) names as a mount point but where `mountinfo` (the
// text of /proc/self/mountinfo, asked for only when an fstab mount point
// holds the path) shows nothing mounted: a share that is not mounted, whose
// empty mount point must not stand in for it. The path and each mount point
// are compared as `canonical` gives them: the directory they lead to,
// however named. Nothing when there is none.
std::optional<std::string> unmounted_mount_point(
    const std::string& path, std::string_view fstab,
    const std::function<std::string()>& mountinfo,
    const std::function<std::string(const std::string&)>& canonical =
        [](const std::string& path) { return path; });

// Returns this host's mount table, the text of /proc/self/mountinfo; ""
// on a host without one (Windows). Read once a process, when first asked:
// a run lasts milliseconds, and on a host of many mounts one reading costs
// more than the rest of its work. The text is kept for the process, so
// none of its callers copies it.
const std::string& mount_table();

// unmounted_mount_point from this host's own /etc/fstab and mount table;
// nothing on a host without them.
std::optional<std::string> unmounted_mount_point(const std::string& path);

// Returns what is known to carry no locks between machines about the file
// system `path` lies on, as `mountinfo` (the text of /proc/self/mountinfo)
// shows it: "fuse.sshfs", "cifs mounted with nobrl", "nfs mounted with
// nolock"; nothing for any other. FUSE clients of remote stores (sshfs,
// smbnetfs, rclone and the like) grant locks on each machine alone, and
// nothing tells a program so.
std::optional<std::string> lockless_file_system(const std::string& path,
                                                std::string_view mountinfo);

// Returns what is known to carry no locks between machines about a Windows
// volume, from its network provider ("" for a local volume) and the name
// of its file system: "FUSE-SSHFS (WinFsp)", "a drive of the WinFsp.Np
// network provider"; nothing for any other. WinFsp grants every lock in the
// kernel of the machine that asks and forwards none to the store behind it
// (SSHFS-Win, rclone), so such a drive shares none.
std::optional<std::string> lockless_windows_volume(
    std::string_view provider, std::string_view file_system);

// lockless_file_system for this host: on POSIX from the mount table, read
// only for a file system whose kind leaves the answer open (FUSE, NFS,
// CIFS), and at most once a process; from the volume that holds `path` on
// Windows, asked only of a drive that is not a local disk.
std::optional<std::string> lockless_file_system_here(const std::string& path);

// lockless_file_system_here for a drive's directory held open: on POSIX
// its kind asked of its descriptor, once a device.
std::optional<std::string> lockless_file_system_of(const HeldDirectory& dir);

// One line of /proc/self/mountinfo, "ID PARENT DEV ROOT POINT OPTIONS
// [TAGS...] - TYPE SOURCE SUPER", each field as the kernel meant it (its
// octal escapes undone): the mount point, the type ("fuse.glusterfs"), the
// source ("mfs#10.0.0.1:9421") and the options, the mount's and then the
// super block's.
struct MountEntry {
  std::string point;
  std::string type;
  std::string source;
  std::vector<std::string> options;
  // True when `option` ("allow_other", "local_lock=all") is one of them.
  bool has(std::string_view option) const;
};

// Returns the mount whose point is the longest that holds `path` (an
// absolute path without links), as `mountinfo` (the text of
// /proc/self/mountinfo) shows it; all fields empty when none does.
MountEntry mount_holding(const std::string& path, std::string_view mountinfo);

// The FUSE clients whose ways appendit must know: GlusterFS's, whose server
// must put each append at its own end.
enum class FuseClient { kOther, kGlusterFs };

// Returns the client of the mount that holds `path`, as `mountinfo` (the
// text of /proc/self/mountinfo) shows it.
FuseClient fuse_client(const std::string& path, std::string_view mountinfo);

// Returns the note for a directory or file (`what`, as the run names it)
// on a network drive whose client cannot be made to ask its server where a
// file ends (`why`): "WHAT is on a network drive whose server cannot be
// asked where a file ends (WHY): an append from another machine may be
// written over".
std::string server_end_unknown_note(std::string_view what,
                                    std::string_view why);

// POSIX hosts: asks the server of the file system that holds `path`
// (relative to the directory open at `at`; "" for the file open at `at`
// itself) for the file's size, past every cache of this machine (statx
// with AT_STATX_FORCE_SYNC). Returns 0 with `size` set, or the host error:
// EOPNOTSUPP when the size does not come back.
int size_from_server(int at, const std::string& path, std::int64_t& size);

// Returns why the client of the network drive that holds `path` cannot be
// made to ask its server where a file ends (statx with AT_STATX_FORCE_SYNC
// fails there), as a host error's text; nothing on a local drive, on one
// whose client can, and on Windows, whose SMB client asks the server.
std::optional<std::string> server_end_unknown_here(const std::string& path);

// True unless the mount that holds `path`, as `mountinfo` (the text of
// /proc/self/mountinfo) shows it, is a FUSE file system mounted without
// allow_other or allow_root, which no user but the one who mounted it may
// reach, whatever modes it shows (smbnetfs shows every directory 0777).
bool others_may_reach(const std::string& path, std::string_view mountinfo);

// POSIX hosts: true for the kind of file system (statfs's f_type) of a
// network client: FUSE, NFS, CIFS and SMB.
bool is_network_file_system(std::uint32_t kind);

// POSIX hosts: returns the kind of file system (statfs's f_type) that holds
// `path`, or nothing when it cannot be told. Asked once a process for each
// device: on a network drive each asking is a round trip to the server.
std::optional<std::uint32_t> file_system_kind(const std::string& path);

// POSIX hosts: file_system_kind of what is open at `fd`, on `device` (its
// st_dev; 0 when not known, and then looked up). Where the kernel has
// statmount, a file system without a disk of its own, as every network
// client's, is told by its mount, with no round trip to a server.
std::optional<std::uint32_t> file_system_kind_of(int fd, std::uint64_t device);

// POSIX hosts: true when a drive's directory held open lies on a network
// client's file system (file_system_kind_of its descriptor).
bool on_network_drive(const HeldDirectory& dir);

// POSIX hosts: true for FUSE's kind of file system (statfs's f_type).
bool is_fuse_file_system(std::uint32_t kind);

// POSIX hosts: true for the kind of file system (statfs's f_type) of a disk
// of this machine's own, or its memory (ext2 to ext4, XFS, Btrfs, tmpfs),
// where a file's size as fstat tells it is where its bytes end.
bool is_local_disk_file_system(std::uint32_t kind);

}  // namespace keldor
