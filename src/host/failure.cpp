/*
 * Turns faults and errno values into the texts shown to the sysop and into thrown Failures. An
 * errno goes through fault_from_errno to a Fault, whose fault_text becomes the Failure's text. On
 * the way up, about and hint can add a file and a cause, and line joins the three.
 */
#include "host/failure.h"

#include <cerrno>

namespace keldor {

// The views point at string literals and so stay valid for the whole run. The switch has no
// default, which lets the compiler warn when a new Fault gets no text.
std::string_view fault_text(Fault fault) {
  switch (fault) {
    case Fault::kFileNotFound:
      return "File not found";
    case Fault::kPathNotFound:
      return "Path not found";
    case Fault::kPathFileAccessError:
      return "Path/File access error";
    case Fault::kPermissionDenied:
      return "Permission denied";
    case Fault::kBadFileName:
      return "Bad file name";
    case Fault::kTooManyFiles:
      return "Too many files";
    case Fault::kDiskFull:
      return "Disk full";
    case Fault::kDiskNotReady:
      return "Disk not ready";
    case Fault::kDiskMediaError:
      return "Disk-media error";
    case Fault::kDeviceIoError:
      return "Device I/O error";
    case Fault::kInputPastEnd:
      return "Input past end of file";
    case Fault::kOutOfMemory:
      return "Out of memory";
    case Fault::kIllegalFunctionCall:
      return "Illegal function call";
    case Fault::kDivisionByZero:
      return "Division by zero";
    case Fault::kOverflow:
      return "Overflow";
    case Fault::kStringTooLong:
      return "String too long";
  }
  // Reached only by a value that is none of the enumerators.
  return "Device I/O error";
}

// The first name given stays, so code nearest the failure can name the file and outer callers
// cannot replace it.
Failure& Failure::about(std::string_view dos_path) {
  if (file_.empty()) file_ = dos_path;
  return *this;
}

Failure& Failure::hint(std::string_view cause) {
  if (hint_.empty()) hint_ = cause;
  return *this;
}

std::string Failure::line() const {
  std::string line = text_;
  if (!file_.empty()) line += ": " + file_;
  if (!hint_.empty()) line += " (" + hint_ + ")";
  return line;
}

void fail(Fault fault) { throw Failure(fault); }

// Only kStart changes the answer: ENOENT is "File not found" for an open but "Illegal function
// call" for a start.
Fault fault_from_errno(int error_number, HostOp op) {
  if (op == HostOp::kStart) {
    // A command interpreter that cannot be started is either short of
    // memory or processes, or not startable at all.
    switch (error_number) {
      case ENOMEM:
      case EAGAIN:
      case E2BIG:
        return Fault::kOutOfMemory;
      default:
        return Fault::kIllegalFunctionCall;
    }
  }
  switch (error_number) {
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
    // EAGAIN has this same value on Linux, so adding it as another case would not compile there.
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

void fail_errno(int error_number, HostOp op) {
  throw Failure(fault_from_errno(error_number, op));
}

}  // namespace keldor
