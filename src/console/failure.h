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
  // The DOS text alone, e.g. "File not found".
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

  // Names the file the failure is about, by the DOS path the program used,
  // unless one is named already: the innermost call knows best.
  Failure& about(std::string_view dos_path);
  // Gives a short hint on the cause, unless one is given already.
  Failure& hint(std::string_view cause);
  const std::string& file() const { return file_; }

  // Returns the failure line: the text, then ": " and the file, then the
  // hint in parentheses, each when known. One line, never a host path.
  std::string line() const;

 private:
  Fault fault_;
  std::string text_;
  std::string file_;
  std::string hint_;
};

[[noreturn]] void fail(Fault fault);

// Takes one line for the sysop about something that does not stop the run
// (a screen that cannot be opened, a drive that refuses locks).
using NoteSink = std::function<void(std::string_view line)>;

}  // namespace keldor
