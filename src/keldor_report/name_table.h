// The callers of a log, found by name without regard to case (A to Z as a
// to z) through an open-addressed table of their places under a keyed
// hash: a name's place cannot be foreseen without the key, so a log of
// crafted names cannot make every lookup walk the whole table. Its own,
// not std::unordered_map under the same hash: that keldor-report took
// 67.8 ms against this one's 47.5 ms on bench/report.sh's log (800,000
// records from 10,000 callers, 2027-01-03), as a node per caller cannot
// be asked of memory ahead.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "keldor_report/log_report.h"

namespace keldor {

// True when `one` comes before `other` in one case: byte by byte, as
// unsigned numbers, a name before a longer one it starts.
bool before_folded(std::string_view one, std::string_view other);

class NameTable {
 public:
  explicit NameTable(std::array<std::uint64_t, 2> hash_key = {});

  // Returns the keyed hash of a name in one case, for the calls below.
  std::uint64_t hash_of(std::string_view name) const;
  // Asks memory early for the slot a search for `hash` starts at.
  void prefetch_slot(std::uint64_t hash) const {
    if (!slots_.empty()) {
      __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    }
  }
  // Returns the caller whose slot first matches `hash`, most likely the
  // one named, or null: for asking memory for it early. Here, to be
  // inlined where the calls are counted, as prefetch_slot is.
  const CallerLine* likely(std::uint64_t hash) const {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
      if (tag_of(slots_[at]) == tag_of(hash)) {
        return places_[(slots_[at] & kPlaceBits) - 1];
      }
    }
    return nullptr;
  }
  // Returns the caller of a name whose hash_of is `hash`: new, with only
  // its name set, and room for `more_room` bytes of texts after it, when
  // not seen yet. Callers stay where they are.
  CallerLine& named(std::string_view name, std::uint64_t hash,
                    size_t more_room = 0);
  // Where the callers' texts lie.
  TextStore& texts() { return texts_; }
  // Hands the callers over to `report`, in the order first named, with
  // their texts; the table is spent.
  void take(LogReport& report) &&;

 private:
  static constexpr std::uint64_t kPlaceBits = 0xffffffff;
  static std::uint64_t tag_of(std::uint64_t hash) { return hash & ~kPlaceBits; }

  std::array<std::uint64_t, 2> hash_key_;
  TextStore texts_;
  std::deque<CallerLine> callers_;
  // Where each of callers_ lies, in order: a deque finds its elements by
  // arithmetic that costs too much to do at every call.
  std::vector<CallerLine*> places_;
  // A caller's place in callers_ + 1 in the low 32 bits, 0 for an empty
  // slot; the top of its name's hash above, so that a search passes other
  // callers by without reading them.
  std::vector<std::uint64_t> slots_;
};

}  // namespace keldor
