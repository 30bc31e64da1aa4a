// keldor-report's command line.
#pragma once

#include <string>
#include <vector>

#include "keldor_report/log_report.h"

namespace keldor {

enum class ReportForm { kText, kCsv, kJson, kHtml };

struct ReportOptions {
  std::string log;  // a DOS or host path, "-" for standard input
  ReportForm form = ReportForm::kText;
  std::string html_file;
  ReportOrder order = ReportOrder::kWorst;
  int year = 0;  // of the last record; 0 for the log's modification time
  bool strict = false;
  std::string error;  // what is wrong with the command line; "help" or
                      // "version" for a request for either
};

inline constexpr const char* kReportUsage =
    "Usage: keldor-report [LOG|-] [--csv | --json | --html FILE]\n"
    "                     [--sort worst|name|calls|last] [--year YYYY] "
    "[--strict]\n";

// Returns the options of a command line (after the program name); the log
// is C:\\TOOLS\\TARVINE.LOG when none is named.
ReportOptions report_options(const std::vector<std::string>& args);

}  // namespace keldor
