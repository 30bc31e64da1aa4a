// Locks on Windows: LockFileEx on the lock file, which SMB shares between
// machines.
#include <io.h>
#include <windows.h>

#include <utility>

#include "host/locks.h"

namespace keldor {
namespace {

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

std::string lock_holder(int) {
  // Windows does not say who holds a byte-range lock.
  return "";
}

LockCalls host_lock_calls(std::chrono::milliseconds patience, WaitClock clock) {
  LockCalls calls;
  calls.wait = [patience,
                clock](const std::function<host_files::LockTry()>& attempt) {
    return host_files::wait_for_lock(attempt, patience, clock);
  };
  calls.lock_file = [patience, clock = std::move(clock)](int fd) {
    HANDLE handle = handle_of(fd);
    DWORD error = 0;
    auto try_lock = [&] {
      OVERLAPPED whole = {};
      // The whole file, however it grows.
      if (::LockFileEx(handle,
                       LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                       MAXDWORD, MAXDWORD, &whole)) {
        return host_files::LockTry::kHad;
      }
      error = ::GetLastError();
      return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING
                 ? host_files::LockTry::kHeld
                 : host_files::LockTry::kRefused;
    };
    switch (host_files::wait_for_lock(try_lock, patience, clock)) {
      case host_files::LockTry::kHad:
        return 0;
      case host_files::LockTry::kHeld:
        return kLockHeldTooLong;
      default:
        return static_cast<int>(error);
    }
  };
  return calls;
}

DirectoryLock::~DirectoryLock() {
  if (file_fd_ >= 0) ::_close(file_fd_);
}

}  // namespace keldor
