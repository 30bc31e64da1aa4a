// What the transfer log says about the callers, as a report shows it: one
// line per caller, and the calls per day.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "keldor_report/calendar.h"

namespace keldor {

// Where a report's texts lie: pieces of memory asked for a few at a time,
// that never move while the store lives.
class TextStore {
 public:
  // Returns room for `size` bytes, good while the store lives.
  char* room(size_t size) {
    if (size > left_) {
      // Texts of more than a quarter of a piece have a piece of their
      // own, and the rest of the current piece stays for those after.
      if (size > kPiece / 4) {
        return pieces_.emplace_back(new char[size]).get();
      }
      next_ = pieces_.emplace_back(new char[kPiece]).get();
      left_ = kPiece;
    }
    char* at = next_;
    next_ += size;
    left_ -= size;
    return at;
  }

 private:
  static constexpr size_t kPiece = size_t{1} << 16;
  std::vector<std::unique_ptr<char[]>> pieces_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

// One caller, in 64 bytes: a log's calls jump from caller to caller, and
// each cache line of a caller's that a call touches is a miss; with
// millions of callers, memory is mostly this. The texts lie one after
// another in a TextStore: the name (as the caller's last call wrote it,
// code page 437), the worst ratio (the highest figure; no uploads is
// worse), the location, the last ratio ("1:12", as written). None is
// longer than a record's line.
struct CallerLine {
  char* texts = nullptr;
  long calls = 0;
  std::uint32_t room = 0;  // bytes at `texts`
  std::uint16_t name_size = 0;
  std::uint16_t worst_ratio_size = 0;
  std::uint16_t location_size = 0;
  std::uint16_t last_ratio_size = 0;
  Day last_day;
  float last_ratio_value = 0;
  float worst_ratio_value = 0;
  Day first_day;
  bool last_had_uploads = false;
  bool worst_without_uploads = false;

  std::string_view name() const { return {texts, name_size}; }
  std::string_view worst_ratio() const {
    return {texts + name_size, worst_ratio_size};
  }
  std::string_view location() const {
    return {texts + name_size + worst_ratio_size, location_size};
  }
  std::string_view last_ratio() const {
    return {texts + name_size + worst_ratio_size + location_size,
            last_ratio_size};
  }

  // Makes the texts these, where they lie when they fit, else in more room
  // from `store` (half as much again, so that a caller whose texts grow
  // moves seldom). The worst ratio may be this caller's own as it is, with
  // a name as long as before; no other text may be.
  void set_texts(TextStore& store, std::string_view new_name,
                 std::string_view new_worst_ratio,
                 std::string_view new_location,
                 std::string_view new_last_ratio) {
    const size_t size = new_name.size() + new_worst_ratio.size() +
                        new_location.size() + new_last_ratio.size();
    char* at = texts;
    if (size > room) {
      room =
          static_cast<std::uint32_t>(texts == nullptr ? size : size + size / 2);
      at = store.room(room);
    }
    // The name is as long as before, so the worst ratio, kept, stays where
    // it is, and is not copied onto itself.
    char* end = at;
    for (std::string_view text :
         {new_name, new_worst_ratio, new_location, new_last_ratio}) {
      if (!text.empty() && text.data() != end) {
        std::memmove(end, text.data(), text.size());
      }
      end += text.size();
    }
    texts = at;
    name_size = static_cast<std::uint16_t>(new_name.size());
    worst_ratio_size = static_cast<std::uint16_t>(new_worst_ratio.size());
    location_size = static_cast<std::uint16_t>(new_location.size());
    last_ratio_size = static_cast<std::uint16_t>(new_last_ratio.size());
  }
};
static_assert(sizeof(CallerLine) <= 64);

struct DayCount {
  Day day;
  long calls = 0;
};

struct LogReport {
  TextStore texts;  // the callers'
  std::deque<CallerLine> callers;
  long calls = 0;
  // Calls whose name line cannot be split into name and location: counted,
  // and credited to no caller.
  long ambiguous_calls = 0;
  long skipped_lines = 0;
  std::vector<long> first_skipped;
  // The 30 days up to the last record's, oldest first, days without a call
  // included; none for a log without records.
  std::vector<DayCount> last_days;
};

// The order of a report's callers. Worst: the worst ratio seen, highest
// first; name: without regard to case; calls: most first; last: latest
// first. Callers who tie stand by name.
enum class ReportOrder { kWorst, kName, kCalls, kLast };

}  // namespace keldor
