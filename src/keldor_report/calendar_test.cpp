#include "keldor_report/calendar.h"

#include <gtest/gtest.h>

namespace keldor {
namespace {

// Days counted from 1970-01-01 across leap days, centuries and the years
// before 1970, and back to the same date.
TEST(CalendarTest, DaysAndBack) {
  struct Case {
    Day day;
    long days;
  } cases[] = {
      {{1970, 1, 1}, 0},     {{1969, 12, 31}, -1},      {{2000, 2, 29}, 11016},
      {{2000, 3, 1}, 11017}, {{2024, 3, 1}, 19783},     {{2100, 3, 1}, 47541},
      {{1, 1, 1}, -719162},  {{9999, 12, 31}, 2932896},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day.text());
    EXPECT_EQ(days_from_civil(c.day.year, c.day.month, c.day.day), c.days);
    EXPECT_EQ(civil_from_days(c.days).text(), c.day.text());
  }
}

TEST(CalendarTest, TheYearIsWrittenInFourDigits) {
  EXPECT_EQ((Day{2026, 12, 24}.text()), "2026-12-24");
  EXPECT_EQ((Day{7, 1, 2}.text()), "0007-01-02");
  EXPECT_EQ((Day{0, 1, 2}.text()), "0001-01-02");
  EXPECT_EQ((Day{12026, 1, 2}.text()), "9999-01-02");
}

}  // namespace
}  // namespace keldor
