#include "log_reader/entry_pipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>

#include "host/host_error.h"

namespace keldor {
namespace {

// A log of numbered eight-byte names, read a few bytes at a time.
struct Source {
  std::string bytes;
  size_t at = 0;
  size_t piece = 0;

  size_t read(std::span<char> buffer) {
    size_t size = std::min({piece, buffer.size(), bytes.size() - at});
    std::memcpy(buffer.data(), bytes.data() + at, size);
    at += size;
    return size;
  }
};

Source numbered_names(int count, size_t piece) {
  Source source;
  source.piece = piece;
  for (int i = 0; i < count; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "%08d", i);
    source.bytes += name;
  }
  return source;
}

// The records arrive in order and whole: those found where they lie in a
// piece, though the pipe goes on reading into other buffers while a slow
// taker counts them, and those whose texts lay elsewhere, though those
// bytes are written over as soon as each is put.
// The same in the caller's thread alone, as where threads cannot start.
TEST(EntryPipeTest, RecordsArriveInOrderWithTheirTexts) {
  for (auto [side_by_side, piece] :
       {std::pair{true, size_t{40}}, std::pair{true, size_t{8000}},
        std::pair{true, size_t{1} << 20}, std::pair{false, size_t{40}},
        std::pair{false, size_t{1} << 20}}) {
    SCOPED_TRACE(testing::Message() << side_by_side << " " << piece);
    Source source = numbered_names(20000, piece);
    std::vector<std::string> names;
    std::vector<std::string> ratios;
    size_t batches = 0;
    EntryPipe pipe(
        [&](std::span<char> buffer) { return source.read(buffer); },
        [&](std::span<const LogEntry> entries) {
          if (++batches % 50 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          for (const LogEntry& entry : entries) {
            names.emplace_back(entry.name);
            ratios.emplace_back(entry.ratio_shown);
          }
        },
        side_by_side);
    std::vector<std::string> expected_ratios;
    for (std::string_view read; !(read = pipe.next_piece()).empty();) {
      std::vector<LogEntry> entries;
      for (size_t at = 0; at + 8 <= read.size(); at += 8) {
        LogEntry& entry = entries.emplace_back();
        entry.name = read.substr(at, 8);
        entry.ratio_shown = "1:1";
        expected_ratios.push_back("1:1");
      }
      // A record cut across two reads: its texts are the reader's.
      std::string ratio = "1:" + std::to_string(expected_ratios.size());
      entries.back().ratio_shown = ratio;
      expected_ratios.back() = ratio;
      pipe.put(entries);
      ratio.assign(ratio.size(), 'x');
    }
    pipe.finish();
    ASSERT_EQ(names.size(), 20000u);
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(names[i], source.bytes.substr(8 * i, 8));
    }
    EXPECT_EQ(ratios, expected_ratios);
  }
}

TEST(EntryPipeTest, WhatTheReaderThrowsReachesTheCaller) {
  for (bool side_by_side : {true, false}) {
    int reads = 0;
    EntryPipe pipe(
        [&](std::span<char>) -> size_t {
          if (++reads == 3) fail_host_error(5, HostOp::kRead);
          return 100;
        },
        [](std::span<const LogEntry>) {}, side_by_side);
    int pieces = 0;
    EXPECT_THROW(
        {
          while (!pipe.next_piece().empty()) ++pieces;
        },
        Failure);
    EXPECT_EQ(pieces, 2);
  }
}

TEST(EntryPipeTest, WhatTheTakerThrowsReachesTheCaller) {
  Source source = numbered_names(100000, 800);
  EntryPipe pipe([&](std::span<char> buffer) { return source.read(buffer); },
                 [](std::span<const LogEntry>) {
                   throw std::runtime_error("out of memory");
                 });
  LogEntry entry;
  entry.name = "ANN";
  // More pieces than there are buffers: reading stops, and nothing waits
  // for a taker that has stopped.
  while (!pipe.next_piece().empty()) pipe.put(std::span(&entry, 1));
  EXPECT_THROW(pipe.finish(), std::runtime_error);
  // In the caller's thread, at the next piece.
  source.at = 0;
  EntryPipe here([&](std::span<char> buffer) { return source.read(buffer); },
                 [](std::span<const LogEntry>) {
                   throw std::runtime_error("out of memory");
                 },
                 false);
  here.next_piece();
  here.put(std::span(&entry, 1));
  EXPECT_THROW(here.next_piece(), std::runtime_error);
}

// Leaving part way, by the destructor alone: what was taken by then is the
// records put first, each once, in order; and a read that has not ended
// (a pipe whose writer is still there) does not hold the caller up.
TEST(EntryPipeTest, LeavingWithoutFinishing) {
  std::vector<long> taken;
  {
    Source source = numbered_names(100000, 800);
    EntryPipe pipe([&](std::span<char> buffer) { return source.read(buffer); },
                   [&](std::span<const LogEntry> entries) {
                     for (const LogEntry& entry : entries) {
                       taken.push_back(entry.line);
                     }
                   });
    LogEntry entry;
    for (entry.line = 0; entry.line < 50; ++entry.line) {
      pipe.next_piece();
      pipe.put(std::span(&entry, 1));
    }
  }
  ASSERT_LE(taken.size(), 50u);
  for (size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], long(i));

  // A read under way ends only once the pipe is gone; then the test waits
  // for it to return, so that nothing is left running.
  auto started = std::make_shared<std::promise<void>>();
  auto gone = std::make_shared<std::promise<void>>();
  auto returned = std::make_shared<std::promise<void>>();
  std::future<void> read_returned = returned->get_future();
  {
    EntryPipe pipe(
        [started, gone, returned](std::span<char>) -> size_t {
          started->set_value();
          gone->get_future().wait();
          returned->set_value();
          return 0;
        },
        [](std::span<const LogEntry>) {});
    started->get_future().wait();
  }
  gone->set_value();
  read_returned.wait();
}

}  // namespace
}  // namespace keldor
