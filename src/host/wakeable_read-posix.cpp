#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/drive.h"
#include "host/host_error.h"
#include "host/wakeable_read.h"

namespace keldor {

WakeableRead::WakeableRead(int fd) : fd_(fd) {
  int ends[2];
  // Non-blocking: a second wake finds the pipe holding a byte already, and
  // must not wait.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wake_read_ = ends[0];
  wake_write_ = ends[1];
}

WakeableRead::~WakeableRead() {
  if (!can_wake()) return;
  ::close(wake_read_);
  ::close(wake_write_);
}

bool WakeableRead::can_wake() const { return wake_read_ >= 0; }

size_t WakeableRead::read(std::span<char> buffer) {
  if (can_wake()) {
    // A plain file is always ready; a pipe or a terminal once it has bytes,
    // or its writer has gone.
    pollfd ready[2] = {{fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    while (::poll(ready, 2, -1) < 0) {
      if (errno != EINTR) fail_host_error(errno, HostOp::kRead);
    }
    if (ready[1].revents != 0) return 0;
  }
  return read_some(fd_, buffer.data(), buffer.size());
}

void WakeableRead::wake() {
  const char byte = 0;
  // Left unread, the byte wakes every later poll too.
  [[maybe_unused]] ssize_t wrote = ::write(wake_write_, &byte, 1);
}

}  // namespace keldor
