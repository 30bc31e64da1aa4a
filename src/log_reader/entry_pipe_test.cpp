#include "log_reader/entry_pipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace keldor {
namespace {

// The records arrive in order and whole: those read where they lie in a
// buffer, though the reader goes on to read into another while a slow
// taker counts them, and those whose texts lay elsewhere, though those
// bytes are written over as soon as each is put.
TEST(EntryPipeTest, RecordsArriveInOrderWithTheirTexts) {
  std::vector<std::string> names;
  std::vector<std::string> ratios;
  size_t batches = 0;
  {
    EntryPipe pipe([&](std::span<const LogEntry> entries) {
      if (++batches % 2 == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      for (const LogEntry& entry : entries) {
        names.emplace_back(entry.name);
        ratios.emplace_back(entry.ratio_shown);
        EXPECT_EQ(entry.location, "RENO");
      }
    });
    for (int round = 0; round < 40; ++round) {
      std::span<char> buffer = pipe.buffer();
      std::vector<LogEntry> entries(100);
      for (int i = 0; i < 100; ++i) {
        std::snprintf(buffer.data() + 8 * i, 9, "%08d", round * 100 + i);
        entries[i].name = std::string_view(buffer.data() + 8 * i, 8);
        entries[i].location = "RENO";
        entries[i].ratio_shown = "1:1";
      }
      // One record cut across two reads: its texts are the reader's.
      std::string ratio = "1:" + std::to_string(round);
      entries[99].ratio_shown = ratio;
      pipe.put(entries);
      ratio.assign(ratio.size(), 'x');
      pipe.send();
    }
    pipe.finish();
  }
  ASSERT_EQ(names.size(), 4000u);
  for (int i = 0; i < 4000; ++i) {
    char expected[9];
    std::snprintf(expected, sizeof expected, "%08d", i);
    ASSERT_EQ(names[i], expected);
    ASSERT_EQ(ratios[i], i % 100 == 99 ? "1:" + std::to_string(i / 100)
                                       : std::string("1:1"));
  }
  EXPECT_EQ(batches, 40u);
}

TEST(EntryPipeTest, WhatTheTakerThrowsReachesFinish) {
  EntryPipe pipe([](std::span<const LogEntry>) {
    throw std::runtime_error("out of memory");
  });
  LogEntry entry;
  entry.name = "ANN";
  // More buffers than there are: the reader must not wait for a taker
  // that has stopped.
  for (int i = 0; i < 20; ++i) {
    pipe.buffer();
    pipe.put(std::span(&entry, 1));
    pipe.send();
  }
  EXPECT_THROW(pipe.finish(), std::runtime_error);
}

// A reading that fails part way leaves by the destructor alone: what was
// taken by then is the records put first, each once, in order.
TEST(EntryPipeTest, LeavingWithoutFinishing) {
  std::vector<long> taken;
  {
    EntryPipe pipe([&](std::span<const LogEntry> entries) {
      for (const LogEntry& entry : entries) taken.push_back(entry.line);
    });
    LogEntry entry;
    for (entry.line = 0; entry.line < 10000; ++entry.line) {
      if (entry.line % 100 == 0) pipe.buffer();
      pipe.put(std::span(&entry, 1));
      if (entry.line % 100 == 99) pipe.send();
    }
  }
  ASSERT_LE(taken.size(), 10000u);
  for (size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], long(i));
}

}  // namespace
}  // namespace keldor
