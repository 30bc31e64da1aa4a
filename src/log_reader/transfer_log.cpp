#include "log_reader/transfer_log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "console/numbers.h"
#include "host/host_error.h"
#include "host/text_io.h"

namespace keldor {
namespace {

constexpr std::string_view kOn = "  On: ";
constexpr std::string_view kCur = " / Cur: ";
constexpr std::string_view kFrom = ",  From: ";
constexpr std::string_view kRatio = "U/l D/l Ratio = ";
constexpr std::string_view kVersion = "          KELDOR v";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int two_digits(std::string_view text) {
  return (text[0] - '0') * 10 + (text[1] - '0');
}

// True for "HH:MM".
bool is_clock(std::string_view text) {
  return text.size() == 5 && is_digit(text[0]) && is_digit(text[1]) &&
         text[2] == ':' && is_digit(text[3]) && is_digit(text[4]);
}

// True for a text the number-to-text rule can have written, less its sign
// character: digits, a point, an exponent.
bool is_ratio_text(std::string_view text) {
  if (text.empty()) return false;
  bool digit = false;
  for (char c : text) {
    if (is_digit(c)) {
      digit = true;
    } else if (c != '.' && c != 'E' && c != '+' && c != '-') {
      return false;
    }
  }
  return digit;
}

// Returns the last place at which `text` holds `part`, as rfind does,
// checking one character before each whole comparison: the version mark
// lies a few places from the end of a long line.
size_t last_place_of(std::string_view text, std::string_view part) {
  if (part.empty() || part.size() > text.size()) return text.rfind(part);
  const char last = part.back();
  for (size_t at = text.size() - part.size() + 1; at-- > 0;) {
    if (text[at + part.size() - 1] == last &&
        text.compare(at, part.size(), part) == 0) {
      return at;
    }
  }
  return std::string_view::npos;
}

// Returns the value of a ratio figure: digits alone, as most are, read
// here (below 2^24 every whole number is a single exactly); any other by
// the number-to-value rule.
float ratio_value_of(std::string_view figure) {
  if (figure.size() <= 7) {
    std::int32_t whole = 0;
    bool digits = true;
    for (char c : figure) {
      digits = digits && is_digit(c);
      whole = whole * 10 + (c - '0');
    }
    if (digits) return static_cast<float>(whole);
  }
  return number_value(figure);
}

}  // namespace

bool parse_record(const std::array<std::string_view, 5>& lines,
                  LogEntry& entry) {
  if (!lines[0].empty() || !lines[4].empty()) return false;
  // "12/24  On: 14:05 / Cur: 09:30"
  std::string_view when = lines[1];
  if (when.size() < 5 + kOn.size() + kCur.size() + 5 || !is_digit(when[0]) ||
      !is_digit(when[1]) || when[2] != '/' || !is_digit(when[3]) ||
      !is_digit(when[4]) || when.substr(5, kOn.size()) != kOn) {
    return false;
  }
  size_t cur = when.size() - 5 - kCur.size();
  if (when.substr(cur, kCur.size()) != kCur ||
      !is_clock(when.substr(cur + kCur.size()))) {
    return false;
  }
  entry.month = two_digits(when.substr(0, 2));
  entry.day = two_digits(when.substr(3, 2));
  if (entry.month < 1 || entry.month > 12 || entry.day < 1 || entry.day > 31) {
    return false;
  }
  // "JOHN Q. PUBLIC,  From: SPRINGFIELD, IL"
  size_t from = lines[2].find(kFrom);
  if (from == std::string_view::npos) return false;
  // "U/l D/l Ratio = 1:12          KELDOR v1.04c"
  std::string_view ratio = lines[3];
  if (!ratio.starts_with(kRatio)) return false;
  ratio.remove_prefix(kRatio.size());
  // "0:" for no uploads, "1:" for some, both for a count between 0 and 1.
  using namespace std::string_view_literals;
  std::string_view prefix = ratio.starts_with("0:1:"sv) ? "0:1"sv
                            : ratio.starts_with("0:"sv) ? "0"sv
                            : ratio.starts_with("1:"sv) ? "1"sv
                                                        : ""sv;
  if (prefix.empty()) return false;
  size_t colon = prefix.size();
  size_t version = last_place_of(ratio, kVersion);
  if (version == std::string_view::npos || version < colon + 1 ||
      version + kVersion.size() == ratio.size() ||
      ratio.substr(version + kVersion.size()).find(' ') !=
          std::string_view::npos) {
    return false;
  }
  std::string_view figure = ratio.substr(colon + 1, version - colon - 1);
  if (!is_ratio_text(figure)) return false;
  try {
    entry.ratio_value = ratio_value_of(figure);
  } catch (const Failure&) {
    return false;
  }
  entry.ambiguous =
      lines[2].find(kFrom, from + kFrom.size()) != std::string_view::npos;
  entry.name.assign(lines[2].substr(0, from));
  entry.location.assign(lines[2].substr(from + kFrom.size()));
  entry.prefix.assign(prefix);
  entry.ratio.assign(figure);
  return true;
}

LogReader::LogReader(std::function<void(LogEntry&&)> on_entry)
    : on_entry_(std::move(on_entry)) {}

void LogReader::feed(std::string_view bytes) {
  if (ended_) return;
  // Nothing after the end-of-file mark is ever read.
  if (const void* mark = std::memchr(bytes.data(), 0x1A, bytes.size())) {
    bytes = bytes.substr(
        0, static_cast<size_t>(static_cast<const char*>(mark) - bytes.data()));
    ended_ = true;
  }
  const bool nuls = std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
  while (!bytes.empty()) {
    // Between records, a whole record in the bytes at hand is read where
    // it lies, without copying its lines: most of a log is records.
    if (window_size_ == 0 && line_.empty() && !line_too_long_ && !nuls &&
        read_record_in_place(bytes)) {
      continue;
    }
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    if (found == nullptr) {
      add_to_line(bytes, nuls);
      return;
    }
    size_t end =
        static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
    add_to_line(bytes.substr(0, end), nuls);
    end_line();
    bytes.remove_prefix(end + 1);
  }
}

bool LogReader::read_record_in_place(std::string_view& bytes) {
  std::array<std::string_view, 5> lines;
  size_t at = 0;
  for (std::string_view& line : lines) {
    const void* found = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
    if (found == nullptr) return false;
    size_t end =
        static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
    line = bytes.substr(at, end - at);
    if (line.size() > kMaxTextLength) return false;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
  }
  if (!parse_record(lines, entry_)) return false;
  entry_.line = line_number_ + 1;
  line_number_ += 5;
  window_start_ = line_number_ + 1;
  on_entry_(std::move(entry_));
  bytes.remove_prefix(at);
  return true;
}

void LogReader::add_to_line(std::string_view text, bool nuls) {
  // NUL bytes are ignored, as DOS text readers ignore them.
  while (!text.empty()) {
    size_t nul = nuls ? text.find('\0') : std::string_view::npos;
    std::string_view piece = text.substr(0, nul);
    size_t room = kMaxTextLength - std::min(kMaxTextLength, line_.size());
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
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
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
  if (whole && parse_record(lines, entry_)) {
    entry_.line = window_start_;
    on_entry_(std::move(entry_));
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
