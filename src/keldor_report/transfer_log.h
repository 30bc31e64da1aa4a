// Reading the transfer log back: the five-line records the run appends,
// found among whatever else other programs wrote into the BBS's log.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keldor {

// One record, its fields as written. The texts are views into the lines
// the record was read from, good only until the reader reads on.
struct LogEntry {
  int month = 0;
  int day = 0;
  std::string_view name;
  std::string_view location;
  // The ratio as the log shows it: "1:12", "0:25", or "0:1:0.5" for a
  // count of uploads between 0 and 1.
  std::string_view ratio_shown;
  float ratio_value = 0;  // of the figure after the last colon
  // True when the caller had uploads ("1:", or "0:1:").
  bool had_uploads = false;
  long line = 0;  // the line the record starts on (its empty first line)
  // The name line holds ",  From: " more than once, so where the name ends
  // cannot be told: a caller named "A,  From: B" can pass for caller A.
  bool ambiguous = false;
};

// Reads the record five lines (without line ends) make into `entry`;
// false when they are not one.
bool parse_record(const std::array<std::string_view, 5>& lines,
                  LogEntry& entry);

// What in a piece of a log changes how it is read: where a Ctrl-Z ends it,
// and whether there are NUL bytes before that.
struct PieceMarks {
  size_t end = std::string_view::npos;  // the first Ctrl-Z's place
  bool nuls = false;
};

// Returns the marks of `bytes`. Apart from LogReader, so that they can be
// found by the thread that read the bytes, while they are at hand there.
PieceMarks marks_of(std::string_view bytes);

// Reads a log front to back, in pieces of any size, keeping no more than a
// record's lines: the whole records go to `on_entries` in log order, a few
// at a time (so that whoever takes them can look up several callers at
// once), each batch before the reader reads on; every other line is
// counted as skipped. A line ends as the run's own reads end one, at CR LF
// or a lone CR: a lone LF is a byte of the line, as in a field the run read
// from a drop file with mixed line ends. Reading stops at a Ctrl-Z, as DOS
// text ends there; NUL bytes are ignored.
class LogReader {
 public:
  explicit LogReader(std::function<void(std::span<const LogEntry>)> on_entries);

  void feed(std::string_view bytes) { feed(bytes, marks_of(bytes)); }
  // The same, given the marks_of the bytes.
  void feed(std::string_view bytes, const PieceMarks& marks);
  // Ends the log: its last line, and what is left of a record cut short.
  void finish();

  long skipped_lines() const { return skipped_; }
  // The first few lines skipped, by number from 1.
  const std::vector<long>& first_skipped() const { return first_skipped_; }

 private:
  // Reads a whole record at the start of `bytes`, where it lies, and takes
  // it off them; false, taking nothing, when they do not start with one.
  bool read_record_in_place(std::string_view& bytes);
  // Adds to the line being read, NUL bytes dropped when there may be some.
  void add_to_line(std::string_view text, bool nuls);
  void end_line();
  void skip_first();
  // Hands on the records read in place so far.
  void pass_on_batch();

  std::function<void(std::span<const LogEntry>)> on_entries_;
  // Records read where they lie in the bytes being fed.
  static constexpr size_t kBatch = 128;
  std::array<LogEntry, kBatch> batch_;
  size_t batched_ = 0;
  std::string line_;
  bool line_too_long_ = false;
  bool ended_ = false;     // a Ctrl-Z was read
  bool after_cr_ = false;  // the last byte fed ended a line at a CR
  long line_number_ = 0;
  // The lines that may yet start a record, oldest at window_first_.
  std::array<std::string, 5> window_;
  std::array<bool, 5> window_too_long_{};
  int window_first_ = 0;
  int window_size_ = 0;
  long window_start_ = 1;  // the number of the oldest line
  long skipped_ = 0;
  std::vector<long> first_skipped_;
};

// How many skipped line numbers a report names.
inline constexpr size_t kSkippedShown = 5;

}  // namespace keldor
