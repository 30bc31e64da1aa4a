/*
 * Checks the screen model through its public calls, reading back the cursor, the cells and the
 * failures. The tests that write place the cursor with move_to and then compare the cells with the
 * expected text. Several go on from the screen and cursor that earlier steps of the same test
 * left, so the order of those steps matters.
 */
#include "console/text_console.h"

#include <gtest/gtest.h>

#include <string>

#include "console/failure.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::row_text;

// Background 15 loses its high bit and becomes 7, hence 0x71; 12 on 9 gives 1 * 16 + 12 = 0x1C.
TEST(TextConsoleTest, AttributeFormula) {
  EXPECT_EQ(attribute_of(1, 15), 0x71);
  EXPECT_EQ(attribute_of(27, 15), 0xFB);
  EXPECT_EQ(attribute_of(7, 0), 0x07);
  EXPECT_EQ(attribute_of(12, 9), 0x1C);
}

// There is no clear_screen here, so the blank cells must come from construction alone. ASSERT
// stops at the first wrong cell instead of reporting up to 2,000 of them.
TEST(TextConsoleTest, StartsBlankInWhiteOnBlackWithTheCursorHome) {
  TextConsole console;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(console.cell(row, column), (Cell{' ', 0x07}))
          << row << "," << column;
    }
  }
  EXPECT_EQ(console.row(), 1);
  EXPECT_EQ(console.column(), 1);
  EXPECT_EQ(console.attribute(), 0x07);
}

TEST(TextConsoleTest, ClearUsesCurrentAttributeAndHomes) {
  TextConsole console;
  console.set_colour(1, 15);
  console.move_to(5, 5);
  console.clear_screen();
  EXPECT_EQ(console.row(), 1);
  EXPECT_EQ(console.column(), 1);
  // The loop takes in row 25, which clear_screen blanks although it lies outside the default print
  // rows 1-24.
  for (int row = 1; row <= kScreenRows; ++row) {
    EXPECT_EQ(console.cell(row, 80), (Cell{' ', 0x71})) << row;
  }
}

TEST(TextConsoleTest, FitRuleMovesAWholeTextToTheNextRow) {
  TextConsole console;
  console.clear_screen();
  // 70 + 10 is exactly 80, so the text stays on row 2 and the wrap is left pending at 81.
  console.move_to(2, 71);
  console.write_text("1234567890");  // ends exactly at column 80
  EXPECT_EQ(console.row(), 2);
  EXPECT_EQ(console.column(), 81);
  console.move_to(2, 75);
  console.write_text("abcdefg");  // 75 - 1 + 7 > 80
  EXPECT_EQ(row_text(console, 3, 1, 7), "abcdefg");
  // The digits written from column 71 are still there, since the moved text put nothing on row 2.
  EXPECT_EQ(row_text(console, 2, 75, 80), "567890");
  // From column 1 a long text is not moved; it wraps at column 80.
  console.move_to(5, 1);
  console.write_text(std::string(85, 'x'));
  EXPECT_EQ(row_text(console, 6, 1, 6), "xxxxx ");
}

TEST(TextConsoleTest, EightyCharactersAndALineEndAdvanceOneRow) {
  TextConsole console;
  console.clear_screen();
  console.move_to(3, 1);
  // The 80th character leaves the cursor at 81 without a row change, so the line end advances one
  // row, not two.
  console.write_line(std::string(80, 'a'));
  EXPECT_EQ(console.row(), 4);
  EXPECT_EQ(console.column(), 1);
  // A character after column 80 is preceded by a line end.
  console.move_to(3, 80);
  console.write_text("b");
  // An empty text does not set off the pending wrap; the space after it does, and fills row 4,
  // column 1.
  console.write_text("");
  EXPECT_EQ(console.column(), 81);
  console.write_spaces(1);
  EXPECT_EQ(console.row(), 4);
  EXPECT_EQ(console.column(), 2);
}

TEST(TextConsoleTest, LineEndScrollsThePrintRowsOnly) {
  TextConsole console;
  console.clear_screen();
  console.move_to(25, 1);
  console.write_text("status");
  console.move_to(1, 1);
  console.write_text("first");
  console.move_to(2, 1);
  console.write_text("second");
  console.move_to(24, 1);
  console.set_colour(7, 1);
  // Ending the line on the last print row moves rows 2-24 up by one, so "first" is lost and "last"
  // goes to row 23.
  console.write_line("last");
  EXPECT_EQ(row_text(console, 1, 1, 6), "second");
  EXPECT_EQ(row_text(console, 23, 1, 4), "last");
  EXPECT_EQ(console.cell(24, 1), (Cell{' ', 0x17}));  // freed in current colour
  EXPECT_EQ(row_text(console, 25, 1, 6), "status");
  EXPECT_EQ(console.row(), 24);
  // From row 25 a line end scrolls the print rows and lands on their last.
  console.set_print_rows(1, 22);
  console.move_to(25, 1);
  console.write_line("");
  EXPECT_EQ(console.row(), 22);
  EXPECT_EQ(row_text(console, 1, 1, 4), "    ");
  EXPECT_EQ(row_text(console, 25, 1, 6), "status");
}

