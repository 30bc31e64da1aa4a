#include "keldor_report/entry_pipe.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

namespace keldor {
namespace {

// Four buffers of 256 KiB: one being read into, one being searched, one
// being counted and one to spare, so that a thread seldom waits on the
// others (each wait costs a switch of threads); memory stays flat whatever
// the log's size.
constexpr size_t kBufferSize = 1 << 18;
constexpr size_t kBuffers = 4;

}  // namespace

struct EntryPipe::Shared {
  explicit Shared(int fd) : input(fd) {}

  WakeableRead input;
  Take take;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Batch> spare;   // buffers free to read into
  std::vector<Batch> filled;  // pieces read, oldest first
  std::vector<Batch> full;    // pieces searched, to be counted, oldest first
  size_t made = 0;            // buffers made so far
  bool read_ended = false;    // at the log's end, or failed
  bool put_ended = false;     // nothing more is put
  bool stopping = false;      // nothing more is read
  std::exception_ptr read_failure;
  std::exception_ptr take_failure;

  // Keeps a batch's buffer for another read; under the mutex.
  void recycle(Batch&& batch) {
    // A last batch may hold copies alone, and no buffer.
    if (!batch.bytes) return;
    batch.size = 0;
    batch.marks = {};
    batch.records.clear();
    batch.copies.clear();
    spare.push_back(std::move(batch));
  }

  // Returns a batch with a buffer to read into: a spare one, or else a new
  // one, counted in `made`; under the mutex while the threads run.
  Batch free_batch() {
    Batch batch;
    if (spare.empty()) {
      ++made;
      batch.bytes = std::make_unique<char[]>(kBufferSize);
    } else {
      batch = std::move(spare.back());
      spare.pop_back();
    }
    return batch;
  }

  // Takes the oldest of `batches`.
  static Batch oldest(std::vector<Batch>& batches) {
    Batch first = std::move(batches.front());
    batches.erase(batches.begin());
    return first;
  }
};

EntryPipe::EntryPipe(int fd, Take take, bool side_by_side)
    : shared_(std::make_unique<Shared>(fd)),
      side_by_side_(side_by_side && shared_->input.can_wake()) {
  shared_->take = std::move(take);
  if (!side_by_side_) return;
  // The taking thread first: should the reading one then fail to start,
  // nothing has read from the log yet, and the caller's thread reads it
  // whole.
  try {
    taking_ = std::thread(take_batches, std::ref(*shared_));
    reading_ = std::thread(read_pieces, std::ref(*shared_));
  } catch (const std::system_error&) {
    stop();
    side_by_side_ = false;
    shared_->put_ended = shared_->stopping = false;
  }
}

EntryPipe::~EntryPipe() { stop(); }

void EntryPipe::stop() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->put_ended = true;
    shared_->stopping = true;
  }
  shared_->changed.notify_all();
  if (taking_.joinable()) taking_.join();
  if (reading_.joinable()) {
    // Only once the thread is started: woken, the log reads as ended for
    // good, and the caller's thread may yet read it.
    shared_->input.wake();
    reading_.join();
  }
}

std::string_view EntryPipe::read_here() {
  filling_ = shared_->free_batch();
  filling_.size =
      shared_->input.read(std::span<char>(filling_.bytes.get(), kBufferSize));
  filling_.marks = marks_of({filling_.bytes.get(), filling_.size});
  return {filling_.bytes.get(), filling_.size};
}

std::string_view EntryPipe::next_piece() {
  send();
  if (!side_by_side_) return read_here();
  Shared& shared = *shared_;
  std::unique_lock<std::mutex> lock(shared.mutex);
  shared.changed.wait(lock, [&] {
    return !shared.filled.empty() || shared.read_ended || shared.take_failure;
  });
  if (shared.take_failure) return {};
  if (shared.filled.empty()) {
    if (shared.read_failure) std::rethrow_exception(shared.read_failure);
    return {};
  }
  filling_ = Shared::oldest(shared.filled);
  return {filling_.bytes.get(), filling_.size};
}

