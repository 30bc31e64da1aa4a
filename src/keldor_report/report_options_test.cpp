#include "keldor_report/report_options.h"

#include <gtest/gtest.h>

namespace keldor {
namespace {

TEST(ReportOptionsTest, CommandLines) {
  ReportOptions options = report_options({});
  EXPECT_EQ(options.log, "C:\\TOOLS\\TARVINE.LOG");
  EXPECT_EQ(options.form, ReportForm::kText);
  EXPECT_EQ(options.order, ReportOrder::kWorst);
  options = report_options(
      {"-", "--json", "--sort", "calls", "--year", "2019", "--strict"});
  EXPECT_EQ(options.error, "");
  EXPECT_EQ(options.log, "-");
  EXPECT_EQ(options.form, ReportForm::kJson);
  EXPECT_EQ(options.order, ReportOrder::kCalls);
  EXPECT_EQ(options.year, 2019);
  EXPECT_TRUE(options.strict);
  EXPECT_EQ(report_options({"--html", "x.html"}).html_file, "x.html");
  struct Wrong {
    std::vector<std::string> args;
    const char* error;
  } wrong[] = {
      {{"--sort", "size"}, "--sort takes worst, name, calls or last"},
      {{"--html"}, "--html needs a value"},
      {{"--year", "26"}, "--year takes a year such as 2026"},
      {{"a.log", "b.log"}, "unknown argument: b.log"},
      {{"--help"}, "help"},
      {{"--version"}, "version"},
  };
  for (const Wrong& w : wrong) {
    EXPECT_EQ(report_options(w.args).error, w.error);
  }
}

}  // namespace
}  // namespace keldor
