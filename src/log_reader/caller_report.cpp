#include "log_reader/caller_report.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "console/code_page.h"

namespace keldor {
namespace {

// A report's text on its way to its sink, a piece at a time: a report of
// millions of callers never stands whole in memory, in any form.
class ReportOut {
 public:
  explicit ReportOut(const ReportSink& sink) : sink_(sink) {}
  ReportOut& operator+=(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= kPiece) flush();
    return *this;
  }
  // Returns false when the sink refused a piece.
  bool finish() {
    flush();
    return taken_;
  }

 private:
  static constexpr size_t kPiece = 1 << 16;
  void flush() {
    if (taken_ && !buffer_.empty()) taken_ = sink_(buffer_);
    buffer_.clear();
  }
  const ReportSink& sink_;
  std::string buffer_;
  bool taken_ = true;
};

constexpr int kChartDays = 30;

// Days since 1970-01-01 of a date (after Howard Hinnant's civil calendar
// algorithms), and back.
long days_from_civil(int year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const long era = (year >= 0 ? year : year - 399) / 400;
  const long year_of_era = year - era * 400;
  const long day_of_year =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

Day civil_from_days(long days) {
  days += 719468;
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const long day_of_era = days - era * 146097;
  const long year_of_era = (day_of_era - day_of_era / 1460 +
                            day_of_era / 36524 - day_of_era / 146096) /
                           365;
  const long day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long shifted_month = (5 * day_of_year + 2) / 153;
  Day day;
  day.day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  day.month = static_cast<int>(shifted_month < 10 ? shifted_month + 3
                                                  : shifted_month - 9);
  day.year =
      static_cast<int>(year_of_era + era * 400 + (day.month <= 2 ? 1 : 0));
  return day;
}

// True when a call's ratio is worse than another's: no uploads is worse
// than any figure with uploads, then the higher figure.
bool worse(bool without_uploads, float value, bool other_without_uploads,
           float other_value) {
  if (without_uploads != other_without_uploads) return without_uploads;
  return value > other_value;
}

std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Code page 437 bytes cut to `width` glyphs and padded, in UTF-8.
std::string column(std::string_view bytes, size_t width) {
  std::string cut(bytes.substr(0, width));
  std::string shown = utf8_from_cp437(cut);
  if (cut.size() < width) shown.append(width - cut.size(), ' ');
  return shown;
}

std::string right(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text
                             : text;
}

// Appends `text` as one CSV cell.
void append_csv_field(std::string& out, std::string_view text) {
  // A spreadsheet runs a cell that starts like this as a formula
  // (HYPERLINK, DDE): caller text is made plain text.
  const bool formula =
      !text.empty() &&
      std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    return c == ',' || c == '"' || c == '\r' || c == '\n';
  });
  if (plain) {
    if (formula) out.push_back('\'');
    out.append(text);
    return;
  }
  out.push_back('"');
  if (formula) out.push_back('\'');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string json_string(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

std::string html_text(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The spread of the last ratios: how many callers' last figure falls in
// each band, and how many had no uploads on their last call.
struct Spread {
  const char* label;
  float below;  // the band ends below this figure
  long callers = 0;
};

// Says how many calls are credited to no caller, when any are.
std::string ambiguous_words(const LogReport& report) {
  if (report.ambiguous_calls == 0) return "";
  return ", " + std::to_string(report.ambiguous_calls) +
         (report.ambiguous_calls == 1 ? " call" : " calls") +
         " credited to no caller (\",  From: \" twice in the name line)";
}

std::vector<Spread> spread_of(const LogReport& report) {
  std::vector<Spread> bands = {
      {"0", 1},
      {"1-4", 5},
      {"5-9", 10},
      {"10-19", 20},
      {"20-49", 50},
      {"50-99", 100},
      {"100+", std::numeric_limits<float>::infinity()}};
  for (const CallerLine& caller : report.callers) {
    for (Spread& band : bands) {
      if (caller.last_ratio_value < band.below) {
        ++band.callers;
        break;
      }
    }
  }
  return bands;
}

// Two months of day places (month * 31 + day): a date that goes back by
// more than this is in a new year; by no more, a late record.
constexpr int kLateBy = 2 * 31;

// Past this many years every date is clamped anyway; the count stops here.
constexpr int kYearIndexLimit = 10000;

std::uint64_t rotate_left(std::uint64_t x, int bits) {
  return (x << bits) | (x >> (64 - bits));
}

// Makes `text` hold `bytes`. A caller's texts are written at every call,
// and mostly are as long as they were.
void set_text(std::string& text, std::string_view bytes) {
  if (text.size() == bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), text.begin());
  } else {
    text.assign(bytes);
  }
}

char folded(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns the eight bytes at `bytes`, the first lowest, as one number.
std::uint64_t little_endian_at(const char* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) {
    value = __builtin_bswap64(value);
  }
  return value;
}

// Returns eight bytes with A to Z made a to z, as `folded` makes each.
std::uint64_t folded_block(std::uint64_t bytes) {
  constexpr std::uint64_t kEach = 0x0101010101010101ULL;
  const std::uint64_t low_seven = bytes & (0x7f * kEach);
  // Each byte's top bit: set from 'A' up, and from past 'Z' up; neither
  // sum carries into the next byte.
  const std::uint64_t from_a = low_seven + (0x80 - 'A') * kEach;
  const std::uint64_t past_z = low_seven + (0x80 - 'Z' - 1) * kEach;
  const std::uint64_t upper = from_a & ~past_z & ~bytes & (0x80 * kEach);
  return bytes | (upper >> 2);
}

// True when `name` in one case is `folded_name`.
bool same_folded(std::string_view folded_name, std::string_view name) {
  if (folded_name.size() != name.size()) return false;
  size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) {
    std::uint64_t mine, known;
    std::memcpy(&mine, name.data() + at, 8);
    std::memcpy(&known, folded_name.data() + at, 8);
    if (folded_block(mine) != known) return false;
  }
  for (; at < name.size(); ++at) {
    if (folded(name[at]) != folded_name[at]) return false;
  }
  return true;
}

