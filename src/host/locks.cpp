#include "host/locks.h"

#include <algorithm>
#include <thread>

#include "host/drive.h"

namespace keldor {

WaitClock steady_wait_clock() {
  return {[] { return std::chrono::steady_clock::now(); },
          [](std::chrono::steady_clock::duration length) {
            std::this_thread::sleep_for(length);
          }};
}

namespace host_files {

LockTry wait_for_lock(const std::function<LockTry()>& try_lock,
                      std::chrono::milliseconds patience,
                      const WaitClock& clock) {
  using Clock = std::chrono::steady_clock;
  // A lock that is free costs one try, as most are.
  LockTry result = try_lock();
  if (result != LockTry::kHeld) return result;
  const Clock::time_point give_up = clock.now() + patience;
  // Short at first, as most holders are done within milliseconds.
  std::chrono::milliseconds pause{1};
  for (;;) {
    clock.pause(std::min<Clock::duration>(pause, give_up - clock.now()));
    pause = std::min(pause * 2, std::chrono::milliseconds{20});
    result = try_lock();
    if (result != LockTry::kHeld) return result;
    if (clock.now() >= give_up) return result;
  }
}

std::string held_lock_note(const std::string& what, int fd) {
  std::string holder = lock_holder(fd);
  return "the lock on " + what + " was not had within " +
         std::to_string(kLockPatience.count() / 1000) + " s" +
         (holder.empty() ? "" : ", held by " + holder);
}

}  // namespace host_files

DirectoryLock DosFiles::lock_directory_of(std::string_view dos_path) const {
  return lock_beside(dos_path, kLockFileName, false);
}

DirectoryLock DosFiles::lock_appends_to(std::string_view dos_path) const {
  return lock_beside(dos_path, kAppendLockFileName, true);
}

}  // namespace keldor
