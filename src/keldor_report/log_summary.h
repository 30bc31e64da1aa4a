// The summary of a log's records, counted as they are read.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "keldor_report/log_report.h"
#include "keldor_report/name_table.h"
#include "keldor_report/transfer_log.h"

namespace keldor {

// Gathers records in log order, one entry per caller: memory grows with
// the callers, never with the log. A record's date is month and day only:
// a new year is counted when the date goes back by more than two months.
// A smaller step back is a late record (a run appends after waiting for the
// lock, and nodes' clocks differ), dated in the year of the records around
// it; so is a December call logged in January.
class LogSummary {
 public:
  // `hash_key` keys the table the callers are found through (NameTable).
  explicit LogSummary(std::array<std::uint64_t, 2> hash_key = {});

  // Counts records, in log order.
  void add(std::span<const LogEntry> entries);

  // Returns the report, the last record falling in `last_year`, the
  // callers in `order`; its skipped lines are the reader's to fill in.
  // The callers are handed over, not copied: the summary is spent.
  LogReport report(int last_year, ReportOrder order) &&;

 private:
  struct Seen {
    int year_index = 0;  // years after the first record's
    int month = 0;
    int day = 0;
  };

  // Counts one record; its callers' days' years count years after the
  // first record's until the report.
  void add_one(const LogEntry& entry, std::uint64_t hash);
  // Counts a call on its day, for the calls per day.
  void place_calls(const Seen& seen);

  NameTable callers_;
  long calls_ = 0;
  long ambiguous_calls_ = 0;
  int year_index_ = 0;
  int latest_place_ = 0;  // month * 31 + day of the latest date so far
  Seen last_seen_;
  // Calls on the latest days only, by day, oldest first.
  std::vector<std::pair<Seen, long>> recent_;
};

}  // namespace keldor