// SipHash-1-3 of a name's `bytes` in one case, under `key`: a keyed hash, so
// which names share a place in the table cannot be worked out without the key.
std::uint64_t folded_name_hash(const std::array<std::uint64_t, 2>& key,
                               std::string_view bytes) {
  std::uint64_t v0 = key[0] ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = key[1] ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = key[0] ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = key[1] ^ 0x7465646279746573ULL;
  // Inlined: called once a call, the hash is a good part of its cost.
  auto round = [&]() __attribute__((always_inline)) {
    v0 += v1;
    v1 = rotate_left(v1, 13) ^ v0;
    v0 = rotate_left(v0, 32);
    v2 += v3;
    v3 = rotate_left(v3, 16) ^ v2;
    v0 += v3;
    v3 = rotate_left(v3, 21) ^ v0;
    v2 += v1;
    v1 = rotate_left(v1, 17) ^ v2;
    v2 = rotate_left(v2, 32);
  };
  auto take = [&](std::uint64_t block) __attribute__((always_inline)) {
    v3 ^= block;
    round();
    v0 ^= block;
  };
  const size_t whole = bytes.size() / 8 * 8;
  for (size_t at = 0; at < whole; at += 8) {
    take(folded_block(little_endian_at(bytes.data() + at)));
  }
  // The last bytes, low first: from the 8 that end the name when it has
  // as many, so they are read in one load, not one at a time.
  const size_t tail = bytes.size() - whole;
  std::uint64_t rest = 0;
  if (tail != 0 && bytes.size() >= 8) {
    rest =
        little_endian_at(bytes.data() + bytes.size() - 8) >> (8 * (8 - tail));
  } else {
    for (size_t i = 0; i < tail; ++i) {
      rest |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i]))
              << (8 * i);
    }
  }
  take((static_cast<std::uint64_t>(bytes.size()) << 56) | folded_block(rest));
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace

