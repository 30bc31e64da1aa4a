// What the transfer log says about the callers: one line per caller, the
// calls per day, and the report in the forms a sysop reads (terminal, CSV,
// JSON, a self-contained HTML page).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "log_reader/transfer_log.h"

namespace keldor {

struct Day {
  int year = 0;
  int month = 0;
  int day = 0;
  std::string text() const;  // "2026-12-24"
};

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

enum class ReportOrder { kWorst, kName, kCalls, kLast };

enum class ReportForm { kText, kCsv, kJson, kHtml };

struct ReportOptions {
  std::string log;  // a DOS or host path, "-" for standard input
  ReportForm form = ReportForm::kText;
  std::string html_file;
  ReportOrder order = ReportOrder::kWorst;
  int year = 0;  // of the last record; 0 for the log's modification time
  bool strict = false;
  std::string error;  // what is wrong with the command line; "help" or
                      // "version" for a request for either
};

inline constexpr const char* kReportUsage =
    "Usage: keldor-report [LOG|-] [--csv | --json | --html FILE]\n"
    "                     [--sort worst|name|calls|last] [--year YYYY] "
    "[--strict]\n";

// Returns the options of a command line (after the program name); the log
// is C:\TOOLS\TARVINE.LOG when none is named.
ReportOptions report_options(const std::vector<std::string>& args);

// Gathers records in log order, one entry per caller: memory grows with
// the callers, never with the log. A record's date is month and day only:
// a new year is counted when the date goes back by more than two months.
// A smaller step back is a late record (a run appends after waiting for the
// lock, and nodes' clocks differ), dated in the year of the records around
// it; so is a December call logged in January.
class LogSummary {
 public:
  // `hash_key` keys the table the callers are found through: a name's
  // place cannot be foreseen without it, so a log of crafted names cannot
  // make every lookup walk the whole table.
  explicit LogSummary(std::array<std::uint64_t, 2> hash_key = {});

  // Counts records, in log order.
  void add(std::span<const LogEntry> entries);

  // Returns the report, the last record falling in `last_year`, the
  // callers in `order` (worst first: the worst ratio seen, highest first;
  // name: without regard to case; calls: most first; last: latest first).
  // The callers are handed over, not copied: the summary is spent.
  LogReport report(int last_year, ReportOrder order) &&;

 private:
  struct Seen {
    int year_index = 0;  // years after the first record's
    int month = 0;
    int day = 0;
  };

  void add_one(const LogEntry& entry, std::uint64_t hash);
  // Returns the caller of a name whose `hash_of` is `hash`, new when not
  // seen yet; its days' years count years after the first record's until
  // the report. The callers lie side by side, found through an
  // open-addressed table of their places.
  CallerLine& caller_named(std::string_view name, std::uint64_t hash);
  // Returns the caller whose slot first matches `hash`, most likely the
  // one named, or null: for asking memory for it early.
  const CallerLine* likely_caller(std::uint64_t hash) const;
  // Counts a call on its day, for the calls per day.
  void place_calls(const Seen& seen);

  // Returns the keyed hash of a name in one case.
  std::uint64_t hash_of(std::string_view name) const;

  std::array<std::uint64_t, 2> hash_key_;
  std::deque<CallerLine> callers_;
  // Where each of callers_ lies, in order: a deque finds its elements by
  // arithmetic that costs too much to do at every call.
  std::vector<CallerLine*> places_;
  // A caller's place in callers_ + 1 in the low 32 bits, 0 for an empty
  // slot; the top of its name's hash above, so that a search passes other
  // callers by without reading them.
  std::vector<std::uint64_t> slots_;
  long calls_ = 0;
  long ambiguous_calls_ = 0;
  int year_index_ = 0;
  int latest_place_ = 0;  // month * 31 + day of the latest date so far
  Seen last_seen_;
  // Calls on the latest days only, by day, oldest first.
  std::vector<std::pair<Seen, long>> recent_;
};

// Takes a report's text a piece at a time; returns false when it can take
// no more.
using ReportSink = std::function<bool(std::string_view)>;

// Each writes its report, as the function of the same name below returns
// it, to `sink` a piece at a time, so that memory does not grow with the
// report; returns false when the sink refused a piece.
bool write_report_text(const LogReport& report, std::string_view source,
                       const ReportSink& sink);
bool write_report_csv(const LogReport& report, const ReportSink& sink);
bool write_report_json(const LogReport& report, std::string_view source,
                       const ReportSink& sink);
bool write_report_html(const LogReport& report, std::string_view source,
                       const ReportSink& sink);

// The report for a terminal: the callers as a table, the totals, and the
// calls per day as a bar chart. Names are shown as the sysop's terminal
// shows code page 437, in UTF-8. `source` names the log.
std::string report_text(const LogReport& report, std::string_view source);

// One row per caller, with a header row; RFC 4180 quoting. A cell that
// starts as a spreadsheet formula would (=, +, -, @, a tab or a CR) gets a
// leading apostrophe, so caller text is never run as one.
std::string report_csv(const LogReport& report);

// An object with "callers" (one object per caller), "skipped_lines" and
// the rest of the report.
std::string report_json(const LogReport& report, std::string_view source);

// One self-contained page: the table, and the calls per day and the spread
// of the callers' last ratios as inline SVG. No script, nothing fetched.
std::string report_html(const LogReport& report, std::string_view source);

}  // namespace keldor
