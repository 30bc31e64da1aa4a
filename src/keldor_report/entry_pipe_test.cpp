#include "keldor_report/entry_pipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "host/host_error.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::TestDrive;

// Numbered eight-byte names, one after another.
std::string numbered_names(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    char name[12];  // room for any int, as the compiler asks
    std::snprintf(name, sizeof name, "%08d", i);
    bytes += name;
  }
  return bytes;
}

// A log on a drive, open for reading as keldor-report opens one.
class LogFile {
 public:
  explicit LogFile(const std::string& bytes) {
    testing::write_file(drive_ / "TARVINE.LOG", bytes);
    fd_ = drive_.files().open_for_reading("C:\\TARVINE.LOG");
  }
  ~LogFile() { close_file(fd_); }
  int fd() const { return fd_; }

 private:
  TestDrive drive_;
  int fd_;
};

// Puts one record per eight bytes of each piece, as a reader finds them
// where they lie, the last of each piece with a ratio text of its own, as
// a record cut across two reads has; returns the ratios put.
std::vector<std::string> put_names(EntryPipe& pipe) {
  std::vector<std::string> ratios;
  for (std::string_view read; !(read = pipe.next_piece()).empty();) {
    std::vector<LogEntry> entries;
    for (size_t at = 0; at + 8 <= read.size(); at += 8) {
      LogEntry& entry = entries.emplace_back();
      entry.name = read.substr(at, 8);
      entry.ratio_shown = "1:1";
      ratios.push_back("1:1");
    }
    std::string ratio = "1:" + std::to_string(ratios.size());
    entries.back().ratio_shown = ratio;
    ratios.back() = ratio;
    pipe.put(entries);
    // Written over as soon as it is put: the pipe kept a copy.
    ratio.assign(ratio.size(), 'x');
  }
  return ratios;
}

// Takes the names and ratios of the records, slowly now and then, so that
// the pipe reads on into other buffers meanwhile.
struct Taken {
  std::vector<std::string> names;
  std::vector<std::string> ratios;
  size_t batches = 0;

  EntryPipe::Take take() {
    return [this](std::span<const LogEntry> entries) {
      if (++batches % 2 == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      for (const LogEntry& entry : entries) {
        names.emplace_back(entry.name);
        ratios.emplace_back(entry.ratio_shown);
      }
    };
  }
};

// The records arrive in order and whole: those found where they lie in a
// piece, though the pipe goes on reading into other buffers while a slow
// taker counts them, and those whose texts lay elsewhere, though those
// bytes are written over as soon as each is put; more pieces than the
// pipe has buffers. The same in the caller's thread alone, as where
// threads cannot start.
TEST(EntryPipeTest, RecordsArriveInOrderWithTheirTexts) {
  const std::string bytes = numbered_names(200000);
  for (bool side_by_side : {true, false}) {
    SCOPED_TRACE(side_by_side);
    LogFile log(bytes);
    Taken taken;
    EntryPipe pipe(log.fd(), taken.take(), side_by_side);
    std::vector<std::string> ratios = put_names(pipe);
    pipe.finish();
    ASSERT_EQ(taken.names.size(), 200000u);
    for (size_t i = 0; i < taken.names.size(); ++i) {
      ASSERT_EQ(taken.names[i], bytes.substr(8 * i, 8));
    }
    EXPECT_EQ(taken.ratios, ratios);
    EXPECT_GT(taken.batches, 4u);
  }
}

// Each piece comes with its marks, as the reader would find them in it: a
// NUL in the first piece, a Ctrl-Z in the last, none in those between.
TEST(EntryPipeTest, EachPieceComesWithItsMarks) {
  std::string bytes = numbered_names(100000);
  bytes[5] = '\0';
  bytes[bytes.size() - 100] = '\x1a';
  for (bool side_by_side : {true, false}) {
    SCOPED_TRACE(side_by_side);
    LogFile log(bytes);
    EntryPipe pipe(
        log.fd(), [](std::span<const LogEntry>) {}, side_by_side);
    size_t pieces = 0;
    size_t marked = 0;
    for (std::string_view piece; !(piece = pipe.next_piece()).empty();) {
      const PieceMarks expected = marks_of(piece);
      EXPECT_EQ(pipe.piece_marks().end, expected.end);
      EXPECT_EQ(pipe.piece_marks().nuls, expected.nuls);
      ++pieces;
      if (expected.nuls || expected.end != std::string_view::npos) ++marked;
    }
    pipe.finish();
    EXPECT_GT(pieces, 2u);
    EXPECT_EQ(marked, 2u);
  }
}

TEST(EntryPipeTest, WhatTheReadFailsWithReachesTheCaller) {
  for (bool side_by_side : {true, false}) {
    SCOPED_TRACE(side_by_side);
    TestDrive drive;
    testing::write_file(drive / "TARVINE.LOG", "");
    // Open for writing only: every read fails.
    int fd = drive.files().open_for_writing("C:\\TARVINE.LOG");
    EntryPipe pipe(
        fd, [](std::span<const LogEntry>) {}, side_by_side);
    EXPECT_THROW(pipe.next_piece(), Failure);
    close_file(fd);
  }
}

TEST(EntryPipeTest, WhatTheTakerThrowsReachesTheCaller) {
  const std::string bytes = numbered_names(200000);
  auto fails = [](std::span<const LogEntry>) {
    throw std::runtime_error("out of memory");
  };
  LogEntry entry;
  entry.name = "ANN";
  {
    LogFile log(bytes);
    EntryPipe pipe(log.fd(), fails);
    // More pieces than there are buffers: reading stops, and nothing waits
    // for a taker that has stopped.
    while (!pipe.next_piece().empty()) pipe.put(std::span(&entry, 1));
    EXPECT_THROW(pipe.finish(), std::runtime_error);
  }
  // In the caller's thread, at the next piece.
  LogFile log(bytes);
  EntryPipe here(log.fd(), fails, false);
  here.next_piece();
  here.put(std::span(&entry, 1));
  EXPECT_THROW(here.next_piece(), std::runtime_error);
}

// Leaving part way, by the destructor alone: what was taken by then is the
// records put first, each once, in order.
TEST(EntryPipeTest, LeavingWithoutFinishing) {
  std::vector<long> taken;
  {
    LogFile log(numbered_names(200000));
    EntryPipe pipe(log.fd(), [&](std::span<const LogEntry> entries) {
      for (const LogEntry& entry : entries) taken.push_back(entry.day);
    });
    LogEntry entry;
    for (entry.day = 0; entry.day < 3; ++entry.day) {
      pipe.next_piece();
      pipe.put(std::span(&entry, 1));
    }
  }
  ASSERT_LE(taken.size(), 3u);
  for (size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], long(i));
}

}  // namespace
}  // namespace keldor
