#include "keldor_report/transfer_log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "console/numbers.h"
#include "host/host_error.h"
#include "host/text_io.h"
#include "keldor_report/log_report.h"

namespace keldor {
namespace {

constexpr std::string_view kOn = "  On: ";
constexpr std::string_view kCur = " / Cur: ";
constexpr std::string_view kFrom = ",  From: ";
constexpr std::string_view kRatio = "U/l D/l Ratio = ";
constexpr std::string_view kVersion = "          KELDOR v";
// The longest line a run writes: a name and a location of the longest text
// each, and the mark between them.
constexpr size_t kLongestLine = 2 * kMaxTextLength + kFrom.size();
// A report keeps the length of each text of a record in 16 bits: none is
// longer than a line less the name line's mark, or the ratio line's text.
static_assert(kLongestLine - kFrom.size() <=
              std::numeric_limits<decltype(CallerLine::name_size)>::max());

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when the `size` bytes at `one` and `other` are the same, compared
// `Block` bytes at a time, the last block ending where they end.
template <typename Block>
[[gnu::always_inline]] inline bool same_blocks(const char* one,
                                               const char* other, size_t size) {
  auto differ = [&](size_t at) {
    Block mine, wanted;
    std::memcpy(&mine, one + at, sizeof mine);
    std::memcpy(&wanted, other + at, sizeof wanted);
    return mine != wanted;
  };
  for (size_t at = 0; at + sizeof(Block) < size; at += sizeof(Block)) {
    if (differ(at)) return false;
  }
  return !differ(size - sizeof(Block));
}

// True when `text` holds `part` at `at`. The fixed texts of a record are
// compared a few bytes at a time, without a call: this is done several
// times for every record.
[[gnu::always_inline]] inline bool holds_at(std::string_view text, size_t at,
                                            std::string_view part) {
  if (text.size() < at || text.size() - at < part.size()) return false;
  const char* here = text.data() + at;
  if (part.size() >= 8) {
    return same_blocks<std::uint64_t>(here, part.data(), part.size());
  }
  if (part.size() >= 4) {
    return same_blocks<std::uint32_t>(here, part.data(), part.size());
  }
  for (size_t i = 0; i < part.size(); ++i) {
    if (here[i] != part[i]) return false;
  }
  return true;
}

int two_digits(const char* text) {
  return (text[0] - '0') * 10 + (text[1] - '0');
}

// True for "HH:MM" at `text`.
bool is_clock(const char* text) {
  return is_digit(text[0]) && is_digit(text[1]) && text[2] == ':' &&
         is_digit(text[3]) && is_digit(text[4]);
}

// Returns the first place at or after `at` where `line` holds ",  From: ",
// as find does, comparing only where there is a colon: a location has
// commas more often. Inlined: it is done twice for every record.
[[gnu::always_inline]] inline size_t from_mark_in(std::string_view line,
                                                  size_t at) {
  constexpr size_t kColon = kFrom.find(':');
  for (at += kColon; at < line.size(); ++at) {
    const void* colon = std::memchr(line.data() + at, ':', line.size() - at);
    if (colon == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(colon) - line.data());
    if (holds_at(line, at - kColon, kFrom)) return at - kColon;
  }
  return std::string_view::npos;
}

// parse_record, inlined where records are read in place: it is done for
// every record.
[[gnu::always_inline]] inline bool parse_lines(
    const std::array<std::string_view, 5>& lines, LogEntry& entry) {
  if (!lines[0].empty() || !lines[4].empty()) return false;
  // "12/24  On: 14:05 / Cur: 09:30"
  std::string_view when = lines[1];
  if (when.size() < 5 + kOn.size() + kCur.size() + 5 || !is_digit(when[0]) ||
      !is_digit(when[1]) || when[2] != '/' || !is_digit(when[3]) ||
      !is_digit(when[4]) || !holds_at(when, 5, kOn)) {
    return false;
  }
  size_t cur = when.size() - 5 - kCur.size();
  if (!holds_at(when, cur, kCur) ||
      !is_clock(when.data() + cur + kCur.size())) {
    return false;
  }
  entry.month = two_digits(when.data());
  entry.day = two_digits(when.data() + 3);
  if (entry.month < 1 || entry.month > 12 || entry.day < 1 || entry.day > 31) {
    return false;
  }
  // "JOHN Q. PUBLIC,  From: SPRINGFIELD, IL"
  const std::string_view name_line = lines[2];
  size_t from = from_mark_in(name_line, 0);
  if (from == std::string_view::npos) return false;
  // "U/l D/l Ratio = 1:12          KELDOR v1.04c"
  std::string_view ratio = lines[3];
  if (!holds_at(ratio, 0, kRatio)) return false;
  ratio.remove_prefix(kRatio.size());
  // "0:" for no uploads, "1:" for some, both for a count between 0 and 1.
  size_t colon;
  if (holds_at(ratio, 0, "0:1:")) {
    colon = 3;
  } else if (holds_at(ratio, 0, "0:") || holds_at(ratio, 0, "1:")) {
    colon = 1;
  } else {
    return false;
  }
  // The figure holds no space, so the version mark starts at the first
  // one: digits, a point and an exponent, as the number-to-text rule
  // writes them (less the sign character), then "          KELDOR v" and
  // a version without a space.
  size_t version = colon + 1;
  bool digits_only = true;
  bool digit = false;
  std::uint32_t whole = 0;  // of digits alone, when there are 7 or fewer
  for (; version < ratio.size() && ratio[version] != ' '; ++version) {
    const char c = ratio[version];
    if (is_digit(c)) {
      digit = true;
      whole = whole * 10 + static_cast<std::uint32_t>(c - '0');
    } else if (c == '.' || c == 'E' || c == '+' || c == '-') {
      digits_only = false;
    } else {
      return false;
    }
  }
  const std::string_view figure(ratio.data() + colon + 1, version - colon - 1);
  const size_t mark_end = version + kVersion.size();
  if (!digit || !holds_at(ratio, version, kVersion) ||
      mark_end == ratio.size() ||
      std::memchr(ratio.data() + mark_end, ' ', ratio.size() - mark_end)) {
    return false;
  }
  // Below 2^24 every whole number is a single exactly.
  if (digits_only && figure.size() <= 7) {
    entry.ratio_value = static_cast<float>(whole);
  } else {
    try {
      entry.ratio_value = number_value(figure);
    } catch (const Failure&) {
      return false;
    }
  }
  const size_t place = from + kFrom.size();
  entry.ambiguous = from_mark_in(name_line, place) != std::string_view::npos;
  entry.name = std::string_view(name_line.data(), from);
  entry.location =
      std::string_view(name_line.data() + place, name_line.size() - place);
  entry.ratio_shown = std::string_view(ratio.data(), version);
  entry.had_uploads = colon == 3 || ratio[0] == '1';
  return true;
}

}  // namespace

bool parse_record(const std::array<std::string_view, 5>& lines,
                  LogEntry& entry) {
  return parse_lines(lines, entry);
}

LogReader::LogReader(std::function<void(std::span<const LogEntry>)> on_entries)
    : on_entries_(std::move(on_entries)) {}

PieceMarks marks_of(std::string_view bytes) {
  PieceMarks marks;
  if (const void* mark = std::memchr(bytes.data(), 0x1A, bytes.size())) {
    marks.end =
        static_cast<size_t>(static_cast<const char*>(mark) - bytes.data());
  }
  const std::string_view read = bytes.substr(0, marks.end);
  marks.nuls = std::memchr(read.data(), 0, read.size()) != nullptr;
  return marks;
}

void LogReader::feed(std::string_view bytes, const PieceMarks& marks) {
  if (ended_) return;
  // Nothing after the end-of-file mark is ever read.
  if (marks.end != std::string_view::npos) {
    bytes = bytes.substr(0, marks.end);
    ended_ = true;
  }
  const bool nuls = marks.nuls;
  while (!bytes.empty()) {
    // The LF of a CR LF whose CR ended the last line, here or in the bytes
    // fed before; NULs between them are ignored, as everywhere.
    if (after_cr_) {
      if (bytes[0] == '\0' || bytes[0] == '\n') {
        after_cr_ = bytes[0] == '\0';
        bytes.remove_prefix(1);
        continue;
      }
      after_cr_ = false;
    }
    // Between records, a whole record in the bytes at hand is read where
    // it lies, without copying its lines: most of a log is records.
    if (window_size_ == 0 && line_.empty() && !line_too_long_ && !nuls &&
        read_record_in_place(bytes)) {
      continue;
    }
    // The batch's views are into these bytes; the lines kept from here on
    // are copies, and their records go on at once.
    pass_on_batch();
    const void* found = std::memchr(bytes.data(), '\r', bytes.size());
    if (found == nullptr) {
      add_to_line(bytes, nuls);
      return;
    }
    size_t end =
        static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
    add_to_line(bytes.substr(0, end), nuls);
    end_line();
    bytes.remove_prefix(end + 1);
    after_cr_ = true;
  }
  pass_on_batch();
}

void LogReader::pass_on_batch() {
  if (batched_ == 0) return;
  on_entries_(std::span<const LogEntry>(batch_.data(), batched_));
  batched_ = 0;
}

bool LogReader::read_record_in_place(std::string_view& bytes) {
  std::array<std::string_view, 5> lines;
  size_t at = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t end = at;
    // A record's first and last lines are empty: looked at, not searched.
    if (i == 0 || i == 4) {
      if (at >= bytes.size() || bytes[at] != '\r') return false;
    } else {
      const void* found =
          std::memchr(bytes.data() + at, '\r', bytes.size() - at);
      if (found == nullptr) return false;
      end = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
      lines[i] = std::string_view(bytes.data() + at, end - at);
      if (lines[i].size() > kLongestLine) return false;
    }
    at = end + 1;
    if (at < bytes.size() && bytes[at] == '\n') ++at;
  }
  LogEntry& entry = batch_[batched_];
  if (!parse_lines(lines, entry)) return false;
  entry.line = line_number_ + 1;
  line_number_ += 5;
  window_start_ = line_number_ + 1;
  // A CR last may yet have its LF in the bytes fed next.
  after_cr_ = bytes[at - 1] == '\r';
  bytes.remove_prefix(at);
  if (++batched_ == kBatch) pass_on_batch();
  return true;
}