ReportOptions report_options(const std::vector<std::string>& args) {
  ReportOptions options;
  for (size_t i = 0; i < args.size() && options.error.empty(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 == args.size()) {
        options.error = arg + " needs a value";
        return "";
      }
      return args[++i];
    };
    if (arg == "--csv") {
      options.form = ReportForm::kCsv;
    } else if (arg == "--json") {
      options.form = ReportForm::kJson;
    } else if (arg == "--html") {
      options.form = ReportForm::kHtml;
      options.html_file = value();
    } else if (arg == "--sort") {
      std::string order = value();
      if (order == "worst") {
        options.order = ReportOrder::kWorst;
      } else if (order == "name") {
        options.order = ReportOrder::kName;
      } else if (order == "calls") {
        options.order = ReportOrder::kCalls;
      } else if (order == "last") {
        options.order = ReportOrder::kLast;
      } else if (options.error.empty()) {
        options.error = "--sort takes worst, name, calls or last";
      }
    } else if (arg == "--year") {
      std::string year = value();
      options.year = std::atoi(year.c_str());
      if (options.error.empty() &&
          (options.year < 1980 || options.year > 9999)) {
        options.error = "--year takes a year such as 2026";
      }
    } else if (arg == "--strict") {
      options.strict = true;
    } else if (arg == "-h" || arg == "--help") {
      options.error = "help";
    } else if (arg == "--version") {
      options.error = "version";
    } else if ((arg.starts_with("-") && arg != "-") || !options.log.empty()) {
      options.error = "unknown argument: " + arg;
    } else {
      options.log = arg;
    }
  }
  if (options.log.empty()) options.log = "C:\\TOOLS\\TARVINE.LOG";
  return options;
}

std::string Day::text() const {
  std::string text = "0000-00-00";
  auto put = [&](size_t end, int value, int digits) {
    for (int i = 0; i < digits; ++i, value /= 10) {
      text[end - i] = static_cast<char>('0' + value % 10);
    }
  };
  put(3, std::clamp(year, 1, 9999), 4);
  put(6, month, 2);
  put(9, day, 2);
  return text;
}

LogSummary::LogSummary(std::array<std::uint64_t, 2> hash_key)
    : hash_key_(hash_key) {}

std::uint64_t LogSummary::hash_of(std::string_view name) const {
  return folded_name_hash(hash_key_, name);
}

namespace {

constexpr std::uint64_t kPlaceBits = 0xffffffff;

std::uint64_t tag_of(std::uint64_t hash) { return hash & ~kPlaceBits; }

}  // namespace

const CallerLine* LogSummary::likely_caller(std::uint64_t hash) const {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
    if (tag_of(slots_[at]) == tag_of(hash)) {
      return places_[(slots_[at] & kPlaceBits) - 1];
    }
  }
  return nullptr;
}

