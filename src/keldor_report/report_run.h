// keldor-report from its command line to its exit status: what the
// transfer log says about the callers, printed as a table, CSV or JSON, or
// written as an HTML page.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/drive.h"
#include "host/environment.h"
#include "keldor_report/report_forms.h"

namespace keldor {

// What keldor-report reads of the host.
struct ReportHost {
  const DosFiles& files;
  int input_fd;  // standard input, the log "-"
  // The clock, read for a log from standard input without --year.
  std::function<LocalTime()> now;
  // The local time of a file's modification time.
  std::function<LocalTime(std::int64_t epoch_seconds)> local_time_at;
  std::array<std::uint64_t, 2> hash_key;  // LogSummary's
  ReportSink out;                         // standard output
  ReportSink err;                         // standard error
};

// Runs keldor-report with `args` (after the program name). Returns 0; 1
// when the log cannot be read, the page cannot be written, the output is
// refused, or --strict finds lines that are no record; 2 for a wrong
// command line. Says why on `err`.
int run_report(const std::vector<std::string>& args, const ReportHost& host);

}  // namespace keldor
