#include "keldor_report/log_summary.h"

#include <algorithm>

namespace keldor {
namespace {

constexpr int kChartDays = 30;

// True when a call's ratio is worse than another's: no uploads is worse
// than any figure with uploads, then the higher figure.
bool worse(bool without_uploads, float value, bool other_without_uploads,
           float other_value) {
  if (without_uploads != other_without_uploads) return without_uploads;
  return value > other_value;
}

// Two months of day places (month * 31 + day): a date that goes back by
// more than this is in a new year; by no more, a late record.
constexpr int kLateBy = 2 * 31;

// Past this many years every date is clamped anyway; the count stops here.
constexpr int kYearIndexLimit = 10000;

}  // namespace

LogSummary::LogSummary(std::array<std::uint64_t, 2> hash_key)
    : callers_(hash_key) {}

void LogSummary::add(std::span<const LogEntry> entries) {
  // A log's calls jump from caller to caller, and each lookup waits on
  // memory twice: for the caller's slot, then for the caller. So the slot
  // of the call 2 * kAhead on is asked for, and the caller of the call
  // kAhead on, while this one is counted: the waits overlap.
  constexpr size_t kAhead = 8;
  std::array<std::uint64_t, 4 * kAhead> hashes;  // of this call and on
  auto hash_at = [&](size_t i) -> std::uint64_t& {
    return hashes[i % hashes.size()];
  };
  const size_t count = entries.size();
  for (size_t i = 0; i < count + 2 * kAhead; ++i) {
    if (i < count) {
      hash_at(i) = callers_.hash_of(entries[i].name);
      callers_.prefetch_slot(hash_at(i));
    }
    if (i >= kAhead && i - kAhead < count) {
      if (const CallerLine* caller = callers_.likely(hash_at(i - kAhead))) {
        const char* bytes = reinterpret_cast<const char*>(caller);
        for (size_t line = 0; line < sizeof(CallerLine); line += 64) {
          __builtin_prefetch(bytes + line);
        }
      }
    }
    if (i >= 2 * kAhead) {
      add_one(entries[i - 2 * kAhead], hash_at(i - 2 * kAhead));
    }
  }
}

void LogSummary::add_one(const LogEntry& entry, std::uint64_t hash) {
  const int place_in_year = entry.month * 31 + entry.day;
  int year_index = year_index_;
  if (calls_ == 0) {
    latest_place_ = place_in_year;
  } else if (place_in_year < latest_place_ - kLateBy) {
    if (year_index_ < kYearIndexLimit) ++year_index_;
    year_index = year_index_;
    latest_place_ = place_in_year;
  } else if (entry.month == 12 && latest_place_ <= 2 * 31) {
    // December just after the year turned: late, from the year before.
    --year_index;
  } else if (place_in_year > latest_place_) {
    latest_place_ = place_in_year;
  }
  ++calls_;
  Seen seen{year_index, entry.month, entry.day};
  if (year_index == year_index_ && place_in_year == latest_place_) {
    last_seen_ = seen;
  }
  place_calls(seen);
  if (entry.ambiguous) {
    ++ambiguous_calls_;
    return;
  }

  const std::string_view shown = entry.ratio_shown;
  CallerLine& caller = callers_.named(entry.name, hash,
                                      2 * shown.size() + entry.location.size());
  const bool without_uploads = !entry.had_uploads;
  const bool new_worst =
      caller.calls == 0 ||
      worse(without_uploads, entry.ratio_value, caller.worst_without_uploads,
            caller.worst_ratio_value);
  if (new_worst) {
    caller.worst_ratio_value = entry.ratio_value;
    caller.worst_without_uploads = without_uploads;
  }
  caller.set_texts(callers_.texts(), entry.name,
                   new_worst ? shown : caller.worst_ratio(), entry.location,
                   shown);
  const Day day{year_index, entry.month, entry.day};
  if (caller.calls == 0) caller.first_day = day;
  ++caller.calls;
  caller.last_day = day;
  caller.last_ratio_value = entry.ratio_value;
  caller.last_had_uploads = entry.had_uploads;
}

// Inlined where calls are counted: it is done for every call.
[[gnu::always_inline]] inline void LogSummary::place_calls(const Seen& seen) {
  // A day's place, counting every month as 31 days and every year as 372:
  // never less than the true count of days between two dates, and at most
  // a week more over a month, so the last 40 of these hold the last 30 days.
  auto place = [](const Seen& day) {
    return day.year_index * 372 + day.month * 31 + day.day;
  };
  // Records come in order: the day is almost always the newest one.
  if (!recent_.empty() && place(recent_.back().first) == place(seen)) {
    ++recent_.back().second;
    return;
  }
  auto at = recent_.end();
  while (at != recent_.begin() && place((at - 1)->first) >= place(seen)) --at;
  if (at != recent_.end() && place(at->first) == place(seen)) {
    ++at->second;
  } else {
    recent_.insert(at, {seen, 1});
  }
  int newest = place(recent_.back().first);
  if (place(recent_.front().first) <= newest - 40) {
    recent_.erase(
        recent_.begin(),
        std::find_if(recent_.begin(), recent_.end(), [&](const auto& known) {
          return place(known.first) > newest - 40;
        }));
  }
}

LogReport LogSummary::report(int last_year, ReportOrder order) && {
  auto year_of = [&](int year_index) {
    return std::clamp(last_year - (year_index_ - year_index), 1, 9999);
  };
  auto days_of = [&](const Seen& seen) {
    return days_from_civil(year_of(seen.year_index), seen.month, seen.day);
  };
  LogReport report;
  report.calls = calls_;
  report.ambiguous_calls = ambiguous_calls_;
  std::move(callers_).take(report);
  for (CallerLine& caller : report.callers) {
    caller.first_day.year = year_of(caller.first_day.year);
    caller.last_day.year = year_of(caller.last_day.year);
  }
  auto by_name = [](const CallerLine& a, const CallerLine& b) {
    return before_folded(a.name(), b.name());
  };
  auto before = [&](const CallerLine& a, const CallerLine& b) {
    switch (order) {
      case ReportOrder::kWorst:
        if (worse(a.worst_without_uploads, a.worst_ratio_value,
                  b.worst_without_uploads, b.worst_ratio_value)) {
          return true;
        }
        if (worse(b.worst_without_uploads, b.worst_ratio_value,
                  a.worst_without_uploads, a.worst_ratio_value)) {
          return false;
        }
        break;
      case ReportOrder::kName:
        break;
      case ReportOrder::kCalls:
        if (a.calls != b.calls) return a.calls > b.calls;
        break;
      case ReportOrder::kLast: {
        long x =
            days_from_civil(a.last_day.year, a.last_day.month, a.last_day.day);
        long y =
            days_from_civil(b.last_day.year, b.last_day.month, b.last_day.day);
        if (x != y) return x > y;
        break;
      }
    }
    return by_name(a, b);
  };
  // Sorted where they lie: a sort of their places instead would reach
  // for callers all over memory at every comparison, and with millions of
  // callers take twice as long.
  std::sort(report.callers.begin(), report.callers.end(), before);
  if (calls_ > 0) {
    long last = days_of(last_seen_);
    for (long day = last - kChartDays + 1; day <= last; ++day) {
      DayCount count{civil_from_days(day), 0};
      for (const auto& [seen, calls] : recent_) {
        if (days_of(seen) == day) count.calls += calls;
      }
      report.last_days.push_back(count);
    }
  }
  return report;
}

}  // namespace keldor
