#include "keldor_report/report_run.h"

#include <gtest/gtest.h>

#include "keldor_report/report_options.h"
#include "test_support.h"

namespace keldor {
namespace {

const std::string kRecord =
    "\r\n12/24  On: 14:05 / Cur: 14:07\r\nANN,  From: RENO\r\n"
    "U/l D/l Ratio = 1:3          KELDOR v1.04c\r\n\r\n";

struct Ran {
  int status;
  std::string out;
  std::string err;
};

// Runs keldor-report on a drive holding TARVINE.LOG, standard input
// another log, the clock in 2025.
Ran run(const testing::TestDrive& drive, std::vector<std::string> args) {
  int input = drive.files().open_for_reading("C:\\INPUT.LOG");
  Ran ran{0, "", ""};
  auto into = [](std::string& text) {
    return [&text](std::string_view piece) {
      text += piece;
      return true;
    };
  };
  ReportHost host{drive.files(),
                  input,
                  [] {
                    return LocalTime{2025, 6, 1};
                  },
                  [](std::int64_t) {
                    return LocalTime{2024, 6, 1};
                  },
                  {1, 2},
                  into(ran.out),
                  into(ran.err)};
  ran.status = run_report(args, host);
  close_file(input);
  return ran;
}

// Where the log comes from, which year its last record falls in, what is
// printed or written, and how the run ends.
TEST(ReportRunTest, FromTheCommandLineToTheExitStatus) {
  testing::TestDrive drive;
  testing::write_file(drive / "TARVINE.LOG", "junk\r\n" + kRecord);
  testing::write_file(drive / "INPUT.LOG", kRecord);
  const std::string usage = kReportUsage;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_start;  // of standard output
    std::string err;        // standard error, whole
  } cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"--sort", "size"},
       2,
       "",
       "keldor-report: --sort takes worst, name, calls or last\n" + usage},
      // The year of the log's modification time, or of the clock for
      // standard input, unless one is given.
      {{"C:\\TARVINE.LOG", "--csv"},
       0,
       "name,location,calls,first_day,last_day,last_ratio,worst_ratio,"
       "last_had_uploads\r\nANN,RENO,1,2024-12-24,",
       ""},
      {{"-", "--json"}, 0, "{\"log\": \"-\", \"calls\": 1,", ""},
      {{"-", "--csv", "--year", "2019"},
       0,
       "name,location,calls,first_day,last_day,last_ratio,worst_ratio,"
       "last_had_uploads\r\nANN,RENO,1,2019-12-24,",
       ""},
      {{"C:\\TARVINE.LOG"}, 0, "Transfer log C:\\TARVINE.LOG: 1 callers", ""},
      {{"C:\\TARVINE.LOG", "--strict"},
       1,
       "",
       "keldor-report: 1 lines are not part of a record (first: line 1)\n"},
      {{"-", "--strict", "--html", "C:\\REPORT.HTM"}, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.args.size() << " " << c.args[0]);
    Ran ran = run(drive, c.args);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_TRUE(ran.out.starts_with(c.out_start)) << ran.out;
    EXPECT_EQ(ran.err, c.err);
  }
  EXPECT_TRUE(
      testing::read_file(drive / "REPORT.HTM").starts_with("<!DOCTYPE html>"));
  EXPECT_NE(run(drive, {"-", "--json"}).out.find("\"2025-12-24\""),
            std::string::npos);
}

TEST(ReportRunTest, WhatCannotBeReadOrWrittenIsNamed) {
  testing::TestDrive drive;
  testing::write_file(drive / "INPUT.LOG", kRecord);
  Ran missing = run(drive, {"C:\\NONE.LOG"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.err.starts_with("keldor-report: ")) << missing.err;
  EXPECT_EQ(missing.out, "");
  Ran page = run(drive, {"-", "--html", "C:\\NO\\SUCH\\DIR\\R.HTM"});
  EXPECT_EQ(page.status, 1);
  EXPECT_NE(page.err.find("R.HTM"), std::string::npos) << page.err;
}

}  // namespace
}  // namespace keldor
