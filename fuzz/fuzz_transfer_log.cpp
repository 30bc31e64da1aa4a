// The transfer-log reader on any bytes, fed whole and in pieces of every
// size the input's first byte picks: the same records and the same skipped
// lines either way, and every report form made from them.
#include <cstdlib>
#include <string>
#include <vector>

#include "keldor_report/log_summary.h"
#include "keldor_report/report_forms.h"
#include "keldor_report/transfer_log.h"

namespace {

struct Read {
  std::vector<std::string> names;
  long skipped = 0;
  keldor::LogReport report;
};

Read read(std::string_view bytes, size_t piece) {
  using namespace keldor;
  Read result;
  LogSummary summary;
  LogReader reader([&](std::span<const LogEntry> entries) {
    for (const LogEntry& entry : entries) {
      result.names.emplace_back(entry.name);
    }
    summary.add(entries);
  });
  for (size_t at = 0; at < bytes.size(); at += piece) {
    reader.feed(bytes.substr(at, piece));
  }
  reader.finish();
  result.skipped = reader.skipped_lines();
  result.report = std::move(summary).report(2026, ReportOrder::kWorst);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keldor;
  if (size == 0) return 0;
  size_t piece = 1 + data[0] % 13;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  Read whole = read(bytes, bytes.size() + 1);
  Read pieces = read(bytes, piece);
  if (whole.names != pieces.names || whole.skipped != pieces.skipped) {
    std::abort();
  }
  // Every record is a call, credited to its caller or counted apart.
  long calls = whole.report.ambiguous_calls;
  for (const CallerLine& caller : whole.report.callers) calls += caller.calls;
  if (calls != static_cast<long>(whole.names.size())) std::abort();
  report_text(whole.report, "log");
  report_csv(whole.report);
  report_json(whole.report, "log");
  report_html(whole.report, "log");
  return 0;
}
