// The one pass keldor-report makes over a log: read, found and counted.
#pragma once

#include <array>
#include <cstdint>

#include "keldor_report/log_report.h"

namespace keldor {

// Reads the open log `fd` to its end (or a Ctrl-Z) and returns its report:
// the last record falling in `last_year`, the callers in `order`, found
// through a table under `hash_key` (LogSummary), and the lines that are
// not part of a record. The log stays open. Fails with the read's text.
LogReport read_log_report(int fd, int last_year, ReportOrder order,
                          std::array<std::uint64_t, 2> hash_key = {});

}  // namespace keldor
