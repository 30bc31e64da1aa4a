#include "keldor_report/report_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace keldor {
namespace {

// Where the texts of the callers below lie, for the whole of the tests.
TextStore& texts() {
  static TextStore store;
  return store;
}

// A caller of one call, on a day of 2026, with uploads.
CallerLine caller(int month, int day, const std::string& name,
                  const std::string& location, const std::string& ratio) {
  CallerLine line;
  line.set_texts(texts(), name, ratio, location, ratio);
  line.calls = 1;
  line.first_day = line.last_day = Day{2026, month, day};
  line.last_had_uploads = true;
  return line;
}

// A report of the callers, in the order given, of a call each.
LogReport report_of(std::vector<CallerLine> callers) {
  LogReport report;
  report.calls = static_cast<long>(callers.size());
  report.callers.assign(std::make_move_iterator(callers.begin()),
                        std::make_move_iterator(callers.end()));
  return report;
}

TEST(ReportFormsTest, NamesAreQuotedAndEscapedForOtherTools) {
  LogReport report = report_of(
      {caller(12, 24, "Smith, \"Ace\" Zo\x89", "K\x94ln\x01", "1:5")});
  EXPECT_EQ(report_csv(report),
            "name,location,calls,first_day,last_day,last_ratio,worst_ratio,"
            "last_had_uploads\r\n"
            "\"Smith, \"\"Ace\"\" Zo\u00eb\",K\u00f6ln\u263a,1,2026-12-24,"
            "2026-12-24,1:5,1:5,true\r\n");
  std::string json = report_json(report, "C:\\TOOLS\\TARVINE.LOG");
  EXPECT_NE(json.find("{\"log\": \"C:\\\\TOOLS\\\\TARVINE.LOG\", \"calls\": 1, "
                      "\"ambiguous_calls\": 0, \"skipped_lines\": 0"),
            std::string::npos)
      << json;
  EXPECT_NE(
      json.find("{\"name\": \"Smith, \\\"Ace\\\" Zo\u00eb\", \"location\": "
                "\"K\u00f6ln\u263a\", \"calls\": 1, \"first_day\": "
                "\"2026-12-24\", \"last_day\": \"2026-12-24\", "
                "\"last_ratio\": \"1:5\", \"worst_ratio\": \"1:5\", "
                "\"last_had_uploads\": true}"),
      std::string::npos)
      << json;
  std::string html = report_html(report, "log <1>");
  EXPECT_NE(html.find("<td>Smith, &quot;Ace&quot; Zo\u00eb</td>"),
            std::string::npos);
  EXPECT_NE(html.find("log &lt;1&gt;"), std::string::npos);
  // Self-contained: no script, nothing fetched.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("src="), std::string::npos);
  EXPECT_EQ(html.find("href="), std::string::npos);
}

// Caller text is the caller's: it never becomes a spreadsheet formula, a
// column of its own, or another caller's call.
TEST(ReportFormsTest, CallerTextNeverActsInTheReport) {
  LogReport report = report_of({
      caller(12, 3, "\tTAB", "\rCR", "1:1"),
      caller(12, 1, "=HYPERLINK(\"http://x\")", "+1-555", "1:1"),
      caller(12, 2, "@SUM(A1)", "-2", "1:1"),
  });
  EXPECT_EQ(report_csv(report),
            "name,location,calls,first_day,last_day,last_ratio,worst_ratio,"
            "last_had_uploads\r\n"
            // Control bytes are shown as their code page 437 glyphs.
            "\u25cbTAB,\u266aCR,1,2026-12-03,2026-12-03,1:1,1:1,true\r\n"
            "\"'=HYPERLINK(\"\"http://x\"\")\",'+1-555,1,2026-12-01,2026-12-01,"
            "1:1,1:1,true\r\n"
            "'@SUM(A1),'-2,1,2026-12-02,2026-12-02,1:1,1:1,true\r\n");

  // A name read from a drop file with mixed line ends holds a lone LF.
  report = report_of({caller(12, 5, "ANN\nSMITH", "RENO", "1:1")});
  for (const std::string& form :
       {report_text(report, "log"), report_csv(report),
        report_json(report, "log"), report_html(report, "log")}) {
    EXPECT_NE(form.find("ANN\u25d9SMITH"), std::string::npos) << form;
    EXPECT_EQ(form.find("ANN\n"), std::string::npos);
  }
}

// A report of many callers reaches its sink in pieces of about 64 KiB, in
// every form, so that no form holds the whole text in memory; the pieces
// are the report, and a sink that refuses one is told.
TEST(ReportFormsTest, EveryFormIsWrittenInPieces) {
  std::vector<CallerLine> callers;
  for (int i = 0; i < 20000; ++i) {
    callers.push_back(caller(3, 1 + i % 28, "CALLER " + std::to_string(i),
                             "RENO", "1:" + std::to_string(i % 50 + 1)));
  }
  LogReport report = report_of(std::move(callers));
  for (int day = 1; day <= 30; ++day) {
    report.last_days.push_back({{2026, 4, day}, day * 20});
  }
  struct Form {
    const char* name;
    std::function<bool(const ReportSink&)> write;
    std::string whole;
  } forms[] = {
      {"text", [&](auto& sink) { return write_report_text(report, "L", sink); },
       report_text(report, "L")},
      {"csv", [&](auto& sink) { return write_report_csv(report, sink); },
       report_csv(report)},
      {"json", [&](auto& sink) { return write_report_json(report, "L", sink); },
       report_json(report, "L")},
      {"html", [&](auto& sink) { return write_report_html(report, "L", sink); },
       report_html(report, "L")},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    std::string joined;
    size_t pieces = 0;
    size_t largest = 0;
    EXPECT_TRUE(form.write([&](std::string_view piece) {
      joined += piece;
      ++pieces;
      largest = std::max(largest, piece.size());
      return true;
    }));
    EXPECT_EQ(joined, form.whole);
    EXPECT_GT(pieces, 10u);
    EXPECT_LT(largest, size_t{(1 << 16) + 4096});
    size_t offered = 0;
    EXPECT_FALSE(form.write([&](std::string_view) { return ++offered > 2; }));
    EXPECT_EQ(offered, 1u) << "pieces after a refusal";
  }
}

}  // namespace
}  // namespace keldor
