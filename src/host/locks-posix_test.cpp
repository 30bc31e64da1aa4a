#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "host/locks.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::TempDir;
using testing::write_file;

// Another account that may write the log, holding a read lock on it, makes
// it grow while a node waits: the wait still ends once its patience has
// passed on its own clock, as if nothing had changed. The clock is the
// test's, so the wait takes no time, and growth that goes on for an hour
// of it cannot pass for a short wait.
TEST(LocksTest, AWaitEndsAtItsBoundHoweverTheLockedFileGrows) {
  using Clock = std::chrono::steady_clock;
  TempDir dir;
  const std::string log = dir / "tarvine.log";
  write_file(log, "old\r\n");
  const int holder = ::open(log.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  struct flock whole = {};
  whole.l_type = F_RDLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &whole), 0);
  const Clock::time_point start{};
  Clock::time_point now = start;
  int grown = 0;
  const WaitClock clock{[&] { return now; },
                        [&](Clock::duration length) {
                          now += length;
                          // A byte past the end before every try, for an hour.
                          if (now - start < std::chrono::hours(1) &&
                              ::write(holder, "x", 1) == 1) {
                            ++grown;
                          }
                        }};
  const int waiter = ::open(log.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(waiter, 0);
  const int answer = host_lock_calls(kLockPatience, clock).lock_file(waiter);
  const Clock::duration waited = now - start;
  ::close(waiter);
  ::close(holder);
  EXPECT_EQ(answer, kLockHeldTooLong);
  EXPECT_GT(grown, 0);
  // The whole patience, and no more than the last pause past it.
  EXPECT_GE(waited, kLockPatience);
  EXPECT_LE(waited, kLockPatience + std::chrono::milliseconds(20))
      << std::chrono::duration_cast<std::chrono::seconds>(waited).count()
      << " s";
}

}  // namespace
}  // namespace keldor
