#include <io.h>
#include <windows.h>

#include <algorithm>

#include "host/drive.h"
#include "host/wakeable_read.h"

namespace keldor {

WakeableRead::WakeableRead(int fd)
    : fd_(fd), event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

WakeableRead::~WakeableRead() {
  if (event_ != nullptr) ::CloseHandle(event_);
}

bool WakeableRead::can_wake() const { return event_ != nullptr; }

size_t WakeableRead::read(std::span<char> buffer) {
  size_t wanted = buffer.size();
  if (can_wake()) {
    HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
    switch (::GetFileType(file)) {
      case FILE_TYPE_PIPE:
        // An anonymous pipe cannot be waited on: it is looked at until it
        // holds bytes, its writer has gone (the read then says so), or the
        // wake-up comes.
        for (;;) {
          DWORD available = 0;
          if (!::PeekNamedPipe(file, nullptr, 0, nullptr, &available,
                               nullptr)) {
            break;
          }
          if (available > 0) {
            wanted = std::min<size_t>(wanted, available);
            break;
          }
          if (::WaitForSingleObject(event_, 10) == WAIT_OBJECT_0) return 0;
        }
        break;
      case FILE_TYPE_CHAR: {
        // A console's input is signalled when it has some; a device that
        // cannot be waited on (NUL) is read at once.
        HANDLE both[2] = {event_, file};
        if (::WaitForMultipleObjects(2, both, FALSE, INFINITE) ==
            WAIT_OBJECT_0) {
          return 0;
        }
        break;
      }
      default:
        if (::WaitForSingleObject(event_, 0) == WAIT_OBJECT_0) return 0;
    }
  }
  return read_some(fd_, buffer.data(), wanted);
}

void WakeableRead::wake() { ::SetEvent(event_); }

}  // namespace keldor
