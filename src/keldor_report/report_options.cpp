#include "keldor_report/report_options.h"

#include <cstdlib>

namespace keldor {

ReportOptions report_options(const std::vector<std::string>& args) {
  ReportOptions options;
  for (size_t i = 0; i < args.size() && options.error.empty(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 == args.size()) {
        options.error = arg + " needs a value";
        return "";
      }
      return args[++i];
    };
    if (arg == "--csv") {
      options.form = ReportForm::kCsv;
    } else if (arg == "--json") {
      options.form = ReportForm::kJson;
    } else if (arg == "--html") {
      options.form = ReportForm::kHtml;
      options.html_file = value();
    } else if (arg == "--sort") {
      std::string order = value();
      if (order == "worst") {
        options.order = ReportOrder::kWorst;
      } else if (order == "name") {
        options.order = ReportOrder::kName;
      } else if (order == "calls") {
        options.order = ReportOrder::kCalls;
      } else if (order == "last") {
        options.order = ReportOrder::kLast;
      } else if (options.error.empty()) {
        options.error = "--sort takes worst, name, calls or last";
      }
    } else if (arg == "--year") {
      std::string year = value();
      options.year = std::atoi(year.c_str());
      if (options.error.empty() &&
          (options.year < 1980 || options.year > 9999)) {
        options.error = "--year takes a year such as 2026";
      }
    } else if (arg == "--strict") {
      options.strict = true;
    } else if (arg == "-h" || arg == "--help") {
      options.error = "help";
    } else if (arg == "--version") {
      options.error = "version";
    } else if ((arg.starts_with("-") && arg != "-") || !options.log.empty()) {
      options.error = "unknown argument: " + arg;
    } else {
      options.log = arg;
    }
  }
  if (options.log.empty()) options.log = "C:\\TOOLS\\TARVINE.LOG";
  return options;
}

}  // namespace keldor
