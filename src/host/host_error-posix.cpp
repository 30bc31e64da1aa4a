// Host errors on POSIX: errno values.
#include <cerrno>
#include <cstring>

#include "host/host_error.h"

namespace keldor {

Fault fault_from_host_error(int error, HostOp op) {
  if (op == HostOp::kStart) {
    // A command interpreter that cannot be started is either short of
    // memory or processes, or not startable at all.
    switch (error) {
      case ENOMEM:
      case EAGAIN:
      case E2BIG:
        return Fault::kOutOfMemory;
      default:
        return Fault::kIllegalFunctionCall;
    }
  }
  switch (error) {
    case ENOENT:
      return Fault::kFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return Fault::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return Fault::kPathFileAccessError;
    case EROFS:
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
      return Fault::kPermissionDenied;
    case EMFILE:
    case ENFILE:
      return Fault::kTooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Fault::kDiskFull;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return Fault::kBadFileName;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return Fault::kDiskNotReady;
    case EBADMSG:
    case ENOTBLK:
      return Fault::kDiskMediaError;
    case ENOMEM:
      return Fault::kOutOfMemory;
    case EIO:
    default:
      return Fault::kDeviceIoError;
  }
}

std::string host_error_text(int error) { return std::strerror(error); }

}  // namespace keldor