CallerLine& LogSummary::caller_named(std::string_view name,
                                     std::uint64_t hash) {
  // Kept at most half full, so a search ends soon at an empty slot.
  if (slots_.size() < 2 * (callers_.size() + 1)) {
    std::vector<std::uint64_t> grown(std::max<size_t>(64, slots_.size() * 2),
                                     0);
    const size_t mask = grown.size() - 1;
    for (std::uint64_t slot : slots_) {
      if (slot == 0) continue;
      const std::uint64_t known =
          hash_of(places_[(slot & kPlaceBits) - 1]->folded_name);
      size_t at = known & mask;
      while (grown[at] != 0) at = (at + 1) & mask;
      grown[at] = slot;
    }
    slots_.swap(grown);
  }
  const size_t mask = slots_.size() - 1;
  size_t at = hash & mask;
  for (; slots_[at] != 0; at = (at + 1) & mask) {
    if (tag_of(slots_[at]) != tag_of(hash)) continue;
    CallerLine& known = *places_[(slots_[at] & kPlaceBits) - 1];
    if (same_folded(known.folded_name, name)) return known;
  }
  slots_[at] = tag_of(hash) | (callers_.size() + 1);
  CallerLine& caller = callers_.emplace_back();
  places_.push_back(&caller);
  caller.folded_name.resize(name.size());
  std::transform(name.begin(), name.end(), caller.folded_name.begin(), folded);
  return caller;
}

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
      hash_at(i) = hash_of(entries[i].name);
      if (!slots_.empty()) {
        __builtin_prefetch(&slots_[hash_at(i) & (slots_.size() - 1)]);
      }
    }
    if (i >= kAhead && i - kAhead < count) {
      if (const CallerLine* caller = likely_caller(hash_at(i - kAhead))) {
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

  CallerLine& caller = caller_named(entry.name, hash);
  const bool without_uploads = !entry.had_uploads;
  if (caller.calls == 0 ||
      worse(without_uploads, entry.ratio_value, caller.worst_without_uploads,
            caller.worst_ratio_value)) {
    set_text(caller.worst_ratio, entry.ratio_shown);
    caller.worst_ratio_value = entry.ratio_value;
    caller.worst_without_uploads = without_uploads;
  }
  const Day day{year_index, entry.month, entry.day};
  if (caller.calls == 0) caller.first_day = day;
  ++caller.calls;
  caller.last_day = day;
  set_text(caller.name, entry.name);
  set_text(caller.location, entry.location);
  set_text(caller.last_ratio, entry.ratio_shown);
  caller.last_ratio_value = entry.ratio_value;
  caller.last_had_uploads = entry.had_uploads;
}

void LogSummary::place_calls(const Seen& seen) {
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
  report.callers = std::move(callers_);
  places_ = {};
  for (CallerLine& caller : report.callers) {
    caller.first_day.year = year_of(caller.first_day.year);
    caller.last_day.year = year_of(caller.last_day.year);
  }
  auto by_name = [](const CallerLine& a, const CallerLine& b) {
    return a.folded_name < b.folded_name;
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

bool write_report_text(const LogReport& report, std::string_view source,
                       const ReportSink& sink) {
  ReportOut out(sink);
  out += "Transfer log " + std::string(source) + ": " +
         std::to_string(report.callers.size()) + " callers, " +
         std::to_string(report.calls) + " calls";
  if (report.skipped_lines > 0) {
    out += ", " + std::to_string(report.skipped_lines) +
           (report.skipped_lines == 1 ? " line" : " lines") + " skipped (";
    for (size_t i = 0; i < report.first_skipped.size(); ++i) {
      out +=
          (i == 0 ? "line " : ", ") + std::to_string(report.first_skipped[i]);
    }
    if (report.skipped_lines > static_cast<long>(report.first_skipped.size())) {
      out += ", ...";
    }
    out += ")";
  }
  out += ambiguous_words(report);
  out += "\n\n";
  out += padded("Caller", 24) + padded("From", 20) + right("Calls", 6) + "  " +
         padded("First", 11) + padded("Last", 11) + padded("Last", 10) +
         padded("Worst", 10) + "Up\n";
  for (const CallerLine& caller : report.callers) {
    out += column(caller.name, 23) + " " + column(caller.location, 19) + " " +
           right(std::to_string(caller.calls), 6) + "  " +
           padded(caller.first_day.text(), 11) +
           padded(caller.last_day.text(), 11) + padded(caller.last_ratio, 10) +
           padded(caller.worst_ratio, 10) +
           (caller.last_had_uploads ? "1:" : "0:") + "\n";
  }
  if (!report.last_days.empty()) {
    out += "\nCalls per day, the 30 days to " +
           report.last_days.back().day.text() + "\n";
    long most = 1;
    for (const DayCount& day : report.last_days)
      most = std::max(most, day.calls);
    for (const DayCount& day : report.last_days) {
      long width = (day.calls * 40 + most - 1) / most;
      std::string bar;
      for (long i = 0; i < width; ++i) bar += "\u2588";
      out += day.day.text().substr(5) + " " + bar +
             (day.calls > 0 ? " " + std::to_string(day.calls) : "") + "\n";
    }
  }
  return out.finish();
}

bool write_report_csv(const LogReport& report, const ReportSink& sink) {
  ReportOut out(sink);
  out +=
      "name,location,calls,first_day,last_day,last_ratio,worst_ratio,"
      "last_had_uploads\r\n";
  // Each row is made in place, in strings kept from row to row: a report
  // may have millions.
  std::string row;
  std::string text;
  for (const CallerLine& caller : report.callers) {
    row.clear();
    for (const std::string* bytes : {&caller.name, &caller.location}) {
      text.clear();
      append_utf8_from_cp437(text, *bytes);
      append_csv_field(row, text);
      row.push_back(',');
    }
    row += std::to_string(caller.calls);
    row.push_back(',');
    row += caller.first_day.text();
    row.push_back(',');
    row += caller.last_day.text();
    row.push_back(',');
    append_csv_field(row, caller.last_ratio);
    row.push_back(',');
    append_csv_field(row, caller.worst_ratio);
    row += caller.last_had_uploads ? ",true\r\n" : ",false\r\n";
    out += row;
  }
  return out.finish();
}

bool write_report_json(const LogReport& report, std::string_view source,
                       const ReportSink& sink) {
  ReportOut out(sink);
  out += "{\"log\": " + json_string(source) +
         ", \"calls\": " + std::to_string(report.calls) +
         ", \"ambiguous_calls\": " + std::to_string(report.ambiguous_calls) +
         ", \"skipped_lines\": " + std::to_string(report.skipped_lines) +
         ", \"first_skipped_lines\": [";
  for (size_t i = 0; i < report.first_skipped.size(); ++i) {
    out += (i == 0 ? "" : ", ") + std::to_string(report.first_skipped[i]);
  }
  out += "], \"callers\": [";
  for (size_t i = 0; i < report.callers.size(); ++i) {
    const CallerLine& caller = report.callers[i];
    out += std::string(i == 0 ? "" : ", ") +
           "\n  {\"name\": " + json_string(utf8_from_cp437(caller.name)) +
           ", \"location\": " + json_string(utf8_from_cp437(caller.location)) +
           ", \"calls\": " + std::to_string(caller.calls) +
           ", \"first_day\": \"" + caller.first_day.text() +
           "\", \"last_day\": \"" + caller.last_day.text() +
           "\", \"last_ratio\": " + json_string(caller.last_ratio) +
           ", \"worst_ratio\": " + json_string(caller.worst_ratio) +
           ", \"last_had_uploads\": " +
           (caller.last_had_uploads ? "true" : "false") + "}";
  }
  out += "], \"calls_per_day\": [";
  for (size_t i = 0; i < report.last_days.size(); ++i) {
    out += std::string(i == 0 ? "" : ", ") + "{\"day\": \"" +
           report.last_days[i].day.text() +
           "\", \"calls\": " + std::to_string(report.last_days[i].calls) + "}";
  }
  out += "]}\n";
  return out.finish();
}

bool write_report_html(const LogReport& report, std::string_view source,
                       const ReportSink& sink) {
  ReportOut out(sink);
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<title>KELDOR transfer log</title>\n<style>\n"
      "body{font-family:sans-serif;margin:2em;color:#123;background:#fff}\n"
      "table{border-collapse:collapse;margin-top:1em}\n"
      "th,td{border:1px solid #bbc;padding:.25em .6em;text-align:left}\n"
      "th{background:#1a3d8f;color:#fff}td.n{text-align:right}\n"
      "tr:nth-child(even) td{background:#eef1f8}\n"
      ".charts{display:flex;gap:2em;flex-wrap:wrap}\n"
      "figure{margin:1em 0}figcaption{font-weight:bold;margin-bottom:.3em}\n"
      "</style></head><body>\n<h1>KELDOR transfer log</h1>\n<p>" +
      html_text(source) + ": " + std::to_string(report.callers.size()) +
      " callers, " + std::to_string(report.calls) + " calls";
  if (report.skipped_lines > 0) {
    out += ", " + std::to_string(report.skipped_lines) + " lines skipped";
  }
  out += html_text(ambiguous_words(report));
  out += "</p>\n<div class=\"charts\">\n";
  // Calls per day: one bar a day.
  long most = 1;
  for (const DayCount& day : report.last_days) most = std::max(most, day.calls);
  const int width = 600, height = 220, bottom = 190, top = 20;
  out +=
      "<figure><figcaption>Calls per day, the last 30 days</figcaption>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      std::to_string(width) + "\" height=\"" + std::to_string(height) +
      "\" role=\"img\" aria-label=\"Calls per day\">\n"
      "<line x1=\"30\" y1=\"" +
      std::to_string(bottom) + "\" x2=\"" + std::to_string(width - 10) +
      "\" y2=\"" + std::to_string(bottom) + "\" stroke=\"#123\"/>\n";
  for (size_t i = 0; i < report.last_days.size(); ++i) {
    const DayCount& day = report.last_days[i];
    long bar = day.calls * (bottom - top) / most;
    int x = 34 + static_cast<int>(i) * 18;
    out += "<rect x=\"" + std::to_string(x) + "\" y=\"" +
           std::to_string(bottom - bar) + "\" width=\"14\" height=\"" +
           std::to_string(bar) + "\" fill=\"#1a3d8f\"><title>" +
           day.day.text() + ": " + std::to_string(day.calls) +
           " calls</title></rect>\n";
    if (i % 5 == 0 || i + 1 == report.last_days.size()) {
      out += "<text x=\"" + std::to_string(x) + "\" y=\"" +
             std::to_string(bottom + 16) + "\" font-size=\"11\">" +
             day.day.text().substr(5) + "</text>\n";
    }
  }
  out += "<text x=\"2\" y=\"" + std::to_string(top + 4) +
         "\" font-size=\"11\">" + std::to_string(most) +
         "</text>\n</svg></figure>\n";
  // The spread of the last ratios over the callers.
  std::vector<Spread> bands = spread_of(report);
  long widest = 1;
  for (const Spread& band : bands) widest = std::max(widest, band.callers);
  out +=
      "<figure><figcaption>Callers by the ratio of their last "
      "call</figcaption>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"420\" height=\"" +
      std::to_string(30 + 26 * bands.size()) +
      "\" role=\"img\" aria-label=\"Callers by last ratio\">\n";
  for (size_t i = 0; i < bands.size(); ++i) {
    int y = 10 + static_cast<int>(i) * 26;
    long bar = bands[i].callers * 300 / widest;
    out += "<text x=\"0\" y=\"" + std::to_string(y + 15) +
           "\" font-size=\"12\">" + bands[i].label +
           "</text>\n<rect x=\"60\" y=\"" + std::to_string(y) + "\" width=\"" +
           std::to_string(bar) + "\" height=\"20\" fill=\"" +
           (i < 2   ? "#2a8f4a"
            : i < 4 ? "#d9a400"
                    : "#c0392b") +
           "\"/>\n<text x=\"" + std::to_string(66 + bar) + "\" y=\"" +
           std::to_string(y + 15) + "\" font-size=\"12\">" +
           std::to_string(bands[i].callers) + "</text>\n";
  }
  out +=
      "</svg></figure>\n</div>\n<table>\n<thead><tr><th>Caller</th><th>From</"
      "th>"
      "<th>Calls</th><th>First</th><th>Last</th><th>Last ratio</th>"
      "<th>Worst ratio</th><th>Uploads last call</th></tr></thead>\n<tbody>\n";
  for (const CallerLine& caller : report.callers) {
    out += "<tr><td>" + html_text(utf8_from_cp437(caller.name)) + "</td><td>" +
           html_text(utf8_from_cp437(caller.location)) +
           "</td><td class=\"n\">" + std::to_string(caller.calls) +
           "</td><td>" + caller.first_day.text() + "</td><td>" +
           caller.last_day.text() + "</td><td>" + html_text(caller.last_ratio) +
           "</td><td>" + html_text(caller.worst_ratio) + "</td><td>" +
           (caller.last_had_uploads ? "yes" : "no") + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n</body></html>\n";
  return out.finish();
}

namespace {

// Returns what a report writer wrote, whole.
std::string whole(const std::function<void(const ReportSink&)>& write) {
  std::string text;
  write([&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

}  // namespace

std::string report_text(const LogReport& report, std::string_view source) {
  return whole(
      [&](const ReportSink& sink) { write_report_text(report, source, sink); });
}

std::string report_csv(const LogReport& report) {
  return whole([&](const ReportSink& sink) { write_report_csv(report, sink); });
}

std::string report_json(const LogReport& report, std::string_view source) {
  return whole(
      [&](const ReportSink& sink) { write_report_json(report, source, sink); });
}

std::string report_html(const LogReport& report, std::string_view source) {
  return whole(
      [&](const ReportSink& sink) { write_report_html(report, source, sink); });
}

}  // namespace keldor
