// Reading a log and counting its records, side by side: the log is read
// a piece at a time into buffers of the pipe's, and a thread of its own
// counts the records found in one piece while the next is read.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "log_reader/transfer_log.h"

namespace keldor {

class EntryPipe {
 public:
  // Starts the thread that hands the records put to `take`, a batch at a
  // time in the order put, their texts good until `take` returns.
  explicit EntryPipe(std::function<void(std::span<const LogEntry>)> take);
  // Waits for the batches sent to be taken.
  ~EntryPipe();
  EntryPipe(const EntryPipe&) = delete;
  EntryPipe& operator=(const EntryPipe&) = delete;

  // Returns the buffer to read the next piece of the log into; waits while
  // every buffer is still being counted.
  std::span<char> buffer();
  // Keeps records for the batch of the buffer: their texts as they are
  // where they lie in the buffer, copied where they lie anywhere else.
  void put(std::span<const LogEntry> entries);
  // Hands the buffer's batch to the counting thread.
  void send();
  // Sends what is left and waits until every record is taken; throws what
  // `take` threw.
  void finish();

 private:
  struct Batch {
    std::unique_ptr<char[]> bytes;  // the buffer
    std::vector<LogEntry> entries;
    // Texts that lay outside the buffer (a record cut across two reads);
    // a deque's strings stay where they are as more are kept.
    std::deque<std::string> copies;
  };

  void take_batches();
  // Keeps a taken batch's buffer for another read; under the mutex.
  void recycle(Batch&& batch);

  std::function<void(std::span<const LogEntry>)> take_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Batch> full_;   // oldest first
  std::vector<Batch> spare_;  // taken, their room kept
  size_t made_ = 0;           // batches made so far
  bool ended_ = false;
  std::exception_ptr failure_;
  Batch filling_;
  bool have_buffer_ = false;
  std::thread taker_;
};

}  // namespace keldor
