#include "caller/standing.h"

#include <gtest/gtest.h>

#include "host/host_error.h"

namespace keldor {
namespace {

Settings limits(float good, float close, float suspended) {
  Settings settings;
  settings.good_limit = good;
  settings.close_limit = close;
  settings.suspended_limit = suspended;
  return settings;
}

CallerRecord counts(const std::string& uploads, const std::string& downloads) {
  CallerRecord caller;
  caller.uploads_text = uploads;
  caller.downloads_text = downloads;
  return caller;
}

TEST(StandingTest, RatiosAndPrefix) {
  struct Case {
    const char* uploads;
    const char* downloads;
    float log_ratio;
    float band_ratio;
    const char* prefix;
  } cases[] = {
      {"0", "25", 25, 25, "0"},
      {"1", "10", 10, 5, "1"},
      {"4", "10", 2, 2, "1"},
      {"0", "0", 0, 0, "0"},
      {"12", "60", 5, 4, "1"},
      {"  3 ", "7 files", 2, 1, "1"},
      {"none", "9", 9, 9, "0"},
      {".5", "3", 3, 2, "01"},  // a count between 0 and 1
      {"-2", "3", 3, -3, "0"},  // floor toward minus infinity
      {"3", "-5", -2, -2, "1"},
      {"16777216", "50331648", 3, 3, "1"},  // uploads + 1 rounds in a single
  };
  for (const Case& c : cases) {
    Standing standing = compute_standing(counts(c.uploads, c.downloads),
                                         limits(9999, 9999, 9999));
    EXPECT_EQ(standing.log_ratio, c.log_ratio)
        << c.uploads << "/" << c.downloads;
    EXPECT_EQ(standing.band_ratio, c.band_ratio)
        << c.uploads << "/" << c.downloads;
    EXPECT_EQ(prefix_digits(standing.uploads), c.prefix) << c.uploads;
  }
}

TEST(StandingTest, RatioText) {
  EXPECT_EQ(ratio_text(0), "0");
  EXPECT_EQ(ratio_text(25), "25");
  EXPECT_EQ(ratio_text(-3), "3");
  EXPECT_EQ(ratio_text(1e7f), "1E+07");
}

TEST(StandingTest, BandsAndMessages) {
  struct Case {
    float good, close, suspended, ratio;
    const char* code;
    BandMessages messages;
  } cases[] = {
      {5, 10, 20, 5, "0", {false, false, false}},
      {5, 10, 20, 6, "1", {true, false, false}},
      {5, 10, 20, 10, "1", {true, false, false}},
      {5, 10, 20, 11, "2", {false, true, false}},
      {5, 10, 20, 20, "2", {false, true, false}},
      {5, 10, 20, 21, "3", {false, false, true}},
      {9999, 9999, 9999, 9999, "0", {false, false, false}},
      {9999, 9999, 9999, 10000, "3", {false, false, true}},
      // Out of order: the last test that holds wins, and messages add up.
      {10, 5, 20, 7, "2", {false, true, false}},
      {10, 5, 20, 4, "0", {false, false, false}},
      {20, 30, 5, 25, "3", {true, false, true}},
      {0, 0, 0, -1, "0", {false, false, false}},
  };
  for (const Case& c : cases) {
    Settings settings = limits(c.good, c.close, c.suspended);
    SCOPED_TRACE(::testing::Message() << c.good << "," << c.close << ","
                                      << c.suspended << " r=" << c.ratio);
    EXPECT_EQ(band_code_for(c.ratio, settings), c.code);
    BandMessages messages = band_messages_for(c.ratio, settings);
    EXPECT_EQ(messages.good, c.messages.good);
    EXPECT_EQ(messages.close, c.messages.close);
    EXPECT_EQ(messages.suspended, c.messages.suspended);
  }
  EXPECT_EQ(compute_standing(counts("0", "6"), limits(5, 10, 20)).band_code,
            "1");
}

TEST(StandingTest, ArithmeticFailures) {
  struct Case {
    const char* uploads;
    const char* downloads;
    const char* text;
  } cases[] = {
      {"-1", "25", "Division by zero"},
      {"-1", "0", "Division by zero"},
      {"-0.5", "3E38", "Overflow"},
      {"0", "4E38", "Overflow"},
  };
  for (const Case& c : cases) {
    try {
      compute_standing(counts(c.uploads, c.downloads), limits(1, 2, 3));
      ADD_FAILURE() << c.uploads << "/" << c.downloads << " computed";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.text(), c.text) << c.uploads << "/" << c.downloads;
    }
  }
}

}  // namespace
}  // namespace keldor
