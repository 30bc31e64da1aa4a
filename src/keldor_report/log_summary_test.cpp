#include "keldor_report/log_summary.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "keldor_report/report_forms.h"

namespace keldor {
namespace {

// A record's fields, its texts held here.
struct Call {
  int month;
  int day;
  std::string name;
  std::string prefix;  // "0", "1" or "0:1"
  std::string ratio;   // the figure after the last colon
  std::string location;
  bool ambiguous = false;
  std::string shown = prefix + ":" + ratio;

  LogEntry entry() const {
    LogEntry e;
    e.month = month;
    e.day = day;
    e.name = name;
    e.location = location;
    e.ratio_shown = shown;
    e.ratio_value = std::stof(ratio);
    e.had_uploads = prefix != "0";
    e.ambiguous = ambiguous;
    return e;
  }
};

Call entry(int month, int day, const std::string& name,
           const std::string& prefix, const std::string& ratio,
           const std::string& location = "RENO") {
  return Call{month, day, name, prefix, ratio, location};
}

// The calls are added a few at a time, as a reader hands them on.
LogReport report_of(const std::vector<Call>& calls, int year = 2026,
                    ReportOrder order = ReportOrder::kWorst) {
  std::vector<LogEntry> entries;
  for (const Call& call : calls) entries.push_back(call.entry());
  LogSummary summary;
  for (size_t at = 0; at < entries.size(); at += 5) {
    summary.add(std::span<const LogEntry>(entries).subspan(
        at, std::min<size_t>(5, entries.size() - at)));
  }
  return std::move(summary).report(year, order);
}

std::vector<std::string> names_of(const LogReport& report) {
  std::vector<std::string> names;
  for (const CallerLine& caller : report.callers) {
    names.emplace_back(caller.name());
  }
  return names;
}

TEST(LogSummaryTest, OneLinePerCallerWhateverTheCaseOfTheName) {
  LogReport report = report_of({
      entry(11, 30, "JOHN Q. PUBLIC", "1", "12", "SPRINGFIELD"),
      entry(12, 24, "Ann", "1", "3"),
      entry(1, 2, "john q. public", "0", "25", "Springfield, IL"),
  });
  ASSERT_EQ(report.callers.size(), 2u);
  const CallerLine& john = report.callers[0];  // no uploads: worst
  EXPECT_EQ(john.name(), "john q. public");    // as the last call wrote it
  EXPECT_EQ(john.location(), "Springfield, IL");
  EXPECT_EQ(john.calls, 2);
  // The month went back: the year turned between the two calls.
  EXPECT_EQ(john.first_day.text(), "2025-11-30");
  EXPECT_EQ(john.last_day.text(), "2026-01-02");
  EXPECT_EQ(john.last_ratio(), "0:25");
  EXPECT_EQ(john.worst_ratio(), "0:25");
  EXPECT_FALSE(john.last_had_uploads);
  EXPECT_EQ(report.calls, 3);
}

TEST(LogSummaryTest, NoUploadsIsWorseThanAnyFigureWithUploads) {
  LogReport report = report_of({
      entry(3, 1, "A", "1", "900"),
      entry(3, 2, "A", "0", "2"),
      entry(3, 3, "A", "1", "5000"),
      entry(3, 1, "B", "1", "40"),
      entry(3, 2, "B", "0:1", "60"),
      entry(3, 3, "B", "1", "7"),
  });
  EXPECT_EQ(report.callers[0].worst_ratio(), "0:2");
  EXPECT_EQ(report.callers[0].last_ratio(), "1:5000");
  EXPECT_TRUE(report.callers[0].last_had_uploads);
  // "0:1:" is a count between 0 and 1: uploads, by the highest figure.
  EXPECT_EQ(report.callers[1].worst_ratio(), "0:1:60");
}

// A caller's texts lie one after another, moved to more room as they
// grow: a little, within the room a move left, to the longest a record
// holds, and shorter again; a worst ratio kept while the texts after it
// change. Each reads back as the last call (or the worst) wrote it, and
// the other callers' texts, made between, stay as they were.
TEST(LogSummaryTest, TextsThatGrowAndShrinkReadBackAsWritten) {
  const std::string longest(32767, 'L');
  const std::string name(32767, 'n');
  struct Case {
    std::string name;
    std::string prefix;
    std::string ratio;
    std::string location;
    const char* worst;
  } cases[] = {
      {"ann", "1", "5", "R", "1:5"},
      {"ANN", "1", "12345678", "RENO, NV", "1:12345678"},
      {"Ann", "1", "7", "RENO, NEVADA, USA, EARTH", "1:12345678"},
      {"aNN", "0", "1", "", "0:1"},
      {"ann", "1", "2", longest + "X", "0:1"},
      {"ann", "1", "3", "RENO", "0:1"},
      {name, "1", "3", longest, "1:3"},
  };
  std::vector<Call> calls;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    calls.push_back(entry(3, 1 + static_cast<int>(i), c.name, c.prefix, c.ratio,
                          c.location));
    calls.push_back(entry(3, 1, "BOB " + std::to_string(i), "1", "1", "B"));
    SCOPED_TRACE(i);
    LogReport report = report_of(calls, 2026, ReportOrder::kName);
    const CallerLine& caller =
        report.callers[c.name == name ? report.callers.size() - 1 : 0];
    EXPECT_EQ(caller.name(), c.name);
    EXPECT_EQ(caller.location(), c.location);
    EXPECT_EQ(caller.last_ratio(), c.prefix + ":" + c.ratio);
    EXPECT_EQ(caller.worst_ratio(), c.worst);
    for (size_t bob = 0; bob <= i; ++bob) {
      EXPECT_EQ(report.callers[1 + bob].name(), "BOB " + std::to_string(bob));
      EXPECT_EQ(report.callers[1 + bob].location(), "B");
      EXPECT_EQ(report.callers[1 + bob].last_ratio(), "1:1");
    }
  }
}

TEST(LogSummaryTest, SortOrders) {
  std::vector<Call> log = {
      entry(5, 1, "bob", "1", "3"),   entry(5, 2, "Alice", "1", "10"),
      entry(5, 3, "bob", "1", "2"),   entry(5, 4, "Carol", "0", "1"),
      entry(5, 5, "Alice", "1", "4"), entry(5, 6, "bob", "1", "1"),
  };
  struct Case {
    ReportOrder order;
    std::vector<std::string> names;
  } cases[] = {
      {ReportOrder::kWorst, {"Carol", "Alice", "bob"}},
      {ReportOrder::kName, {"Alice", "bob", "Carol"}},
      {ReportOrder::kCalls, {"bob", "Alice", "Carol"}},
      {ReportOrder::kLast, {"bob", "Alice", "Carol"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_of(report_of(log, 2026, c.order)), c.names);
  }
}

TEST(LogSummaryTest, CallsPerDayCoverTheLastThirtyDays) {
  std::vector<Call> log = {entry(1, 10, "A", "1", "1")};
  for (int day = 20; day <= 31; ++day)
    log.push_back(entry(1, day, "B", "1", "1"));
  log.push_back(entry(2, 27, "C", "1", "1"));
  log.push_back(entry(3, 1, "C", "1", "1"));
  log.push_back(entry(3, 1, "D", "1", "1"));
  LogReport report = report_of(log, 2024);  // a leap year
  ASSERT_EQ(report.last_days.size(), 30u);
  EXPECT_EQ(report.last_days.front().day.text(), "2024-02-01");
  EXPECT_EQ(report.last_days.back().day.text(), "2024-03-01");
  EXPECT_EQ(report.last_days.back().calls, 2);
  EXPECT_EQ(report.last_days[26].day.text(), "2024-02-27");
  EXPECT_EQ(report.last_days[26].calls, 1);
  long total = 0;
  for (const DayCount& day : report.last_days) total += day.calls;
  EXPECT_EQ(total, 3);  // January's calls are older than 30 days
  EXPECT_TRUE(report_of({}).last_days.empty());
}

// "THE SYSOP,  From: X" as a name: whose call it is cannot be told. It is
// counted, credited to no caller, and the report says so.
TEST(LogSummaryTest, AnAmbiguousCallIsCreditedToNoCaller) {
  Call both = entry(12, 4, "THE SYSOP", "0", "500", "X,  From: RENO");
  both.ambiguous = true;
  LogReport report = report_of({entry(12, 3, "THE SYSOP", "1", "2"), both});
  ASSERT_EQ(report.callers.size(), 1u);
  EXPECT_EQ(report.callers[0].calls, 1);
  EXPECT_EQ(report.callers[0].worst_ratio(), "1:2");
  EXPECT_EQ(report.calls, 2);
  EXPECT_EQ(report.ambiguous_calls, 1);
  EXPECT_EQ(report.last_days.back().calls, 1);
  EXPECT_NE(report_text(report, "log").find(", 1 call credited to no caller"),
            std::string::npos);
  EXPECT_NE(report_json(report, "log").find("\"ambiguous_calls\": 1,"),
            std::string::npos);
}

// A run takes its date when it starts and appends after waiting for the
// lock, and nodes' clocks differ: a record a little out of order is late,
// not a year later. Only a step back of many months turns the year.
TEST(LogSummaryTest, ALateRecordIsNotANewYear) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> dates;  // month, day, in log order
    std::vector<const char*> days;           // each call's date
  } cases[] = {
      {"the end of a month",
       {{1, 31}, {2, 1}, {1, 31}, {2, 2}},
       {"2026-01-31", "2026-02-01", "2026-01-31", "2026-02-02"}},
      {"a week back",
       {{6, 20}, {6, 13}, {6, 21}},
       {"2026-06-20", "2026-06-13", "2026-06-21"}},
      {"the year turns",
       {{12, 31}, {1, 1}, {1, 2}},
       {"2025-12-31", "2026-01-01", "2026-01-02"}},
      {"late across the year's turn",
       {{12, 31}, {1, 1}, {12, 31}, {1, 1}},
       {"2025-12-31", "2026-01-01", "2025-12-31", "2026-01-01"}},
      {"two years",
       {{6, 1}, {1, 1}, {6, 1}, {1, 1}},
       {"2024-06-01", "2025-01-01", "2025-06-01", "2026-01-01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Call> log;
    for (size_t i = 0; i < c.dates.size(); ++i) {
      log.push_back(entry(c.dates[i].first, c.dates[i].second,
                          "CALLER " + std::to_string(i), "1", "1"));
    }
    LogReport report = report_of(log, 2026, ReportOrder::kName);
    ASSERT_EQ(report.callers.size(), c.dates.size());
    for (size_t i = 0; i < c.dates.size(); ++i) {
      EXPECT_EQ(report.callers[i].first_day.text(), c.days[i]) << i;
    }
  }
}

TEST(LogSummaryTest, YearsStayInRangeWhateverTheLogHolds) {
  // Far more turns of the year than there are years before this one.
  std::vector<Call> log;
  for (int i = 0; i < 12000; ++i) {
    log.push_back(entry(i % 2 == 0 ? 6 : 1, 1, "A", "1", "1"));
  }
  LogReport report = report_of(log);
  EXPECT_EQ(report.callers[0].first_day.text(), "0001-06-01");
  EXPECT_EQ(report.callers[0].last_day.text(), "2026-01-01");
  EXPECT_EQ(report_csv(report).find("-'"), std::string::npos);
}

// Calls come from a reader a batch at a time, and the callers of a batch
// are looked up ahead of the one being counted: however the calls are cut
// into batches, and however often the table grows meanwhile, each call is
// its caller's.
TEST(LogSummaryTest, TheSameReportHoweverTheCallsAreBatched) {
  std::vector<Call> calls;
  for (int i = 0; i < 5000; ++i) {
    std::string name = "Caller " + std::to_string(i * 7919 % 1300);
    if (i % 3 == 0) {
      std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    }
    calls.push_back(entry(4, 1 + i / 200, name, i % 5 == 0 ? "0" : "1",
                          std::to_string(i % 97)));
  }
  std::vector<LogEntry> entries;
  for (const Call& call : calls) entries.push_back(call.entry());
  std::string one_at_a_time;
  for (size_t batch : {size_t{1}, size_t{17}, entries.size()}) {
    SCOPED_TRACE(batch);
    LogSummary summary({0x1234, 0x5678});
    for (size_t at = 0; at < entries.size(); at += batch) {
      summary.add(std::span<const LogEntry>(entries).subspan(
          at, std::min(batch, entries.size() - at)));
    }
    LogReport report = std::move(summary).report(2026, ReportOrder::kName);
    EXPECT_EQ(report.callers.size(), 1300u);
    EXPECT_EQ(report.calls, 5000);
    const std::string csv = report_csv(report);
    if (batch == 1) one_at_a_time = csv;
    EXPECT_EQ(csv, one_at_a_time);
  }
}

}  // namespace
}  // namespace keldor
