// Numbers and clock texts: every number shown or stored passes through one
// text-to-number and one number-to-text form, both single precision.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keldor {

// A reading of the local clock.
struct LocalTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
  std::int64_t epoch_seconds = 0;  // the same moment, in seconds since 1970
};

// Returns the number a text starts with: leading blanks, tabs and line feeds
// skipped, blanks inside ignored, 0 when there are no digits. Fails
// "Overflow" when the value is too large for a single.
float number_value(std::string_view text);

// Returns the printed form: a sign character (blank or "-"), at most seven
// significant digits, plain or E notation.
std::string number_text(float value);

// Returns floor(value), failing "Overflow" for a value that is not finite.
float floor_single(float value);

// Returns value rounded to nearest (ties to even) as a 16-bit integer; fails
// "Overflow" outside -32768 to 32767.
int to_int16(float value);

// Returns `value` in decimal with zeros before it up to `width`
// characters, a minus sign counted, as printf's "%0*d" has it. Made here
// rather than by printf, whose code is a good part of what a run would
// otherwise start up (under emulation, every piece of code run at a start
// is translated afresh).
std::string zero_padded(int value, int width);

// Returns "MM-DD-YYYY".
std::string clock_date(const LocalTime& now);
// Returns "HH:MM:SS" with the seconds rounded to nearest, so the last half
// second of the day reads "24:00:00".
std::string clock_time(const LocalTime& now);

}  // namespace keldor
