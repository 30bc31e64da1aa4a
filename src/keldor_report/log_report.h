// What the transfer log says about the callers, as a report shows it: one
// line per caller, and the calls per day.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "keldor_report/calendar.h"

namespace keldor {

// What each call changes comes first, the name it is found by before all:
// a log's calls jump from caller to caller, and each cache line of a
// caller's that a call touches is a miss.
struct CallerLine {
  std::string folded_name;  // the name in one case, as callers are told apart
  std::string name;         // code page 437, as the caller's last call wrote it
  std::string location;     // the same
  std::string last_ratio;   // as written: "1:12"
  long calls = 0;
  Day last_day;
  float last_ratio_value = 0;
  bool last_had_uploads = false;
  bool worst_without_uploads = false;
  float worst_ratio_value = 0;
  Day first_day;
  std::string worst_ratio;  // the highest figure; no uploads is worse
};

struct DayCount {
  Day day;
  long calls = 0;
};

struct LogReport {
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
