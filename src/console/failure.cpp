/*
 * Turns fault codes into the texts the sysop reads and puts together the single line a Failure
 * shows. fail() throws, a catcher or caller can add a file and a hint through about() and hint(),
 * and line() joins whatever is known by then.
 */
#include "console/failure.h"

namespace keldor {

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
  // Reached only by a value that is none of the enumerators, since each case above returns. With
  // no default label, a compiler can still warn when a new fault has no case.
  return "Device I/O error";
}

Failure& Failure::about(std::string_view dos_path) {
  // An empty dos_path leaves the name open for a later call.
  if (file_.empty()) file_ = dos_path;
  return *this;
}

Failure& Failure::hint(std::string_view cause) {
  if (hint_.empty()) hint_ = cause;
  return *this;
}

std::string Failure::line() const {
  // Works on a copy, so text() stays bare.
  std::string line = text_;
  if (!file_.empty()) line += ": " + file_;
  if (!hint_.empty()) line += " (" + hint_ + ")";
  return line;
}

void fail(Fault fault) { throw Failure(fault); }

}  // namespace keldor
