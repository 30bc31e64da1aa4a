// The mount table and file-system kinds as a POSIX host shows them:
// /proc/self/mountinfo, /etc/fstab and statfs.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "host/drive.h"
#include "host/environment.h"
#include "host/host_error.h"
#include "host/host_files.h"
#include "host/mounts.h"

namespace keldor {

const std::string& mount_table() {
  static const std::string mounts =
      host_files::read_small_file("/proc/self/mountinfo");
  return mounts;
}

std::optional<std::string> lockless_file_system_here(const std::string& path) {
  // The kinds of file system lockless_file_system may name are all network
  // clients'; for any other the mount table could tell nothing, and reading
  // it costs a run more than all its own work on a host of many mounts.
  std::optional<std::uint32_t> kind = file_system_kind(path);
  if (!kind || !is_network_file_system(*kind)) return std::nullopt;
  return lockless_file_system(path, mount_table());
}

std::optional<std::string> lockless_file_system_of(const HeldDirectory& dir) {
  if (!on_network_drive(dir)) return std::nullopt;
  return lockless_file_system(dir.host, mount_table());
}

int size_from_server(int at, const std::string& path, std::int64_t& size) {
  struct statx asked {};
  const int flags = AT_STATX_FORCE_SYNC | (path.empty() ? AT_EMPTY_PATH : 0);
  if (::statx(at, path.c_str(), flags, STATX_SIZE, &asked) != 0) return errno;
  if ((asked.stx_mask & STATX_SIZE) == 0) return EOPNOTSUPP;
  size = static_cast<std::int64_t>(asked.stx_size);
  return 0;
}

std::optional<std::string> server_end_unknown_here(const std::string& path) {
  std::optional<std::uint32_t> kind = file_system_kind(path);
  if (!kind || !is_network_file_system(*kind)) return std::nullopt;
  std::int64_t size = 0;
  if (int error_number = size_from_server(AT_FDCWD, path, size)) {
    return host_error_text(error_number);
  }
  return std::nullopt;
}

std::optional<std::string> unmounted_mount_point(const std::string& path) {
  return unmounted_mount_point(path, host_files::read_small_file("/etc/fstab"),
                               mount_table, canonical_path);
}

namespace {

// The kinds of file system found so far, by device: the directories and
// files of one drive mostly lie on one file system, and on a network drive
// each statfs is a round trip to the server.
std::vector<std::pair<std::uint64_t, std::uint32_t>>& known_kinds() {
  static std::vector<std::pair<std::uint64_t, std::uint32_t>> known;
  return known;
}

const std::uint32_t* known_kind(std::uint64_t device) {
  for (const auto& [known, kind] : known_kinds()) {
    if (known == device) return &kind;
  }
  return nullptr;
}

std::uint32_t remember_kind(std::uint64_t device, const struct statfs& info) {
  known_kinds().emplace_back(device, static_cast<std::uint32_t>(info.f_type));
  return known_kinds().back().second;
}

}  // namespace

std::optional<std::uint32_t> file_system_kind(const std::string& path) {
  struct stat where;
  if (::stat(path.c_str(), &where) != 0) return std::nullopt;
  const auto device = static_cast<std::uint64_t>(where.st_dev);
  if (const std::uint32_t* kind = known_kind(device)) return *kind;
  struct statfs info;
  if (::statfs(path.c_str(), &info) != 0) return std::nullopt;
  return remember_kind(device, info);
}

namespace {

// The kernel's statmount (Linux 6.8), which older C libraries do not name;
// the same number on every architecture built here.
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || \
    defined(__arm__)
constexpr long kStatmountCall = 457;
#else
constexpr long kStatmountCall = -1;
#endif
constexpr unsigned kStatxMountIdUnique = 0x4000;
constexpr std::uint64_t kStatmountSuperBlock = 0x1;

struct MountIdRequest {
  std::uint32_t size;
  std::uint32_t spare;
  std::uint64_t mount_id;
  std::uint64_t wanted;
};

// The head of the kernel's struct statmount, as far as the super block's
// magic number.
struct MountStatus {
  std::uint32_t size;
  std::uint32_t spare;
  std::uint64_t mask;
  std::uint32_t device_major;
  std::uint32_t device_minor;
  std::uint64_t magic;
  std::uint64_t rest[128];
};

// Returns the magic number of the super block of the mount `mount_id`
// (statx's unique mount ID), which is statfs's f_type, asked of the
// kernel's own table of mounts: nothing goes to a network client's server,
// where statfs is a round trip. Nothing on a kernel without statmount.
std::optional<std::uint32_t> kind_of_mount(std::uint64_t mount_id) {
  if (kStatmountCall < 0) return std::nullopt;
  MountIdRequest request{sizeof request, 0, mount_id, kStatmountSuperBlock};
  MountStatus status{};
  if (::syscall(kStatmountCall, &request, &status, sizeof status, 0) != 0 ||
      (status.mask & kStatmountSuperBlock) == 0) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(status.magic);
}

}  // namespace

std::optional<std::uint32_t> file_system_kind_of(int fd, std::uint64_t device) {
  if (device != 0) {
    if (const std::uint32_t* kind = known_kind(device)) return *kind;
  }
  // A device number of its own is a disk of this machine's, whose statfs
  // costs nothing; a network client's file system, like every other
  // without a disk, has one of major 0, and its mount is asked instead.
  // The device, when not known, and the mount are this machine's own
  // knowledge, which no client asks its server for.
  struct statx asked {};
  const bool looked = (device == 0 || major(static_cast<dev_t>(device)) == 0) &&
                      ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC,
                              kStatxMountIdUnique, &asked) == 0;
  if (looked && device == 0) {
    device = makedev(asked.stx_dev_major, asked.stx_dev_minor);
    if (const std::uint32_t* kind = known_kind(device)) return *kind;
  }
  std::optional<std::uint32_t> kind;
  if (looked && major(static_cast<dev_t>(device)) == 0 &&
      (asked.stx_mask & kStatxMountIdUnique) != 0) {
    kind = kind_of_mount(asked.stx_mnt_id);
  }
  if (!kind) {
    struct statfs info;
    if (::fstatfs(fd, &info) != 0) return std::nullopt;
    kind = static_cast<std::uint32_t>(info.f_type);
  }
  if (device != 0) known_kinds().emplace_back(device, *kind);
  return kind;
}

bool on_network_drive(const HeldDirectory& dir) {
  const std::optional<std::uint32_t> kind =
      file_system_kind_of(dir.fd.get(), dir.device);
  return kind && is_network_file_system(*kind);
}

bool is_fuse_file_system(std::uint32_t kind) { return kind == 0x65735546; }

bool is_local_disk_file_system(std::uint32_t kind) {
  constexpr std::uint32_t kExt = 0xEF53;
  constexpr std::uint32_t kXfs = 0x58465342;
  constexpr std::uint32_t kBtrfs = 0x9123683E;
  constexpr std::uint32_t kTmpfs = 0x01021994;
  return kind == kExt || kind == kXfs || kind == kBtrfs || kind == kTmpfs;
}

bool is_network_file_system(std::uint32_t kind) {
  constexpr std::uint32_t kNfs = 0x6969;
  constexpr std::uint32_t kCifs = 0xFF534D42;
  constexpr std::uint32_t kSmb2 = 0xFE534D42;
  constexpr std::uint32_t kSmb = 0x517B;
  return is_fuse_file_system(kind) || kind == kNfs || kind == kCifs ||
         kind == kSmb2 || kind == kSmb;
}

}  // namespace keldor
