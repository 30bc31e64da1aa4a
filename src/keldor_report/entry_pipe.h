// Reading a log, finding its records and counting them, side by side: a
// thread of the pipe's reads the log a piece at a time into buffers of
// the pipe's, the caller finds the records in one piece, and another
// thread of the pipe's counts those of the piece before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/wakeable_read.h"
#include "keldor_report/transfer_log.h"

namespace keldor {

class EntryPipe {
 public:
  using Take = std::function<void(std::span<const LogEntry>)>;

  // Starts reading the open log `fd` (the caller's, open while the pipe
  // lives), and the thread that hands the records put to `take` a batch at
  // a time, in the order put, their texts good until `take` returns, and
  // without their line numbers. Where threads cannot be started (a limit
  // on processes) or a read cannot be woken (no descriptor left), or
  // `side_by_side` is false, reads and hands on in the caller's thread
  // instead, at next_piece and finish.
  EntryPipe(int fd, Take take, bool side_by_side = true);
  // Stops both threads and waits for them: a read under way that may never
  // end of itself (a pipe whose writer stays) is woken. No thread of the
  // pipe's outlives it.
  ~EntryPipe();
  EntryPipe(const EntryPipe&) = delete;
  EntryPipe& operator=(const EntryPipe&) = delete;

  // Hands on the records of the piece before, and returns the next piece
  // of the log; empty at the log's end, or once `take` has failed. Fails
  // with the read's text; without the threads, what `take` threw too, since
  // it is called here.
  std::string_view next_piece();
  // Returns the marks_of the piece next_piece returned last, found where
  // it was read.
  const PieceMarks& piece_marks() const { return filling_.marks; }
  // Keeps records for the batch of the current piece: their texts as they
  // are where they lie in the piece, copied where they lie anywhere else.
  void put(std::span<const LogEntry> entries);
  // Hands on what is left and waits until every record is taken; throws
  // what `take` threw (and has not thrown at next_piece).
  void finish();

 private:
  // A record as it is handed from thread to thread: in a third of a
  // LogEntry's bytes, since each cache line written on one thread is a
  // miss there while the other reads it. A text lies at its place in the
  // buffer, or that many bytes past the piece's end in `copies`; none is
  // longer than a record's line.
  struct Handed {
    std::uint32_t name_at = 0;
    std::uint32_t location_at = 0;
    std::uint32_t ratio_at = 0;
    float ratio_value = 0;
    std::uint16_t name_size = 0;
    std::uint16_t location_size = 0;
    std::uint16_t ratio_size = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    bool had_uploads = false;
    bool ambiguous = false;
  };
  struct Batch {
    std::unique_ptr<char[]> bytes;  // the buffer
    size_t size = 0;                // of the piece read into it
    PieceMarks marks;               // of the piece
    std::vector<Handed> records;
    // Texts that lay outside the buffer (a record cut across two reads).
    std::string copies;
  };
  // What the threads share.
  struct Shared;

  static void read_pieces(Shared& shared);
  static void take_batches(Shared& shared);
  // Hands a batch's records to `take`, a few at a time.
  static void hand_on(const Batch& batch, const Take& take);
  // Hands the current piece's batch to the taking thread.
  void send();
  // Ends both threads, finished or not.
  void stop();
  // next_piece without the reading thread.
  std::string_view read_here();

  std::unique_ptr<Shared> shared_;
  bool side_by_side_ = true;
  Batch filling_;
  std::thread reading_;
  std::thread taking_;
};

}  // namespace keldor