void EntryPipe::put(std::span<const LogEntry> entries) {
  const auto buffer_at = reinterpret_cast<std::uintptr_t>(filling_.bytes.get());
  const size_t size = filling_.size;
  auto place_of = [&](std::string_view text) -> std::uint32_t {
    // Unsigned, so a text before the buffer is far past its end.
    const std::uintptr_t offset =
        reinterpret_cast<std::uintptr_t>(text.data()) - buffer_at;
    if (buffer_at != 0 && offset <= size && text.size() <= size - offset) {
      return static_cast<std::uint32_t>(offset);
    }
    const size_t at = size + filling_.copies.size();
    filling_.copies.append(text);
    return static_cast<std::uint32_t>(at);
  };
  for (const LogEntry& entry : entries) {
    Handed& record = filling_.records.emplace_back();
    record.name_at = place_of(entry.name);
    record.location_at = place_of(entry.location);
    record.ratio_at = place_of(entry.ratio_shown);
    record.ratio_value = entry.ratio_value;
    record.name_size = static_cast<std::uint16_t>(entry.name.size());
    record.location_size = static_cast<std::uint16_t>(entry.location.size());
    record.ratio_size = static_cast<std::uint16_t>(entry.ratio_shown.size());
    record.month = static_cast<std::uint8_t>(entry.month);
    record.day = static_cast<std::uint8_t>(entry.day);
    record.had_uploads = entry.had_uploads;
    record.ambiguous = entry.ambiguous;
  }
}

void EntryPipe::hand_on(const Batch& batch, const Take& take) {
  auto text = [&](std::uint32_t at, std::uint16_t size) {
    return at < batch.size
               ? std::string_view(batch.bytes.get() + at, size)
               : std::string_view(batch.copies).substr(at - batch.size, size);
  };
  std::array<LogEntry, 128> entries;
  size_t count = 0;
  for (const Handed& record : batch.records) {
    LogEntry& entry = entries[count];
    entry.month = record.month;
    entry.day = record.day;
    entry.name = text(record.name_at, record.name_size);
    entry.location = text(record.location_at, record.location_size);
    entry.ratio_shown = text(record.ratio_at, record.ratio_size);
    entry.ratio_value = record.ratio_value;
    entry.had_uploads = record.had_uploads;
    entry.ambiguous = record.ambiguous;
    if (++count == entries.size()) {
      take(entries);
      count = 0;
    }
  }
  if (count > 0) take(std::span<const LogEntry>(entries.data(), count));
}

void EntryPipe::send() {
  if (!filling_.bytes && filling_.records.empty()) return;
  if (!side_by_side_) {
    Batch batch = std::exchange(filling_, Batch());
    hand_on(batch, shared_->take);
    shared_->recycle(std::move(batch));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (filling_.records.empty() || shared_->take_failure) {
      shared_->recycle(std::move(filling_));
    } else {
      shared_->full.push_back(std::move(filling_));
    }
  }
  shared_->changed.notify_all();
  filling_ = Batch();
}

void EntryPipe::finish() {
  send();
  stop();
  if (shared_->take_failure) std::rethrow_exception(shared_->take_failure);
}

void EntryPipe::read_pieces(Shared& shared) {
  for (;;) {
    Batch batch;
    {
      std::unique_lock<std::mutex> lock(shared.mutex);
      shared.changed.wait(lock, [&] {
        return shared.stopping || !shared.spare.empty() ||
               shared.made < kBuffers;
      });
      if (shared.stopping) {
        shared.read_ended = true;
        return;
      }
      batch = shared.free_batch();
    }
    std::exception_ptr failure;
    size_t got = 0;
    try {
      got = shared.input.read(std::span<char>(batch.bytes.get(), kBufferSize));
    } catch (...) {
      failure = std::current_exception();
    }
    // Here, while the bytes just read are at hand: found by the caller's
    // thread instead, the search cost it about a twentieth of its time.
    const PieceMarks marks = marks_of({batch.bytes.get(), got});
    const bool ended = got == 0;
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      if (ended || shared.stopping) {
        shared.read_failure = failure;
        shared.read_ended = true;
        shared.recycle(std::move(batch));
      } else {
        batch.size = got;
        batch.marks = marks;
        shared.filled.push_back(std::move(batch));
      }
    }
    shared.changed.notify_all();
    if (ended) return;
  }
}

void EntryPipe::take_batches(Shared& shared) {
  for (;;) {
    Batch batch;
    {
      std::unique_lock<std::mutex> lock(shared.mutex);
      shared.changed.wait(
          lock, [&] { return !shared.full.empty() || shared.put_ended; });
      if (shared.full.empty()) return;
      batch = Shared::oldest(shared.full);
    }
    std::exception_ptr failure;
    try {
      hand_on(batch, shared.take);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.recycle(std::move(batch));
      if (failure) {
        // The pieces waiting are not counted: their buffers go back, so
        // that nothing waits on a taker that has stopped.
        shared.take_failure = failure;
        for (Batch& waiting : shared.full) shared.recycle(std::move(waiting));
        shared.full.clear();
      }
    }
    shared.changed.notify_all();
    if (failure) return;
  }
}

}  // namespace keldor
