/*
 * Paints the bar into a console in memory and checks its cells: characters through row_text,
 * colours through the attribute byte. The helper painted() clears a console and paints with a
 * fixed time, so a test varies just the caller and the standing. Expected columns follow from the
 * widths of the pieces before them, so a changed piece shifts the later ones.
 */
#include "report/status_bar.h"

#include <gtest/gtest.h>

#include "console/text_console.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::row_text;

// Rebuilds a foreground of 0 to 31 from the attribute byte: the low four bits, plus 16 when bit 7
// is set. Colour 27 on the bar is 0xFB, which gives 11 + 16.
int foreground_at(const TextConsole& console, int row, int column) {
  uint8_t attribute = console.cell(row, column).attribute;
  return (attribute & 15) | ((attribute & 0x80) ? 16 : 0);
}

CallerRecord sample_caller() {
  CallerRecord caller;
  caller.line_speed = 38400;
  caller.name = "JOHN Q. PUBLIC";
  caller.location = "SPRINGFIELD, IL";
  caller.home_phone = "555-1234";
  caller.security = "100";
  caller.times_on = "42";
  caller.uploads_text = "0";
  caller.downloads_text = "25";
  caller.call_time = "14:05";
  return caller;
}

Standing standing_of(float uploads, float downloads, float band_ratio) {
  Standing standing;
  standing.uploads = uploads;
  standing.downloads = downloads;
  standing.band_ratio = band_ratio;
  standing.band_code = "0";
  return standing;
}

const LocalTime kNow{2026, 3, 7, 14, 9, 3, 0};

TextConsole painted(const CallerRecord& caller, const Standing& standing) {
  TextConsole console;
  console.clear_screen();
  console.move_to(10, 1);
  paint_status_bar(caller, standing, kNow, console);
  return console;
}

TEST(StatusBarTest, PaintsBothRows) {
  TextConsole console = painted(sample_caller(), standing_of(0, 25, 25));
  EXPECT_EQ(
      row_text(console, 1, 1, 70),
      " Ratio: 0:25 \xfe 0000/0025 \xfe Sec 100 \xfe Times on: 42 \xfe Phone "
      "555-1234 [0]");
  EXPECT_EQ(row_text(console, 1, 71, 80), std::string(10, ' '));
  EXPECT_EQ(row_text(console, 2, 1, 80),
            " 14:05/14:09 \xfe JOHN Q. PUBLIC          \xfe SPRINGFIELD, IL" +
                std::string(14, ' ') + "\xfe 38400   ");
  // The bar is blue on light grey; the ratio is yellow; columns 79 and 80
  // keep the colour they had.
  EXPECT_EQ(console.cell(1, 1).attribute, 0x71);
  EXPECT_EQ(foreground_at(console, 1, 11), 14);
  EXPECT_EQ(foreground_at(console, 1, 12), 14);
  EXPECT_EQ(console.cell(1, 13).attribute, 0x71);
  EXPECT_EQ(console.cell(1, 79).attribute, 0x07);
  EXPECT_EQ(console.cell(2, 80).attribute, 0x07);
  // The final line end leaves the cursor at row 2, column 1.
  EXPECT_EQ(console.row(), 2);
  EXPECT_EQ(console.column(), 1);
}

TEST(StatusBarTest, SpeedAtColumns71To77) {
  TextConsole console = painted(sample_caller(), standing_of(0, 25, 25));
  EXPECT_EQ(row_text(console, 2, 71, 77), "\xfe 38400");
}

TEST(StatusBarTest, RatioColours) {
  // The edges 10, 20, 30, 40, 50 and 100 belong to no band and fall back to 1, as do 0, -3 and
  // 500.
  struct Case {
    float ratio;
    int foreground;
  } cases[] = {
      {0, 1},   {5, 1},   {10, 1},  {15, 10}, {20, 1},
      {25, 14}, {30, 1},  {35, 27}, {40, 1},  {45, 28},
      {50, 1},  {75, 12}, {100, 1}, {500, 1}, {-3, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ratio_colour(c.ratio), c.foreground) << c.ratio;
    TextConsole console = painted(sample_caller(), standing_of(0, 25, c.ratio));
    EXPECT_EQ(foreground_at(console, 1, 11), c.foreground) << c.ratio;
    // The shift binds tighter than the mask, which drops the bit 7 that 27 and 28 set.
    EXPECT_EQ(console.cell(1, 11).attribute >> 4 & 7, 7) << c.ratio;
  }
}

TEST(StatusBarTest, CountsArePaddedByValueAndPrintedRaw) {
  // In the last case the count 3 has a raw text of two characters, so three zeros and that text
  // make five: "000 3".
  struct Case {
    float uploads;
    const char* uploads_text;
    float downloads;
    const char* downloads_text;
    const char* shown;
  } cases[] = {
      {12, "12", 60, "60", "0012/0060"},
      {0, "0", 0, "0", "0000/0000"},
      {12345, "12345", 7, "7", "12345/0007"},
      {3, " 3", 1000, "1000", "000 3/1000"},
  };
  for (const Case& c : cases) {
    CallerRecord caller = sample_caller();
    caller.uploads_text = c.uploads_text;
    caller.downloads_text = c.downloads_text;
    TextConsole console =
        painted(caller, standing_of(c.uploads, c.downloads, 4));
    std::string shown = c.shown;
    // "Ratio: " and the prefix digit, ":", the ratio "4", " \xfe ".
    EXPECT_EQ(row_text(console, 1, 15, 14 + static_cast<int>(shown.size())),
              shown)
        << c.shown;
  }
}

TEST(StatusBarTest, WritesThatDoNotFitStartOnTheNextRow) {
  // A location of 40 characters from column 42 cannot fit: it goes to row 3.
  CallerRecord caller = sample_caller();
  caller.location = std::string(40, 'L');
  TextConsole console = painted(caller, standing_of(0, 25, 25));
  EXPECT_EQ(row_text(console, 3, 1, 40), std::string(40, 'L'));
  // The marker is a write of its own and fits, so it stays at column 40 when the location moves
  // on.
  EXPECT_EQ(row_text(console, 2, 40, 41), "\xfe ");
  // A location of 30 characters overwrites the speed.
  caller.location = std::string(30, 'M');
  console = painted(caller, standing_of(0, 25, 25));
  // 30 characters from column 42 end at 71, which replaces the speed's marker and leaves its
  // digits.
  EXPECT_EQ(row_text(console, 2, 42, 71), std::string(30, 'M'));
  EXPECT_EQ(row_text(console, 2, 72, 77), " 38400");
  // A long name reaching column 71 is overwritten by the speed.
  caller = sample_caller();
  caller.name = std::string(60, 'N');
  console = painted(caller, standing_of(0, 25, 25));
  // The name starts at column 16 and ends at 75; the speed is written later and takes 71 to 77.
  EXPECT_EQ(row_text(console, 2, 69, 77), "NN\xfe 38400");
  // A long phone number moves to row 2 and overwrites it.
  caller = sample_caller();
  caller.home_phone = std::string(40, '9');
  console = painted(caller, standing_of(0, 25, 25));
  // The phone number would start at column 59 of row 1, where 40 characters end at 98, past column
  // 80.
  EXPECT_EQ(row_text(console, 2, 1, 40), std::string(40, '9'));
  EXPECT_EQ(row_text(console, 2, 41, 44), " [0]");
  // The closing line end now starts from row 2, hence row 3.
  EXPECT_EQ(console.row(), 3);
}

}  // namespace
}  // namespace keldor