TEST(TextConsoleTest, ControlBytes) {
  TextConsole console;
  console.clear_screen();
  console.move_to(3, 1);
  // The literal is split because a hex escape takes in all hex digits that follow, and c is one.
  console.write_text(
      "ab\x08"
      "c");  // erasing back-space
  EXPECT_EQ(row_text(console, 3, 1, 3), "ac ");
  console.move_to(3, 1);
  console.write_text("x\ty");  // tab to column 9
  EXPECT_EQ(console.cell(3, 9).character, 'y');
  console.move_to(3, 9);
  console.write_text("\t");
  EXPECT_EQ(console.column(), 17);
  console.move_to(4, 5);
  // The column goes 5, 6, 7, 6 and the row 4 to 3; nothing is drawn.
  console.write_text("\x1c\x1c\x1d\x1e");  // right, right, left, up
  EXPECT_EQ(console.row(), 3);
  EXPECT_EQ(console.column(), 6);
  console.write_text("\x1f\x1f");
  EXPECT_EQ(console.row(), 5);
  console.write_text("\x0b");  // home
  EXPECT_EQ(console.row(), 1);
  EXPECT_EQ(console.column(), 1);
  console.move_to(4, 4);
  // In write_text a CR ends the line, so the row changes too, and the LF after it advances a
  // second row.
  console.write_text("\r");
  EXPECT_EQ(console.row(), 5);
  console.write_text("\n\a");
  EXPECT_EQ(console.row(), 6);
  EXPECT_EQ(console.column(), 1);
  console.move_to(25, 1);
  console.write_text("keep");
  console.move_to(10, 10);
  console.write_text("\x0c");  // clear the print rows, not row 25
  EXPECT_EQ(row_text(console, 3, 1, 3), "   ");
  EXPECT_EQ(row_text(console, 25, 1, 4), "keep");
  EXPECT_EQ(console.row(), 1);
  // Other low bytes and high bytes are glyphs.
  console.write_text("\x01\x1b\xfe");
  // 0x1b is 27, just below the controls 28-31, so it is drawn.
  EXPECT_EQ(row_text(console, 1, 1, 3), "\x01\x1b\xfe");
}

TEST(TextConsoleTest, WriteSpacesTakesNModEighty) {
  TextConsole console;
  console.clear_screen();
  console.move_to(2, 3);
  console.write_spaces(15);
  EXPECT_EQ(console.column(), 18);
  console.write_spaces(-4);
  EXPECT_EQ(console.column(), 18);
  // 82 MOD 80 is 2, so the column goes from 18 to 20.
  console.write_spaces(82);
  EXPECT_EQ(console.column(), 20);
  // No fit test: spaces go on to column 80 and wrap from there.
  console.move_to(2, 75);
  // Six spaces fill columns 75-80 and four go on row 3, leaving column 5.
  console.write_spaces(10);
  EXPECT_EQ(console.row(), 3);
  EXPECT_EQ(console.column(), 5);
}

TEST(TextConsoleTest, ArgumentsOutOfRangeAreIllegal) {
  TextConsole console;
  console.set_print_rows(1, 22);
  // Gives true only for a Failure with this exact text; a call that returns normally gives false.
  auto illegal = [](auto call) {
    try {
      call();
      return false;
    } catch (const Failure& failure) {
      return failure.text() == "Illegal function call";
    }
  };
  // With print rows 1-22, row 23 is neither in the band nor row 25.
  EXPECT_TRUE(illegal([&] { console.move_to(23, 1); }));
  EXPECT_TRUE(illegal([&] { console.move_to(1, 81); }));
  EXPECT_TRUE(illegal([&] { console.move_to(0, 1); }));
  EXPECT_TRUE(illegal([&] { console.set_colour(32, 0); }));
  EXPECT_TRUE(illegal([&] { console.set_colour(7, 16); }));
  EXPECT_TRUE(illegal([&] { console.set_print_rows(0, 5); }));
  EXPECT_TRUE(illegal([&] { console.set_print_rows(6, 5); }));
  EXPECT_TRUE(illegal([&] { console.set_print_rows(1, 26); }));
  // Called outside the helper, so a Failure from either call would escape and fail the test.
  console.move_to(25, 80);  // row 25 is always allowed
  console.set_colour(31, 15);
}

TEST(TextConsoleTest, CommandOutputIsShownAsADosConsoleShowsIt) {
  TextConsole console;
  console.clear_screen();
  console.move_to(10, 1);
  // The bare LF also returns to column 1. After the last CR, z overwrites x and y stays, which
  // gives "zy" with the cursor in column 2.
  console.write_command_output("File not found\r\nBad command\nxy\rz");
  EXPECT_EQ(row_text(console, 10, 1, 14), "File not found");
  EXPECT_EQ(row_text(console, 11, 1, 11), "Bad command");
  EXPECT_EQ(row_text(console, 12, 1, 2), "zy");
  EXPECT_EQ(console.row(), 12);
  EXPECT_EQ(console.column(), 2);
}

}  // namespace
}  // namespace keldor
