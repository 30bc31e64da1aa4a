// keldor-report: what the transfer log says about the callers. Reads the
// log once, front to back, and prints a table, CSV or JSON, or writes an
// HTML page.
#include <string>
#include <vector>

#include "host/drive.h"
#include "host/environment.h"
#include "host/host_error.h"
#include "log_reader/caller_report.h"
#include "log_reader/entry_pipe.h"
#include "log_reader/transfer_log.h"
#include "report/log_record.h"

namespace {

int print(int fd, const std::string& text) {
  return keldor::write_fully(fd, text) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace keldor;
  ReportOptions options =
      report_options(std::vector<std::string>(argv + 1, argv + argc));
  if (options.error == "help") return print(kStandardOutput, kReportUsage);
  if (options.error == "version") {
    return print(kStandardOutput, version_line("keldor-report"));
  }
  if (!options.error.empty()) {
    print(kStandardError,
          "keldor-report: " + options.error + "\n" + kReportUsage);
    return 2;
  }
  EnvLookup env = process_environment();
  DosFiles files(drive_map_from(env), current_directory());
  const bool from_input = options.log == "-";
  LogSummary summary(random_key());
  int year = options.year;
  long skipped_lines = 0;
  std::vector<long> first_skipped;
  try {
    int fd = from_input ? kStandardInput : files.open_for_reading(options.log);
    if (year == 0) {
      // The last record was written when the log last was.
      year = (from_input ? read_local_clock()
                         : local_time_at(files.modified_time(options.log)))
                 .year;
    }
    // Reading the log, finding its records and counting them are done
    // side by side: finding and counting cost about the same.
    EntryPipe pipe(
        [fd](std::span<char> buffer) {
          return read_some(fd, buffer.data(), buffer.size());
        },
        [&](std::span<const LogEntry> entries) { summary.add(entries); });
    LogReader reader(
        [&](std::span<const LogEntry> entries) { pipe.put(entries); });
    for (std::string_view piece; !(piece = pipe.next_piece()).empty();) {
      reader.feed(piece);
    }
    reader.finish();
    pipe.finish();
    skipped_lines = reader.skipped_lines();
    first_skipped = reader.first_skipped();
    if (!from_input) close_file(fd);
  } catch (const Failure& failure) {
    print(kStandardError, "keldor-report: " + failure.line() + "\n");
    return 1;
  }
  LogReport report = std::move(summary).report(year, options.order);
  report.skipped_lines = skipped_lines;
  report.first_skipped = std::move(first_skipped);
  if (options.strict && report.skipped_lines > 0) {
    std::string lines;
    for (long line : report.first_skipped) {
      lines += (lines.empty() ? "" : ", ") + std::to_string(line);
    }
    print(kStandardError,
          "keldor-report: " + std::to_string(report.skipped_lines) +
              " lines are not part of a record (first: line " + lines + ")\n");
    return 1;
  }
  // Written as it is made: memory stays that of the summary, whatever the
  // form.
  auto to_stdout = [](std::string_view piece) {
    return write_fully(kStandardOutput, piece) == 0;
  };
  switch (options.form) {
    case ReportForm::kText:
      return write_report_text(report, options.log, to_stdout) ? 0 : 1;
    case ReportForm::kCsv:
      return write_report_csv(report, to_stdout) ? 0 : 1;
    case ReportForm::kJson:
      return write_report_json(report, options.log, to_stdout) ? 0 : 1;
    case ReportForm::kHtml:
      break;
  }
  try {
    int fd = files.open_for_writing(options.html_file);
    int error = 0;
    write_report_html(report, options.log, [&](std::string_view piece) {
      error = write_fully(fd, piece);
      return error == 0;
    });
    // Some file systems report a failed write only when the file is closed.
    int closed = write_all_and_close(fd, "");
    if (error == 0) error = closed;
    if (error != 0) fail_host_error(error, HostOp::kWrite);
  } catch (Failure& failure) {
    print(kStandardError,
          "keldor-report: " + failure.about(options.html_file).line() + "\n");
    return 1;
  }
  return 0;
}
