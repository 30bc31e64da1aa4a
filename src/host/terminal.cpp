#include "host/terminal.h"

#include <algorithm>
#include <cerrno>

namespace keldor {
namespace {

// DOS colour numbers in ANSI order: DOS 1 is blue, ANSI 4.
constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Blanks this long or longer are erased with ECH rather than written out.
constexpr int kEraseRun = 6;

bool is_blank(const Cell& cell) {
  return cell.character == ' ' || cell.character == 0x00 ||
         cell.character == 0xFF;
}

}  // namespace

std::string sgr_for(uint8_t attribute) {
  int foreground = attribute & 15;
  int background = (attribute >> 4) & 7;
  std::string sgr = "\x1b[0;";
  sgr +=
      std::to_string((foreground >= 8 ? 90 : 30) + kAnsiOfDos[foreground & 7]);
  sgr += ";" + std::to_string(40 + kAnsiOfDos[background]);
  if (attribute & 0x80) sgr += ";5";
  sgr += "m";
  return sgr;
}

std::string row_in_colour(const TextConsole& console, int row) {
  std::string line;
  int attribute = -1;
  for (int column = 1; column <= kScreenColumns; ++column) {
    const Cell& cell = console.cell(row, column);
    if (cell.attribute != attribute) {
      attribute = cell.attribute;
      line += sgr_for(cell.attribute);
    }
    append_utf8(line, cp437_glyph(cell.character));
  }
  return line + "\x1b[0m";
}

void TerminalRenderer::move_to(std::string& out, int row, int column) {
  if (row == row_ && column == column_) return;
  if (row == row_ && column > column_ && column_ > 0) {
    int gap = column - column_;
    out += "\x1b[" + (gap == 1 ? std::string() : std::to_string(gap)) + "C";
  } else {
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  }
  row_ = row;
  column_ = column;
}

void TerminalRenderer::set_attribute(std::string& out, uint8_t attribute) {
  if (attribute_ == attribute) return;
  out += sgr_for(attribute);
  attribute_ = attribute;
}

std::string TerminalRenderer::frame(const ScreenCells& cells) {
  std::string out;
  if (!cursor_hidden_) {
    out += "\x1b[?25l";
    cursor_hidden_ = true;
  }
  for (int r = 0; r < kScreenRows; ++r) {
    int c = 0;
    while (c < kScreenColumns) {
      const Cell& cell = cells[r][c];
      if (shown_ && (*shown_)[r][c] == cell) {
        ++c;
        continue;
      }
      int run = 1;
      while (c + run < kScreenColumns && cells[r][c + run] == cell) ++run;
      // Erasing takes the background of the pen only, so it is used for
      // plain blanks without the blink bit.
      if (is_blank(cell) && !(cell.attribute & 0x80) && run >= kEraseRun) {
        move_to(out, r + 1, c + 1);
        set_attribute(out, cell.attribute);
        out += "\x1b[" + std::to_string(run) + "X";
        c += run;
        continue;
      }
      move_to(out, r + 1, c + 1);
      set_attribute(out, cell.attribute);
      append_utf8(out, cp437_glyph(cell.character));
      ++c;
      // After column 80 the terminal may wrap or wait; its cursor is then
      // not known until the next explicit move.
      column_ = c < kScreenColumns ? c + 1 : 0;
      if (column_ == 0) row_ = 0;
    }
  }
  shown_ = cells;
  return out;
}

std::string TerminalRenderer::show_cursor(int row, int column) {
  std::string out;
  move_to(out, row, column);
  out += "\x1b[?25h";
  cursor_hidden_ = false;
  return out;
}

void TerminalScreen::flush(const TextConsole& console, bool show_cursor) {
  if (lost_) return;
  std::string bytes = renderer_.frame(console.cells());
  if (show_cursor)
    bytes += renderer_.show_cursor(console.row(), console.shown_column());
  lost_ = !write_without_hanging(fd_, bytes);
}

}  // namespace keldor
