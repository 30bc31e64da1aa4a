#include "log_reader/entry_pipe.h"

#include <cstdint>
#include <utility>

namespace keldor {
namespace {

// Three buffers of 128 KiB: one being read into, one being counted, one
// waiting; memory stays flat whatever the log's size.
constexpr size_t kBufferSize = 1 << 17;
constexpr size_t kBatches = 3;

}  // namespace

EntryPipe::EntryPipe(std::function<void(std::span<const LogEntry>)> take)
    : take_(std::move(take)) {
  taker_ = std::thread([this] { take_batches(); });
}

EntryPipe::~EntryPipe() {
  if (!taker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  taker_.join();
}

std::span<char> EntryPipe::buffer() {
  if (!have_buffer_) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !spare_.empty() || made_ < kBatches; });
    if (spare_.empty()) {
      ++made_;
      filling_.bytes = std::make_unique<char[]>(kBufferSize);
    } else {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    }
    have_buffer_ = true;
  }
  return {filling_.bytes.get(), kBufferSize};
}

void EntryPipe::put(std::span<const LogEntry> entries) {
  const bool buffered = have_buffer_;
  const auto buffer_at = reinterpret_cast<std::uintptr_t>(filling_.bytes.get());
  auto kept = [&](std::string_view text) -> std::string_view {
    // Unsigned, so a text before the buffer is far past its end.
    const std::uintptr_t offset =
        reinterpret_cast<std::uintptr_t>(text.data()) - buffer_at;
    if (buffered && offset <= kBufferSize &&
        text.size() <= kBufferSize - offset) {
      return text;
    }
    return text.empty() ? std::string_view()
                        : std::string_view(filling_.copies.emplace_back(text));
  };
  for (const LogEntry& entry : entries) {
    LogEntry& copied = filling_.entries.emplace_back(entry);
    copied.name = kept(entry.name);
    copied.location = kept(entry.location);
    copied.ratio_shown = kept(entry.ratio_shown);
  }
}

void EntryPipe::send() {
  // A buffer without records is read into again.
  if (filling_.entries.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_) {
      // Nothing more is taken; finish() says why.
      filling_.entries.clear();
      filling_.copies.clear();
      return;
    }
    full_.push_back(std::move(filling_));
  }
  changed_.notify_all();
  filling_ = Batch();
  have_buffer_ = false;
}

void EntryPipe::finish() {
  send();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  if (taker_.joinable()) taker_.join();
  if (failure_) std::rethrow_exception(failure_);
}

void EntryPipe::recycle(Batch&& batch) {
  // The last batch may hold copies alone, and no buffer.
  if (!batch.bytes) return;
  batch.entries.clear();
  batch.copies.clear();
  spare_.push_back(std::move(batch));
}

void EntryPipe::take_batches() {
  for (;;) {
    Batch batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !full_.empty() || ended_; });
      if (full_.empty()) return;
      batch = std::move(full_.front());
      full_.erase(full_.begin());
    }
    std::exception_ptr failure;
    try {
      take_(batch.entries);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      recycle(std::move(batch));
      if (failure) {
        failure_ = failure;
        // The buffers waiting come back unread, so the reader never waits
        // on a taker that has stopped.
        for (Batch& waiting : full_) recycle(std::move(waiting));
        full_.clear();
      }
    }
    changed_.notify_all();
    if (failure) return;
  }
}

}  // namespace keldor
