// Writing to a terminal, pipe or file on a POSIX host: poll for room, then
// write, so a reader that takes nothing never holds the program.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/terminal.h"

namespace keldor {

bool write_without_hanging(int fd, std::string_view bytes) {
  // Small pieces, each after the reader has shown room, so no single write
  // can block for long on a terminal that stopped taking output.
  constexpr size_t kPiece = 1024;
  while (!bytes.empty()) {
    pollfd ready{fd, POLLOUT, 0};
    int count = ::poll(&ready, 1, kWriteWaitMilliseconds);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      return false;
    }
    ssize_t wrote = ::write(fd, bytes.data(), std::min(bytes.size(), kPiece));
    if (wrote < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return true;
}

}  // namespace keldor
