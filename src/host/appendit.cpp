#include "host/appendit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/failure.h"

namespace keldor {
namespace {

constexpr char kCtrlZ = 0x1A;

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

// Returns the target opened for reading and writing, created when missing
// (`created` says so), or -1 with errno set.
int open_target(const std::string& path, bool& created) {
  for (;;) {
    created = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                0666);
    if (fd >= 0) {
      created = true;
      return fd;
    }
    if (errno != EEXIST) return fd;  // else another node made it just now
  }
}

}  // namespace

void append_file(const DosFiles& files, std::string_view source,
                 std::string_view target) {
  Descriptor in(files.open_for_reading(source));
  std::string target_path = files.resolve(target, Resolve::kCreate);
  for (;;) {
    bool created = false;
    Descriptor out(open_target(target_path, created));
    if (out.get() < 0) fail_errno(errno, HostOp::kOpen);
    // On a drive that refuses locks the append goes ahead unlocked, as the
    // original APPENDIT always did: a lock never costs the record.
    files.lock_calls().lock_file(out.get());
    struct stat info;
    if (::fstat(out.get(), &info) != 0) fail_errno(errno, HostOp::kRead);
    // A target another node created and removed again after its append
    // failed, while this one waited for the lock: open the new one.
    if (info.st_nlink == 0) continue;
    // The end is found under the lock, so it is the end every locked writer
    // sees. Writing at that offset (rather than in O_APPEND mode) is what
    // lets the end-of-file mark be written over in place.
    const off_t end = info.st_size;
    char last = 0;
    const bool marked =
        end > 0 && ::pread(out.get(), &last, 1, end - 1) == 1 && last == kCtrlZ;
    // A failed append leaves the target as it was: cut back to its end with
    // its mark, or, when this append made it, gone again.
    auto restore_and_fail = [&](int error_number, HostOp op) {
      if (created) {
        ::unlink(target_path.c_str());
      } else if (::ftruncate(out.get(), end) == 0 && marked) {
        write_all_at(out.get(), &kCtrlZ, 1, end - 1);
      }
      fail_errno(error_number, op);
    };
    off_t at = marked ? end - 1 : end;
    char chunk[65536];
    for (;;) {
      ssize_t got = ::read(in.get(), chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) restore_and_fail(errno, HostOp::kRead);
      if (got == 0) return;
      if (int error_number =
              write_all_at(out.get(), chunk, static_cast<size_t>(got), at)) {
        restore_and_fail(error_number, HostOp::kWrite);
      }
      at += got;
    }
  }
}

}  // namespace keldor
