// Reading an open file on one thread while another may end the wait: a
// read from a pipe whose writer stays, or from a terminal, may never end
// of itself. One implementation per platform.
#pragma once

#include <cstddef>
#include <span>

namespace keldor {

class WakeableRead {
 public:
  // Reads from `fd`, which stays the caller's and open while this lives.
  // When no way to wake a read can be made (no descriptor or handle left),
  // reads still work, and can_wake() is false.
  explicit WakeableRead(int fd);
  ~WakeableRead();
  WakeableRead(const WakeableRead&) = delete;
  WakeableRead& operator=(const WakeableRead&) = delete;

  bool can_wake() const;
  // Reads up to the buffer's size, waiting until some bytes are there;
  // returns how many, 0 at the file's end or once woken. Fails with the
  // read's text.
  size_t read(std::span<char> buffer);
  // Makes the read under way, and every later one, return 0. From any
  // thread; never waits.
  void wake();

 private:
  int fd_;
  // The wake-up: a pipe of our own that a byte is written to (POSIX), or
  // an event (Windows). Each platform leaves the other's unused.
  [[maybe_unused]] int wake_read_ = -1;
  [[maybe_unused]] int wake_write_ = -1;
  [[maybe_unused]] void* event_ = nullptr;
};

}  // namespace keldor
