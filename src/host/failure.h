// The one way a run stops early: a Failure carries the exact text the sysop
// sees and is caught once, where the run ends.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace keldor {

enum class Fault {
  kFileNotFound,
  kPathNotFound,
  kPathFileAccessError,
  kPermissionDenied,
  kBadFileName,
  kTooManyFiles,
  kDiskFull,
  kDiskNotReady,
  kDiskMediaError,
  kDeviceIoError,
  kInputPastEnd,
  kOutOfMemory,
  kIllegalFunctionCall,
  kDivisionByZero,
  kOverflow,
  kStringTooLong,
};

// Returns the text shown for a fault, e.g. "File not found".
std::string_view fault_text(Fault fault);

class Failure : public std::exception {
 public:
  explicit Failure(Fault fault) : fault_(fault), text_(fault_text(fault)) {}
  Fault fault() const { return fault_; }
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Fault fault_;
  std::string text_;
};

[[noreturn]] void fail(Fault fault);

// Takes one line for the sysop about something that does not stop the run
// (a screen that cannot be opened, a drive that refuses locks).
using NoteSink = std::function<void(std::string_view line)>;

// What the host was doing when an errno came back; the same errno means
// different things to an open and to a process start.
enum class HostOp { kOpen, kRead, kWrite, kStart };

// Returns the fault for a host errno. This is the only place host errors
// become failure texts.
Fault fault_from_errno(int error_number, HostOp op);

// Throws the Failure for a host errno.
[[noreturn]] void fail_errno(int error_number, HostOp op);

}  // namespace keldor
