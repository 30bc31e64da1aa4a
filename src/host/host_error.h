// Host errors as the program's failures: the one place where the host's
// own error numbers (errno, Windows system error codes) become failure
// texts.
#pragma once

#include <string>

#include "console/failure.h"

namespace keldor {

// What the host was doing when an error came back; the same error means
// different things to an open and to a process start.
enum class HostOp { kOpen, kRead, kWrite, kStart };

// A host error is the host's own error number: errno on POSIX, the system
// error code on Windows.

// Returns the fault for a host error. This is the only place host errors
// become failure texts.
Fault fault_from_host_error(int error, HostOp op);

// Throws the Failure for a host error.
[[noreturn]] void fail_host_error(int error, HostOp op);

// Returns the host's own words for a host error, for the sysop's notes.
std::string host_error_text(int error);

}  // namespace keldor
