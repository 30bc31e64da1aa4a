#include "keldor_report/read_log.h"

#include "keldor_report/entry_pipe.h"
#include "keldor_report/log_summary.h"
#include "keldor_report/transfer_log.h"

namespace keldor {

LogReport read_log_report(int fd, int last_year, ReportOrder order,
                          std::array<std::uint64_t, 2> hash_key) {
  LogSummary summary(hash_key);
  // Reading the log, finding its records and counting them are done side
  // by side: finding and counting cost about the same.
  EntryPipe pipe(
      fd, [&](std::span<const LogEntry> entries) { summary.add(entries); });
  LogReader reader(
      [&](std::span<const LogEntry> entries) { pipe.put(entries); });
  for (std::string_view piece; !(piece = pipe.next_piece()).empty();) {
    reader.feed(piece, pipe.piece_marks());
  }
  reader.finish();
  pipe.finish();
  LogReport report = std::move(summary).report(last_year, order);
  report.skipped_lines = reader.skipped_lines();
  report.first_skipped = reader.first_skipped();
  return report;
}

}  // namespace keldor
