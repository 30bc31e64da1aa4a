// Locks that keep a board's nodes apart: what a lock is taken on, how long
// a run waits for one, and who holds one another run waits for.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace keldor {

namespace host_files {
enum class LockTry;
}  // namespace host_files

// The file beside a directory's scratch files whose lock stands for the
// directory. It holds no bytes and is left in place: removing it would let
// a waiting node lock a file no one else sees.
inline constexpr const char* kLockFileName = ".keldor.lock";

// The file beside an append's target whose lock every append to a file of
// that directory takes. Not the target itself: anyone who may read a file
// can take a lock on it that keeps a writer's lock out.
inline constexpr const char* kAppendLockFileName = ".keldor-append.lock";

// Waits for an exclusive lock on an open descriptor; returns 0,
// kLockHeldTooLong, or the host error of a refusal.
using LockCall = std::function<int(int fd)>;

// A lock call's answer when the lock was not had within the patience: no
// host error has this value.
inline constexpr int kLockHeldTooLong = -1;

// How long a run waits for a lock, at most. A run holds it for
// milliseconds, and a slow network drive's for a few seconds, so a queue of
// nodes is through long before; the bound is hard, so nothing anyone does
// to the files meanwhile makes a run wait longer.
inline constexpr std::chrono::milliseconds kLockPatience{10000};

// Where a file's client says its bytes end, whether that may be its own
// cache's answer rather than the server's (any network client's may), and
// whether the server must put each append at its own end (GlusterFS's).
struct ClientEnd {
  std::int64_t end = 0;
  bool from_cache = false;
  bool append_at_server_end = false;
};

// How the host takes locks, and what its file system's client says of where
// a shared file ends. Replaceable, so tests can give a drive that refuses
// locks, or a network client whose view of a file lags the server's.
struct LockCalls {
  LockCall lock_file;  // on a file open for reading and writing
  // Where an open file's bytes end, as this machine's client tells without
  // being made to ask the server, and whether that answer is its cache's;
  // empty for the host's own.
  std::function<ClientEnd(int fd)> client_end;
  // The size of an open file as its server has it: 0 with `size` set, or
  // the host error when the server cannot be asked; empty for the host's
  // own (size_from_server).
  std::function<int(int fd, std::int64_t& size)> server_size;
  // Tries `attempt` again and again, as lock_file waits for its lock,
  // within the same hard bound: for what else a host makes a run wait on (on
  // Windows, another program's byte-range lock on a file, or its sharing
  // mode). Empty: one try.
  std::function<host_files::LockTry(
      const std::function<host_files::LockTry()>& attempt)>
      wait;
};

// The clock a lock wait reads and pauses on. Replaceable, so a test can
// drive a wait through hours of its own time without waiting.
struct WaitClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::steady_clock::duration)> pause;
};

// Returns the host's steady clock, and a pause that sleeps.
WaitClock steady_wait_clock();

// Returns the host's own: an fcntl write lock on the whole file (held by
// the open file, so it works across NFS clients), which gives up
// (kLockHeldTooLong) when it is not had within `patience` on `clock`.
LockCalls host_lock_calls(std::chrono::milliseconds patience = kLockPatience,
                          WaitClock clock = steady_wait_clock());

// Returns who holds a lock on an open file, as far as the host tells:
// "process 1234 (keldor) of user 1001", or "" when it cannot.
std::string lock_holder(int fd);

// An exclusive advisory lock on a directory's lock file, held until
// destroyed; or no lock, when the drive refuses locks, when it was not had
// in time (given_up), or when its lock file could not be opened, made or
// replaced (refusal says why).
class DirectoryLock {
 public:
  explicit DirectoryLock(int file_fd, bool given_up = false,
                         std::string refusal = "")
      : file_fd_(file_fd), given_up_(given_up), refusal_(std::move(refusal)) {}
  DirectoryLock(DirectoryLock&& other) noexcept
      : file_fd_(other.file_fd_),
        given_up_(other.given_up_),
        refusal_(std::move(other.refusal_)) {
    other.file_fd_ = -1;
  }
  DirectoryLock& operator=(DirectoryLock&&) = delete;
  ~DirectoryLock();
  bool held() const { return file_fd_ >= 0; }
  // True when another holder kept the lock past the patience.
  bool given_up() const { return given_up_; }
  // Why the lock file could not be had ("" when it could, or when the
  // drive refuses locks): its path and the host's reason.
  const std::string& refusal() const { return refusal_; }

 private:
  int file_fd_;
  bool given_up_;
  std::string refusal_;
};

}  // namespace keldor

namespace keldor::host_files {

// What one try at a lock found.
enum class LockTry { kHad, kHeld, kRefused };

// Waits for a lock by trying it again and again (`try_lock`), for at most
// `patience` on `clock` from the first try, whatever happens meanwhile:
// nothing anyone does to the files restarts it. Returns kHad, kHeld when it
// gave up, or kRefused when a try failed otherwise.
LockTry wait_for_lock(const std::function<LockTry()>& try_lock,
                      std::chrono::milliseconds patience,
                      const WaitClock& clock);

// Returns the start of the note for a lock given up on: "the lock on WHAT
// was not had within 10 s", and ", held by HOLDER" when lock_holder knows.
std::string held_lock_note(const std::string& what, int fd);

}  // namespace keldor::host_files
