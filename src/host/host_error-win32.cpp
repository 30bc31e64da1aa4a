// Host errors on Windows: system error codes, as GetLastError gives them.
#include <windows.h>

#include "host/host_error.h"

namespace keldor {

// Starts are settled first, since there every code but the three for exhausted resources means the
// interpreter cannot be started. Opens, reads and writes share the second table.
Fault fault_from_host_error(int error, HostOp op) {
  DWORD code = static_cast<DWORD>(error);
  if (op == HostOp::kStart) {
    // A command interpreter that cannot be started is either short of
    // memory or processes, or not startable at all.
    switch (code) {
      case ERROR_NOT_ENOUGH_MEMORY:
      case ERROR_OUTOFMEMORY:
      case ERROR_NO_SYSTEM_RESOURCES:
        return Fault::kOutOfMemory;
      default:
        return Fault::kIllegalFunctionCall;
    }
  }
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return Fault::kFileNotFound;
    // Windows reports a missing directory apart from a missing file, so the two get different
    // faults here.
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:
      return Fault::kPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_DIRECTORY:
    case ERROR_CANNOT_MAKE:
      return Fault::kPathFileAccessError;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_DRIVE_LOCKED:
      return Fault::kPermissionDenied;
    case ERROR_TOO_MANY_OPEN_FILES:
      return Fault::kTooManyFiles;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return Fault::kDiskFull;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_PARAMETER:
      return Fault::kBadFileName;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NO_MEDIA_IN_DRIVE:
      return Fault::kDiskNotReady;
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_SEEK:
      return Fault::kDiskMediaError;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return Fault::kOutOfMemory;
    default:
      return Fault::kDeviceIoError;
  }
}

// Asks Windows for the message of a code and trims its end, so the text can stand inside a longer
// line.
std::string host_error_text(int error) {
  char text[512] = {};
  // IGNORE_INSERTS leaves placeholders such as %1 in the text; no arguments are passed to fill
  // them.
  DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
  // System messages usually end in a full stop and CR LF: "Access is denied.\r\n" becomes "Access
  // is denied". Testing the length first keeps the index from going below zero.
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == '.')) {
    text[--length] = '\0';
  }
  // FormatMessageA returns 0 when it fails, as for a code it has no message for; the number is
  // then shown instead, such as "error 99999".
  if (length == 0) return "error " + std::to_string(error);
  return std::string(text, length);
}

}  // namespace keldor
