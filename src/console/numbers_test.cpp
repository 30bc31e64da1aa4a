/*
 * Pins the number and clock texts with tables of inputs and expected results, some of them singles
 * given by their bits to reach the extremes. zero_padded is instead compared with what snprintf
 * prints. Values out of range are expected to throw a Failure.
 */
#include "console/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>

#include "console/failure.h"

namespace keldor {
namespace {

TEST(NumbersTest, NumberValue) {
  struct Case {
    const char* text;
    float value;
  } cases[] = {
      {"0000000", 0.0f},
      {"9999", 9999.0f},
      {"C:\\FILENAME.TXT", 0.0f},
      {"  25", 25.0f},
      {"\t\n 12", 12.0f},
      {"1 2 3", 123.0f},
      {"-3", -3.0f},
      {"+7", 7.0f},
      {".5", 0.5f},
      {"12abc", 12.0f},
      {"1.5E2", 150.0f},
      {"1.5d+2", 150.0f},
      {"2E-1", 0.2f},
      {"1E-99999999999", 0.0f},
      {"38400 ARQ", 38400.0f},
      {"-", 0.0f},
      {".", 0.0f},
      {"", 0.0f},
      {"0.1", 0.1f},
      {"16777217", 16777216.0f},  // nearest single
  };
  for (const Case& c : cases) {
    // The comparison is exact, so a result one bit away from the compiler's own reading of the
    // literal fails.
    EXPECT_EQ(number_value(c.text), c.value) << '"' << c.text << '"';
  }
  EXPECT_THROW(number_value("1E39"), Failure);
  // The exponent is capped while it is read, and the capped value must still overflow rather than
  // wrap round to something small.
  EXPECT_THROW(number_value("9E99999999999"), Failure);
}

TEST(NumbersTest, NumberText) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {25.0f, " 25"},
      {-3.0f, "-3"},
      {0.5f, " .5"},
      {-0.5f, "-.5"},
      {9999.0f, " 9999"},
      {1234567.0f, " 1234567"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {1.0f / 3.0f, " .3333333"},
      {1.0f / 30.0f, " 3.333334E-02"},  // .033333335 rounds up
      {0.01f, " .01"},
      {1e-7f, " .0000001"},
      {1e-8f, " 1E-08"},
      {1.5e-30f, " 1.5E-30"},
      {3.4e38f, " 3.4E+38"},
      {38400.0f, " 38400"},
      {2.5f, " 2.5"},
      {123.456f, " 123.456"},
      {99999.99609375f, " 100000"},  // carry through every digit
      // The extremes, from the exact digits of each single.
      {std::bit_cast<float>(0x7F7FFFFFu), " 3.402823E+38"},
      {std::bit_cast<float>(0xFF7FFFFFu), "-3.402823E+38"},
      {std::bit_cast<float>(0x00800000u), " 1.175494E-38"},
      {std::bit_cast<float>(0x00000001u), " 1.401298E-45"},
      {std::bit_cast<float>(0x00000003u), " 4.203895E-45"},
      {std::bit_cast<float>(0x33D6BF93u), " 9.999999E-08"},
      {std::bit_cast<float>(0x4996B43Cu), " 1234568"},  // half up on the 8th
      {std::bit_cast<float>(0x4B800000u), " 1.677722E+07"},
      {std::bit_cast<float>(0x4CBEBC1Fu), " 9.999999E+07"},
  };
  for (const Case& c : cases) {
    // The expected text includes the sign character, so a missing leading blank fails too.
    EXPECT_EQ(number_text(c.value), c.text) << c.value;
  }
}

TEST(NumbersTest, FloorAndIntegerConversion) {
  EXPECT_EQ(floor_single(-2.5f), -3.0f);
  EXPECT_EQ(floor_single(2.5f), 2.0f);
  EXPECT_THROW(floor_single(INFINITY), Failure);
  // Ties go to the even neighbour: 2.5 down to 2, 3.5 up to 4.
  EXPECT_EQ(to_int16(2.5f), 2);
  EXPECT_EQ(to_int16(3.5f), 4);
  EXPECT_EQ(to_int16(-32768.0f), -32768);
  // Rounds to 32768, one past the top of the range.
  EXPECT_THROW(to_int16(32767.6f), Failure);
}

TEST(NumbersTest, ZeroPaddedAsPrintfHasIt) {
  // The last value is the smallest int, written as a subtraction because 2147483648 alone does not
  // fit an int.
  for (int value :
       {0, 5, 12, 123, -1, -5, -123, 2026, 2147483647, -2147483647 - 1}) {
    // Width 12 is longer than the longest value, the 11 characters of the smallest int, so there
    // every value is padded; the small widths show that longer numbers stay whole.
    for (int width : {0, 2, 3, 4, 12}) {
      char expected[32];
      std::snprintf(expected, sizeof expected, "%0*d", width, value);
      EXPECT_EQ(zero_padded(value, width), expected) << value << " " << width;
    }
  }
}

TEST(NumbersTest, ClockTexts) {
  // The seven values leave epoch_seconds at its default; the clock texts do not read it.
  LocalTime now{2026, 3, 7, 9, 5, 4, 0};
  EXPECT_EQ(clock_date(now), "03-07-2026");
  EXPECT_EQ(clock_time(now), "09:05:04");
  // Exactly half a second already rounds up.
  now.microsecond = 500000;
  EXPECT_EQ(clock_time(now), "09:05:05");
  // The carry runs through seconds and minutes into the hour, which reads 24 and not 00.
  LocalTime late{2026, 12, 31, 23, 59, 59, 600000};
  EXPECT_EQ(clock_time(late), "24:00:00");
  // One microsecond below the half, nothing is carried.
  late.microsecond = 499999;
  EXPECT_EQ(clock_time(late), "23:59:59");
}

}  // namespace
}  // namespace keldor
