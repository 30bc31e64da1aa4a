#include "keldor_report/read_log.h"

#include <gtest/gtest.h>

#include "host/host_error.h"
#include "test_support.h"

namespace keldor {
namespace {

// A record as the run writes it.
std::string record(const std::string& date, const std::string& name,
                   const std::string& ratio) {
  return "\r\n" + date + "  On: 14:05 / Cur: 14:07\r\n" + name +
         ",  From: RENO\r\nU/l D/l Ratio = " + ratio +
         "          KELDOR v1.04c\r\n\r\n";
}

// One call reads an open log whole: its records counted, by caller and by
// day, in the order asked for, and the lines that are no record named.
TEST(ReadLogTest, TheReportOfAnOpenLog) {
  testing::TestDrive drive;
  testing::write_file(drive / "TARVINE.LOG",
                      "a sysop's note\r\n" + record("12/24", "ANN", "1:3") +
                          record("12/31", "BOB", "0:2") +
                          record("01/02", "ann", "1:12"));
  int fd = drive.files().open_for_reading("C:\\TARVINE.LOG");
  LogReport report = read_log_report(fd, 2027, ReportOrder::kCalls);
  close_file(fd);
  EXPECT_EQ(report.calls, 3);
  ASSERT_EQ(report.callers.size(), 2u);
  EXPECT_EQ(report.callers[0].name(), "ann");
  EXPECT_EQ(report.callers[0].calls, 2);
  EXPECT_EQ(report.callers[0].first_day.text(), "2026-12-24");
  EXPECT_EQ(report.callers[0].last_day.text(), "2027-01-02");
  EXPECT_EQ(report.callers[1].worst_ratio(), "0:2");
  EXPECT_EQ(report.skipped_lines, 1);
  EXPECT_EQ(report.first_skipped, std::vector<long>{1});
  ASSERT_EQ(report.last_days.size(), 30u);
  EXPECT_EQ(report.last_days.back().day.text(), "2027-01-02");
}

TEST(ReadLogTest, WhatTheReadFailsWithReachesTheCaller) {
  testing::TestDrive drive;
  testing::write_file(drive / "TARVINE.LOG", record("12/24", "ANN", "1:3"));
  int fd = drive.files().open_for_writing("C:\\TARVINE.LOG");
  EXPECT_THROW(read_log_report(fd, 2026, ReportOrder::kWorst), Failure);
  close_file(fd);
}

}  // namespace
}  // namespace keldor
