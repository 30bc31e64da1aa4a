#include <gtest/gtest.h>
#include <unistd.h>

#include <semaphore>
#include <thread>

#include "keldor_report/entry_pipe.h"

namespace keldor {
namespace {

// A log from a pipe, as from standard input: written a few bytes at a
// time, each once the piece before has arrived, it arrives in as many
// pieces, and the records arrive whole and in order, side by side and in
// the caller's thread alone.
TEST(EntryPipeTest, ALogFromAPipeArrivesWhole) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += "CALLER " + std::to_string(i) + "\n";
  for (bool side_by_side : {true, false}) {
    SCOPED_TRACE(side_by_side);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::counting_semaphore<> arrived(1);
    std::thread writer([&bytes, &arrived, fd = ends[1]] {
      for (size_t at = 0; at < bytes.size(); at += 40) {
        arrived.acquire();
        std::string_view piece = std::string_view(bytes).substr(at, 40);
        if (::write(fd, piece.data(), piece.size()) < 0) break;
      }
      ::close(fd);
    });
    std::vector<std::string> lines;
    size_t pieces = 0;
    {
      EntryPipe pipe(
          ends[0],
          [&](std::span<const LogEntry> entries) {
            for (const LogEntry& entry : entries) {
              lines.emplace_back(entry.name);
            }
          },
          side_by_side);
      std::string line;
      for (std::string_view piece; !(piece = pipe.next_piece()).empty();) {
        ++pieces;
        arrived.release();
        // Every line is a record here, its text copied as one cut across
        // two pieces is.
        std::vector<LogEntry> entries;
        std::vector<std::string> texts;
        for (char c : piece) {
          if (c != '\n') {
            line.push_back(c);
            continue;
          }
          texts.push_back(std::exchange(line, ""));
        }
        for (const std::string& text : texts) {
          entries.emplace_back().name = text;
        }
        pipe.put(entries);
      }
      pipe.finish();
    }
    writer.join();
    ::close(ends[0]);
    ASSERT_EQ(lines.size(), 5000u);
    for (int i = 0; i < 5000; ++i) {
      ASSERT_EQ(lines[i], "CALLER " + std::to_string(i));
    }
    EXPECT_EQ(pieces, (bytes.size() + 39) / 40);
  }
}

// Standard input from a pipe whose writer stays: the read under way is
// woken when the pipe is left, and its thread ends with it.
TEST(EntryPipeTest, LeavingWhileAReadWaits) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "ANN\n", 4), 4);
  size_t batches = 0;
  {
    EntryPipe pipe(ends[0], [&](std::span<const LogEntry>) { ++batches; });
    EXPECT_EQ(pipe.next_piece(), "ANN\n");
    LogEntry entry;
    pipe.put(std::span(&entry, 1));
  }
  EXPECT_LE(batches, 1u);
  // Nothing reads the pipe any more: what is written now stays there.
  ASSERT_EQ(::write(ends[1], "BOB\n", 4), 4);
  char left[8];
  EXPECT_EQ(::read(ends[0], left, sizeof left), 4);
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace keldor
