#include "keldor_report/read_log.h"

#include <memory>

#include "host/drive.h"
#include "keldor_report/log_summary.h"
#include "keldor_report/transfer_log.h"

namespace keldor {
namespace {

// One buffer, read into again and again: memory stays flat whatever the
// log's size. The records are found and counted in the thread that reads
// them, where the bytes were just read: on 2027-01-03 this took 65 ms on
// bench/report.sh's log, in any piece size from 64 KiB to 4 MiB, where
// reading, finding and counting on three threads took 55 ms of wall time
// and 105 ms of processor time, most of the difference the threads'
// hand-overs.
constexpr size_t kPieceSize = size_t{1} << 20;

}  // namespace

LogReport read_log_report(int fd, int last_year, ReportOrder order,
                          std::array<std::uint64_t, 2> hash_key) {
  LogSummary summary(hash_key);
  LogReader reader(
      [&](std::span<const LogEntry> entries) { summary.add(entries); });
  auto buffer = std::make_unique_for_overwrite<char[]>(kPieceSize);
  while (size_t got = read_some(fd, buffer.get(), kPieceSize)) {
    reader.feed(std::string_view(buffer.get(), got));
  }
  reader.finish();
  LogReport report = std::move(summary).report(last_year, order);
  report.skipped_lines = reader.skipped_lines();
  report.first_skipped = reader.first_skipped();
  return report;
}

}  // namespace keldor
