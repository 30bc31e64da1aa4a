// Appending on a POSIX host: pread and pwrite at the end found under the
// directory's append lock, or, where the server must put each append at
// its own end (GlusterFS), writes in O_APPEND mode.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "host/appendit.h"
#include "host/host_error.h"
#include "host/host_files.h"
#include "host/mounts.h"

namespace keldor {
namespace {

constexpr char kCtrlZ = 0x1A;

// How often the target is opened afresh before the append gives up: each
// round means another node removed or replaced it meanwhile, which happens
// once or twice, never for ever.
constexpr int kOpenRounds = 64;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes `size` bytes at `offset`; returns 0 or the errno that stopped it.
int write_all_at(int fd, const char* bytes, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t wrote = ::pwrite(fd, bytes + done, size - done,
                             offset + static_cast<off_t>(done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    if (wrote == 0) return ENOSPC;
    done += static_cast<size_t>(wrote);
  }
  return 0;
}

// Returns where the data of a file whose cached size is `cached` ends
// (SEEK_HOLE), which some clients ask the server (GlusterFS's among them),
// or `cached` when that is further. The search starts in the last byte
// this machine knows of, so a hole further back, in a sparse file, never
// counts as the end.
off_t data_end(int fd, off_t cached) {
  off_t hole = ::lseek(fd, cached > 0 ? cached - 1 : 0, SEEK_HOLE);
  return hole > cached ? hole : cached;
}

// Returns the name that leads to what is open at `fd` itself, whatever is
// put at its path meanwhile.
std::string descriptor_link(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Returns the path of the file open at `fd`, as the host names it; "" when
// it cannot tell.
std::string path_of_open(int fd) {
  char path[PATH_MAX];
  const ssize_t length =
      ::readlink(descriptor_link(fd).c_str(), path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
}

// True for the file system of `kind` of what is open at `fd`, when its
// client's server must put each append at its own end: GlusterFS's, told
// by the mount that holds `path`, or, for "", the file's own path. The
// mount table is asked only for a FUSE drive.
bool appends_at_server_end(std::optional<std::uint32_t> kind, int fd,
                           const std::string& path) {
  return kind && is_fuse_file_system(*kind) &&
         fuse_client(path.empty() ? path_of_open(fd) : path, mount_table()) ==
             FuseClient::kGlusterFs;
}

// Returns where a file's bytes end, as this machine's client tells of its
// own accord. Every network client's answer may be its cache's (MooseFS's
// answers SEEK_HOLE from the kernel's cached size, up to a second old),
// whatever the client is called; there the server is asked next, which
// tells what SEEK_HOLE would, so that look waits until the server cannot
// be asked. On a disk of this machine's own the size fstat told is the end,
// and nothing more is asked. `path` is the file's own, on the mount that
// holds it, or "".
ClientEnd client_end(int fd, const struct stat& info, const std::string& path) {
  const std::optional<std::uint32_t> kind =
      file_system_kind_of(fd, static_cast<std::uint64_t>(info.st_dev));
  const bool network = kind && is_network_file_system(*kind);
  const bool sized = network || (kind && is_local_disk_file_system(*kind));
  return {sized ? info.st_size : data_end(fd, info.st_size), network,
          network && appends_at_server_end(kind, fd, path)};
}

// True when appends to a file in `dir` are to be written in O_APPEND mode,
// as its client tells of the directory: the target is opened so at once,
// since on a network drive a second open is another round trip.
bool appends_at_server_end_in(const DosFiles& files, const HeldDirectory& dir) {
  if (const auto& ask_client = files.lock_calls().client_end) {
    return ask_client(dir.fd.get()).append_at_server_end;
  }
  return appends_at_server_end(file_system_kind_of(dir.fd.get(), dir.device),
                               dir.fd.get(), dir.host);
}

// Looks at the open target: its kind, links and identity, and its size as
// this machine's client has it. On a network drive, as the client has them
// cached: the server is asked below, and a look that asked for the size or
// the times would go to the server as well, since each append makes the
// client forget them. Returns false with errno set when it cannot look.
bool look_at_target(int fd, bool network, struct stat& info) {
  return network ? host_files::identity_of(fd, info) : ::fstat(fd, &info) == 0;
}

// Returns the file open at `fd` opened once more, for writing, in O_APPEND
// mode or not; -1 with errno set when it cannot be.
int reopen_for_writing(int fd, bool append) {
  return ::open(descriptor_link(fd).c_str(),
                O_WRONLY | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : 0));
}

// Returns where a file's bytes end, as the file system itself has it: on a
// drive shared by several machines this machine's cached view can be the
// end before another machine's append. A client whose answer may be its
// cache's is made to ask the server for the size (statx with
// AT_STATX_FORCE_SYNC), and the larger is the end; when the server cannot
// be asked, the note says so, and the append goes where the client says.
ClientEnd end_of_data(const DosFiles& files, int fd, const struct stat& info,
                      const std::string& path, std::string_view target) {
  const auto& ask_client = files.lock_calls().client_end;
  ClientEnd said = ask_client ? ask_client(fd) : client_end(fd, info, path);
  if (!said.from_cache) return said;
  const auto& ask_server = files.lock_calls().server_size;
  std::int64_t fresh = 0;
  if (int error_number = ask_server ? ask_server(fd, fresh)
                                    : size_from_server(fd, "", fresh)) {
    files.note(server_end_unknown_note(target, host_error_text(error_number)));
    if (!ask_client) said.end = data_end(fd, static_cast<off_t>(said.end));
  } else if (fresh > said.end) {
    said.end = fresh;
  }
  return said;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Returns the target opened with `flags` (kOpenFlags, in O_APPEND mode or
// not), created when missing (`created` says so), without waiting: a
// device or FIFO there never holds the append. A symbolic link is followed
// only when this user or root owns it, as for every file the program reads:
// anyone who may write the directory could otherwise point the append at a
// file only this user may write. Fails "Path not found" for a symbolic link
// to nothing.
constexpr int kOpenFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

int open_target(int dir, const std::string& name, int flags, bool& created,
                bool missing) {
  int fd =
      host_files::open_or_create_at(dir, name, flags, 0666, created, missing);
  if (fd >= 0) return fd;
  const int error_number = errno;
  struct stat link;
  const char* path = name.c_str();
  if (error_number == EACCES &&
      ::fstatat(dir, path, &link, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(link.st_mode) && link.st_uid != ::geteuid() && link.st_uid != 0) {
    throw Failure(Fault::kPathFileAccessError)
        .hint("a symbolic link of another user's");
  }
  if (error_number != EEXIST) fail_host_error(error_number, HostOp::kOpen);
  // There, yet not there to open: a link whose file is gone (a log kept on
  // a drive that is not mounted), or a name that never settled.
  struct stat target;
  if (::fstatat(dir, path, &link, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(link.st_mode) && ::fstatat(dir, path, &target, 0) != 0) {
    throw Failure(Fault::kPathNotFound)
        .hint("a symbolic link to a file that does not exist");
  }
  fail(Fault::kDeviceIoError);
}

// Appends what is open at `in`, `source` its identity as its open saw it,
// to `target`, which `place` locates as written.
void append_named(const DosFiles& files, int in, const struct stat& source,
                  DosFiles::Place place, std::string_view target,
                  bool network) {
  if (place.name.empty()) fail(Fault::kPathFileAccessError);
  const int dir = place.dir->fd.get();
  const bool appending = appends_at_server_end_in(files, *place.dir);
  const int flags = kOpenFlags | (appending ? O_APPEND : 0);
  // Opened first by the name as written, which it mostly has; another case
  // of it is looked for only when that is not there, before one is made.
  // Any other failure is open_target's to say.
  int opened = host_files::open_trusting_links_at(dir, place.name, flags);
  // Nothing by either name: the first open is the create.
  bool missing = false;
  if (opened < 0 && errno == ENOENT) {
    std::optional<std::string> other =
        find_listed_entry_in(*place.dir, place.name);
    if (other && *other != place.name) {
      place.host = host_files::join(host_files::parent(place.host), *other);
      place.name = std::move(*other);
    }
    missing = !other;
  }
  const std::string& target_path = place.host;
  // A file found with no name left, closed, whose name is waited for once
  // an append, until it leads elsewhere: a round more means that another
  // node removed the target meanwhile.
  std::optional<struct stat> unnamed;
  bool lag_waited = false;
  for (int round = 0; round < kOpenRounds; ++round) {
    if (unnamed && !std::exchange(lag_waited, true)) {
      host_files::await_another_file(dir, place.name, *unnamed);
    }
    bool created = false;
    Descriptor out(opened >= 0 ? std::exchange(opened, -1)
                               : open_target(dir, place.name, flags, created,
                                             std::exchange(missing, false)));
    struct stat info;
    if (!look_at_target(out.get(), network, info)) {
      fail_host_error(errno, HostOp::kRead);
    }
    if (!S_ISREG(info.st_mode)) fail(Fault::kPathFileAccessError);
    // Appending a file to itself would never end, and ruin it.
    if (same_file(info, source)) {
      throw Failure(Fault::kPathFileAccessError)
          .hint("it is the file being appended");
    }
    // The end is found under the lock, so it is the end every locked writer
    // sees. A link may lead onto another file system, whose own mount tells
    // its client: the file's own path is read where it lies elsewhere, or
    // where the directory's device is not known.
    const bool beside = place.dir->device != 0 &&
                        info.st_dev == static_cast<dev_t>(place.dir->device);
    const ClientEnd client =
        end_of_data(files, out.get(), info, beside ? target_path : "", target);
    // On a network drive this machine's view of the target can be stale,
    // and what is appended to a file no name leads to is lost. Another
    // machine's node may have removed it while this machine's cached name
    // still leads to it: its links are looked at again now that the server
    // was asked for its end. Or another machine was making it just when
    // this machine looked the name up: GlusterFS's server then either
    // counts the new file's links less its own handle link, not made yet
    // (no link at all), or takes this machine's look for the file's first,
    // gives the file this machine's identity and fails the other machine's
    // create, which removes the name again. A file the server shows with no
    // link is closed, and the name is opened afresh once it leads to
    // another file or none. Asking the server itself costs two round trips,
    // so only an empty target, as a failed making leaves it, or one shown
    // here with no link is asked about.
    if (network && ::fstat(out.get(), &info) != 0) {
      fail_host_error(errno, HostOp::kRead);
    }
    nlink_t links = info.st_nlink;
    if (network && (links == 0 || client.end == 0)) {
      links = host_files::links_on_server(out.get());
      if (links == 0) {
        unnamed = info;
        continue;
      }
    }
    // A second name may be a hard link someone else made to a file only
    // this user may write.
    if (links > 1) {
      throw Failure(Fault::kPathFileAccessError)
          .hint("a file of more than one name");
    }
    const off_t end = static_cast<off_t>(client.end);
    char last = 0;
    const bool marked =
        end > 0 && ::pread(out.get(), &last, 1, end - 1) == 1 && last == kCtrlZ;
    // On GlusterFS, a file without the mark is appended to in O_APPEND mode:
    // the server puts each write at the end as it has it, however stale
    // this machine's view of the end (GlusterFS lost appends to pwrite at
    // the end found under the lock). Elsewhere, and over a mark, the bytes
    // are written at the end found: in O_APPEND mode a client puts them at
    // the end of its own view, which on MooseFS lags the server's. The
    // target was opened in the mode its directory's client tells; it is
    // opened once more, through its descriptor, only where the file tells
    // otherwise (a link onto another file system, a mark to write over):
    // smbnetfs fails such an open.
    const bool at_server_end = client.append_at_server_end && !marked;
    Descriptor reopened(at_server_end != appending
                            ? reopen_for_writing(out.get(), at_server_end)
                            : -1);
    if (at_server_end != appending && reopened.get() < 0) {
      fail_host_error(errno, HostOp::kOpen);
    }
    const int writer = reopened.get() >= 0 ? reopened.get() : out.get();
    // A failed append leaves the target as it was: cut back to its end with
    // its mark, or, when this append made it and no other node has appended
    // to it since, gone again. Bytes the server put at its own end are left,
    // since where they went is the server's to say.
    auto restore_and_fail = [&](int error_number, HostOp op) {
      struct stat now;
      if (!at_server_end) {
        if (created && end == 0 &&
            ::fstatat(dir, place.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) ==
                0 &&
            same_file(now, info)) {
          ::unlinkat(dir, place.name.c_str(), 0);
        } else if (::ftruncate(writer, end) == 0 && marked) {
          write_all_at(writer, &kCtrlZ, 1, end - 1);
        }
      }
      fail_host_error(error_number, op);
    };
    off_t at = marked ? end - 1 : end;
    // Not on the stack: a frame of 64 KiB puts every call made under it on
    // pages of stack that nothing else touches, each a page fault.
    static char chunk[65536];
    for (;;) {
      ssize_t got = ::read(in, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) restore_and_fail(errno, HostOp::kRead);
      if (got == 0) return;
      const size_t size = static_cast<size_t>(got);
      if (int error_number = at_server_end
                                 ? write_fully(writer, {chunk, size})
                                 : write_all_at(writer, chunk, size, at)) {
        restore_and_fail(error_number, HostOp::kWrite);
      }
      at += got;
    }
  }
  fail(Fault::kDeviceIoError);
}

}  // namespace

void append_file(const DosFiles& files, std::string_view source,
                 std::string_view target) {
  struct stat identity;
  Descriptor in(files.open_for_reading(source, &identity));
  try {
    DosFiles::Place place = files.locate(target, Resolve::kAsWritten);
    const bool network = on_network_drive(*place.dir);
    // Taken before the target is opened, so the open sees it as the last
    // append left it.
    DirectoryLock appends = lock_for_append(files, target);
    append_named(files, in.get(), identity, std::move(place), target, network);
  } catch (Failure& failure) {
    throw failure.about(target);
  }
}

}  // namespace keldor
