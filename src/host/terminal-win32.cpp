// Writing to a console, pipe or file on a Windows host. A console that the
// sysop has paused (a selection in its window) or a pipe no one reads
// takes nothing: each piece is written on a helper thread that is given up
// after a while, so the program is never held.
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "host/terminal.h"

namespace keldor {
namespace {

struct Piece {
  HANDLE handle;
  const char* bytes;
  DWORD size;
  DWORD wrote = 0;
  BOOL done = FALSE;
};

DWORD WINAPI write_piece(void* argument) {
  Piece* piece = static_cast<Piece*>(argument);
  piece->done = ::WriteFile(piece->handle, piece->bytes, piece->size,
                            &piece->wrote, nullptr);
  return 0;
}

}  // namespace

bool write_without_hanging(int fd, std::string_view bytes) {
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
  constexpr size_t kPiece = 1024;
  while (!bytes.empty()) {
    Piece* piece =
        new Piece{handle, bytes.data(),
                  static_cast<DWORD>(std::min(bytes.size(), kPiece))};
    if (disk) {
      write_piece(piece);
    } else {
      HANDLE thread =
          ::CreateThread(nullptr, 0, write_piece, piece, 0, nullptr);
      if (thread == nullptr) {
        delete piece;
        return false;
      }
      if (::WaitForSingleObject(thread, kWriteWaitMilliseconds) !=
          WAIT_OBJECT_0) {
        // The thread may stay blocked in its write: its piece is left to it.
        ::CancelSynchronousIo(thread);
        ::CloseHandle(thread);
        return false;
      }
      ::CloseHandle(thread);
    }
    bool written = piece->done && piece->wrote > 0;
    DWORD wrote = piece->wrote;
    delete piece;
    if (!written) return false;
    bytes.remove_prefix(wrote);
  }
  return true;
}

}  // namespace keldor
