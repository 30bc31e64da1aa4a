// The report in the forms a sysop reads: a table for a terminal, CSV, JSON
// and a self-contained HTML page.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "keldor_report/log_report.h"

namespace keldor {

// Takes a report's text a piece at a time; returns false when it can take
// no more.
using ReportSink = std::function<bool(std::string_view)>;

// Each writes its report, as the function of the same name below returns
// it, to `sink` a piece at a time, so that memory does not grow with the
// report; returns false when the sink refused a piece.
bool write_report_text(const LogReport& report, std::string_view source,
                       const ReportSink& sink);
bool write_report_csv(const LogReport& report, const ReportSink& sink);
bool write_report_json(const LogReport& report, std::string_view source,
                       const ReportSink& sink);
bool write_report_html(const LogReport& report, std::string_view source,
                       const ReportSink& sink);

// The report for a terminal: the callers as a table, the totals, and the
// calls per day as a bar chart. Names are shown as the sysop's terminal
// shows code page 437, in UTF-8. `source` names the log.
std::string report_text(const LogReport& report, std::string_view source);

// One row per caller, with a header row; RFC 4180 quoting. A cell that
// starts as a spreadsheet formula would (=, +, -, @, a tab or a CR) gets a
// leading apostrophe, so caller text is never run as one.
std::string report_csv(const LogReport& report);

// An object with "callers" (one object per caller), "skipped_lines" and
// the rest of the report.
std::string report_json(const LogReport& report, std::string_view source);

// One self-contained page: the table, and the calls per day and the spread
// of the callers' last ratios as inline SVG. No script, nothing fetched.
std::string report_html(const LogReport& report, std::string_view source);

}  // namespace keldor
