#include "keldor_report/report_run.h"

#include <utility>

#include "host/host_error.h"
#include "keldor_report/read_log.h"
#include "keldor_report/report_options.h"
#include "report/log_record.h"

namespace keldor {

int run_report(const std::vector<std::string>& args, const ReportHost& host) {
  const ReportOptions options = report_options(args);
  if (options.error == "help") return host.out(kReportUsage) ? 0 : 1;
  if (options.error == "version") {
    return host.out(version_line("keldor-report")) ? 0 : 1;
  }
  if (!options.error.empty()) {
    host.err("keldor-report: " + options.error + "\n" + kReportUsage);
    return 2;
  }
  const bool from_input = options.log == "-";
  LogReport report;
  int fd = -1;
  try {
    fd = from_input ? host.input_fd : host.files.open_for_reading(options.log);
    int year = options.year;
    if (year == 0) {
      // The last record was written when the log last was.
      year = (from_input
                  ? host.now()
                  : host.local_time_at(host.files.modified_time(options.log)))
                 .year;
    }
    report = read_log_report(fd, year, options.order, host.hash_key);
    if (!from_input) close_file(std::exchange(fd, -1));
  } catch (const Failure& failure) {
    if (!from_input && fd >= 0) close_file(fd);
    host.err("keldor-report: " + failure.line() + "\n");
    return 1;
  }
  if (options.strict && report.skipped_lines > 0) {
    std::string lines;
    for (long line : report.first_skipped) {
      lines += (lines.empty() ? "" : ", ") + std::to_string(line);
    }
    host.err("keldor-report: " + std::to_string(report.skipped_lines) +
             " lines are not part of a record (first: line " + lines + ")\n");
    return 1;
  }
  // Written as it is made: memory stays that of the summary, whatever the
  // form.
  switch (options.form) {
    case ReportForm::kText:
      return write_report_text(report, options.log, host.out) ? 0 : 1;
    case ReportForm::kCsv:
      return write_report_csv(report, host.out) ? 0 : 1;
    case ReportForm::kJson:
      return write_report_json(report, options.log, host.out) ? 0 : 1;
    case ReportForm::kHtml:
      break;
  }
  try {
    int page = host.files.open_for_writing(options.html_file);
    int error = 0;
    write_report_html(report, options.log, [&](std::string_view piece) {
      error = write_fully(page, piece);
      return error == 0;
    });
    // Some file systems report a failed write only when the file is closed.
    int closed = write_all_and_close(page, "");
    if (error == 0) error = closed;
    if (error != 0) fail_host_error(error, HostOp::kWrite);
  } catch (Failure& failure) {
    host.err("keldor-report: " + failure.about(options.html_file).line() +
             "\n");
    return 1;
  }
  return 0;
}

}  // namespace keldor
