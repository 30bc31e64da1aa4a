// The renderer is the same code on every host; libvterm, which reads its
// bytes back as a terminal would, is a library of the POSIX builds.
#include <gtest/gtest.h>

#include "console/text_console.h"
#include "host/terminal.h"
#include "vterm_view.h"

namespace keldor {
namespace {

using testing::ansi_index_of_dos;
using testing::VtermView;

// Checks that every cell the terminal shows is the console's cell: glyph,
// colours and blink. A blank's foreground never shows, so it is not asked.
void expect_terminal_shows(const VtermView& view, const TextConsole& console) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = console.cell(row, column);
      testing::ShownCell shown = view.cell(row, column);
      char32_t glyph = cp437_glyph(cell.character);
      ASSERT_EQ(shown.glyph, glyph) << row << "," << column;
      ASSERT_EQ(shown.background, ansi_index_of_dos((cell.attribute >> 4) & 7))
          << row << "," << column;
      if (glyph != U' ') {
        ASSERT_EQ(shown.foreground, ansi_index_of_dos(cell.attribute & 15))
            << row << "," << column;
        ASSERT_EQ(shown.blink, (cell.attribute & 0x80) != 0)
            << row << "," << column;
      }
    }
  }
}

TEST(TerminalTest, DosColoursBecomeExplicitAnsiColours) {
  EXPECT_EQ(sgr_for(0x07), "\x1b[0;37;40m");
  EXPECT_EQ(sgr_for(0x71), "\x1b[0;34;47m");  // blue on light grey
  EXPECT_EQ(sgr_for(0xFB), "\x1b[0;96;47;5m");
  EXPECT_EQ(sgr_for(0x7C), "\x1b[0;91;47m");
}

TEST(TerminalTest, FirstFrameShowsEveryCellOnARealTerminal) {
  TextConsole console;
  console.clear_screen();
  // Every byte value, every colour pair, with and without blink.
  for (int byte = 0; byte < 256; ++byte) {
    console.move_to(3 + byte / 64, 1 + byte % 64);
    console.set_colour(byte % 32, byte / 16);
    std::string glyph(1, static_cast<char>(byte));
    // Control bytes act as controls in write_text; draw them as glyphs.
    console.write_command_output(byte == '\r' || byte == '\n' || byte == 7 ||
                                         byte == 8
                                     ? std::string("?")
                                     : glyph);
  }
  console.set_colour(1, 15);
  console.move_to(1, 1);
  console.write_spaces(78);
  VtermView view;
  view.feed("\x1b[0;31;42mgarbage everywhere\x1b[10;10Hmore");
  TerminalRenderer renderer;
  view.feed(renderer.frame(console.cells()));
  expect_terminal_shows(view, console);
  EXPECT_FALSE(view.cursor_visible());
  view.feed(renderer.show_cursor(4, 7));
  EXPECT_TRUE(view.cursor_visible());
  EXPECT_EQ(view.cursor_row(), 4);
  EXPECT_EQ(view.cursor_column(), 7);
}

TEST(TerminalTest, LaterFramesSendOnlyChangedCells) {
  TextConsole console;
  console.clear_screen();
  console.move_to(2, 3);
  console.write_text("header");
  TerminalRenderer renderer;
  VtermView view;
  view.feed(renderer.frame(console.cells()));
  // Nothing changed: nothing but the cursor state is sent.
  EXPECT_EQ(renderer.frame(console.cells()), "");
  console.set_colour(1, 15);
  console.move_to(1, 1);
  console.write_spaces(78);
  console.move_to(2, 2);
  console.write_text("x");
  console.move_to(2, 80);
  console.set_colour(28, 15);
  console.write_text("\xfe");
  std::string diff = renderer.frame(console.cells());
  view.feed(diff);
  expect_terminal_shows(view, console);
  EXPECT_EQ(view.text(2, 1, 9), " xheader ");
  EXPECT_LT(diff.size(), 80u);
}

TEST(TerminalTest, EscapeInATextIsDrawnAsGlyphs) {
  TextConsole console;
  console.clear_screen();
  console.move_to(5, 1);
  console.write_text("Evil \x1b[2J\x1b]0;owned\x07 Caller");
  TerminalRenderer renderer;
  VtermView view;
  view.feed(renderer.frame(console.cells()));
  EXPECT_EQ(view.text(5, 1, 20), "Evil ←[2J←]0;owned C");
  expect_terminal_shows(view, console);
}

}  // namespace
}  // namespace keldor
