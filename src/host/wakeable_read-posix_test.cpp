#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "host/wakeable_read.h"

namespace keldor {
namespace {

// A read from a pipe waits for bytes, ends when the writer goes, and is
// woken from another thread while it waits; once woken, reads end for good.
TEST(WakeableReadTest, ReadsUntilTheWriterGoesOrItIsWoken) {
  char buffer[16];
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    WakeableRead input(ends[0]);
    ASSERT_TRUE(input.can_wake());
    ASSERT_EQ(::write(ends[1], "ANN", 3), 3);
    EXPECT_EQ(input.read(buffer), 3u);
    EXPECT_EQ(std::string_view(buffer, 3), "ANN");
    std::future<size_t> waiting =
        std::async(std::launch::async, [&] { return input.read(buffer); });
    // Most likely waiting by then; woken either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    input.wake();
    EXPECT_EQ(waiting.get(), 0u);
    ASSERT_EQ(::write(ends[1], "BOB", 3), 3);
    EXPECT_EQ(input.read(buffer), 0u);
    input.wake();  // a second wake does not wait
  }
  {
    WakeableRead input(ends[0]);
    EXPECT_EQ(input.read(buffer), 3u);
    ::close(ends[1]);
    EXPECT_EQ(input.read(buffer), 0u);
  }
  ::close(ends[0]);
}

}  // namespace
}  // namespace keldor
