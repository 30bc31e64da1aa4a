// Dates of the report: the calendar's days counted from 1970-01-01, and
// back, and a day as the report writes it.
#pragma once

#include <string>

namespace keldor {

struct Day {
  int year = 0;
  int month = 0;
  int day = 0;
  // Returns "2026-12-24", the year clamped to 1..9999.
  std::string text() const;
};

// Returns the days since 1970-01-01 of a date (negative before it); the
// month 1 to 12, the day in range for it.
long days_from_civil(int year, int month, int day);

// Returns the date that many days after 1970-01-01.
Day civil_from_days(long days);

}  // namespace keldor
