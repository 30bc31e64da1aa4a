// Reading a log, finding its records and counting them, side by side: a
// thread of the pipe's reads the log a piece at a time into buffers of
// the pipe's, the caller finds the records in one piece, and another
// thread of the pipe's counts those of the piece before.
#pragma once

#include <cstddef>
#include <deque>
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
  // a time, in the order put, their texts good until `take` returns. Where
  // threads cannot be started (a limit on processes) or a read cannot be
  // woken (no descriptor left), or `side_by_side` is false, reads and hands
  // on in the caller's thread instead, at next_piece and finish.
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
  // Keeps records for the batch of the current piece: their texts as they
  // are where they lie in the piece, copied where they lie anywhere else.
  void put(std::span<const LogEntry> entries);
  // Hands on what is left and waits until every record is taken; throws
  // what `take` threw (and has not thrown at next_piece).
  void finish();

 private:
  struct Batch {
    std::unique_ptr<char[]> bytes;  // the buffer
    size_t size = 0;                // of the piece read into it
    std::vector<LogEntry> entries;
    // Texts that lay outside the buffer (a record cut across two reads);
    // a deque's strings stay where they are as more are kept.
    std::deque<std::string> copies;
  };
  // What the threads share.
  struct Shared;

  static void read_pieces(Shared& shared);
  static void take_batches(Shared& shared);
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
