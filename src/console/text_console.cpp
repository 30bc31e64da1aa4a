/*
 * Turns written bytes into cells, cursor moves and scrolling. A byte from write_text goes to
 * put_glyph or control, and both can reach line_end, the one place that scrolls the print rows.
 * They share the cursor, the band and the current attribute. A write in column 80 leaves the
 * cursor at 81, and the row changes only when a later glyph or line end comes. Setting the print
 * rows homes the cursor, so position it afterwards.
 */
#include "console/text_console.h"

#include "console/failure.h"

namespace keldor {

uint8_t attribute_of(int foreground, int background) {
  return static_cast<uint8_t>((foreground >= 16 ? 0x80 : 0) +
                              (background & 7) * 16 + (foreground & 15));
}

// Each cell starts blank by its own initialisers; filling the screen again
// was a second pass over all 2,000 of them on every run.
TextConsole::TextConsole() = default;

void TextConsole::blank_row(int row) {
  cells_[row - 1].fill(Cell{' ', attribute_});
}

void TextConsole::clear_screen() {
  for (int row = top_; row <= bottom_; ++row) blank_row(row);
  blank_row(kScreenRows);
  row_ = top_;
  column_ = 1;
}

void TextConsole::move_to(int row, int column) {
  bool row_ok = (row >= top_ && row <= bottom_) || row == kScreenRows;
  if (!row_ok || column < 1 || column > kScreenColumns) {
    fail(Fault::kIllegalFunctionCall);
  }
  row_ = row;
  column_ = column;
}

void TextConsole::set_colour(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    fail(Fault::kIllegalFunctionCall);
  }
  attribute_ = attribute_of(foreground, background);
}

void TextConsole::set_print_rows(int top, int bottom) {
  if (top < 1 || top > bottom || bottom > kScreenRows) {
    fail(Fault::kIllegalFunctionCall);
  }
  top_ = top;
  bottom_ = bottom;
  row_ = top;
  column_ = 1;
}

void TextConsole::scroll_print_rows() {
  // Copying from the top down reads a row before it is overwritten.
  for (int row = top_; row < bottom_; ++row) cells_[row - 1] = cells_[row];
  blank_row(bottom_);
}

void TextConsole::line_end() {
  // Row 25 below the band has no next row, so the band scrolls and the cursor joins its last row.
  if (row_ == bottom_ || row_ == kScreenRows) {
    scroll_print_rows();
    row_ = bottom_;
  } else {
    ++row_;
  }
  column_ = 1;
}

void TextConsole::put_glyph(uint8_t character) {
  if (column_ > kScreenColumns) line_end();
  cells_[row_ - 1][column_ - 1] = Cell{character, attribute_};
  ++column_;
}

void TextConsole::control(uint8_t byte) {
  switch (byte) {
    case 7:  // bell: nothing to draw
      break;
    case 8:  // erasing back-space
      if (column_ > 1) {
        // From 81 the step counts from the shown column 80 and lands on 79.
        column_ = (column_ > kScreenColumns ? kScreenColumns : column_) - 1;
        cells_[row_ - 1][column_ - 1] = Cell{' ', attribute_};
      }
      break;
    case 9:  // tab: at least one space, up to column 1 + 8k
      // The test follows the write, so a tab at column 9 still moves, to 17.
      do {
        put_glyph(' ');
      } while ((column_ - 1) % 8 != 0);
      break;
    case 10:
    case 13:
      line_end();
      break;
    case 11:
      row_ = top_;
      column_ = 1;
      break;
    case 12:
      for (int row = top_; row <= bottom_; ++row) blank_row(row);
      row_ = top_;
      column_ = 1;
      break;
    case 28:
      if (column_ < kScreenColumns) ++column_;
      break;
    case 29:
      if (column_ > 1) {
        column_ = (column_ > kScreenColumns ? kScreenColumns : column_) - 1;
      }
      break;
    case 30:
      // The bottom limit keeps a cursor on row 25, below the band, from climbing into it.
      if (row_ > top_ && row_ <= bottom_) --row_;
      break;
    case 31:
      if (row_ < bottom_) ++row_;
      break;
  }
}

void TextConsole::write_text(std::string_view text) {
  // Control bytes count towards the length. At column 81 an empty text gives 80 + 0 and stays,
  // while one character gives 81 and ends the line first.
  if (column_ > 1 && column_ - 1 + text.size() > kScreenColumns) line_end();
  for (char c : text) {
    uint8_t byte = static_cast<uint8_t>(c);
    if ((byte >= 7 && byte <= 13) || (byte >= 28 && byte <= 31)) {
      control(byte);
    } else {
      put_glyph(byte);
    }
  }
}

void TextConsole::write_line(std::string_view text) {
  write_text(text);
  line_end();
}

void TextConsole::write_spaces(int n) {
  if (n < 0) return;
  for (int i = 0; i < n % kScreenColumns; ++i) put_glyph(' ');
}

void TextConsole::write_command_output(std::string_view bytes) {
  for (char c : bytes) {
    uint8_t byte = static_cast<uint8_t>(c);
    switch (byte) {
      case '\r':
        // Unlike byte 13 in control, this stays on the row, so what follows overwrites it.
        column_ = 1;
        break;
      case '\n':
        line_end();
        break;
      case 7:
        break;
      case 8:
        if (column_ > 1) {
          column_ = (column_ > kScreenColumns ? kScreenColumns : column_) - 1;
        }
        break;
      default:
        put_glyph(byte);
    }
  }
}

}  // namespace keldor