void LogReader::add_to_line(std::string_view text, bool nuls) {
  // NUL bytes are ignored, as DOS text readers ignore them.
  while (!text.empty()) {
    size_t nul = nuls ? text.find('\0') : std::string_view::npos;
    std::string_view piece = text.substr(0, nul);
    size_t room = kLongestLine - std::min(kLongestLine, line_.size());
    if (piece.size() > room) line_too_long_ = true;
    line_.append(piece.substr(0, room));
    if (nul == std::string_view::npos) break;
    text.remove_prefix(nul + 1);
  }
}

void LogReader::finish() {
  if (!line_.empty() || line_too_long_) end_line();
  while (window_size_ > 0) skip_first();
}

void LogReader::end_line() {
  ++line_number_;
  int slot = (window_first_ + window_size_) % 5;
  window_[slot].swap(line_);
  window_too_long_[slot] = line_too_long_;
  line_.clear();
  line_too_long_ = false;
  if (window_size_ == 0) window_start_ = line_number_;
  if (++window_size_ < 5) return;
  std::array<std::string_view, 5> lines;
  bool whole = true;
  for (int i = 0; i < 5; ++i) {
    int at = (window_first_ + i) % 5;
    lines[i] = window_[at];
    whole = whole && !window_too_long_[at];
  }
  LogEntry entry;
  if (whole && parse_record(lines, entry)) {
    entry.line = window_start_;
    on_entries_(std::span<const LogEntry>(&entry, 1));
    window_size_ = 0;
  } else {
    skip_first();
  }
}

void LogReader::skip_first() {
  ++skipped_;
  if (first_skipped_.size() < kSkippedShown) {
    first_skipped_.push_back(window_start_);
  }
  window_first_ = (window_first_ + 1) % 5;
  --window_size_;
  ++window_start_;
}

}  // namespace keldor
