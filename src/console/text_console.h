// The local colour text screen: 80 columns by 25 rows of character byte and
// attribute, with a cursor, a band of print rows and a current colour. A pure
// model; drawing it on a terminal is the host's business.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace keldor {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

using ScreenCells = std::array<std::array<Cell, kScreenColumns>, kScreenRows>;

// Returns the attribute byte for a foreground 0-31 and background 0-15:
// blink bit for foreground 16 and up, background 8-15 shown as 0-7.
uint8_t attribute_of(int foreground, int background);

class TextConsole {
 public:
  TextConsole();

  // Print rows and row 25 become spaces in the current attribute; cursor to
  // the first print row, column 1.
  void clear_screen();
  // Fails "Illegal function call" unless the row is a print row or 25 and
  // the column 1-80.
  void move_to(int row, int column);
  // Fails "Illegal function call" outside foreground 0-31, background 0-15.
  void set_colour(int foreground, int background);
  // Writes at the cursor; a text that would pass column 80 from a column
  // above 1 starts on the next row. Control bytes act as controls.
  void write_text(std::string_view text);
  void write_line(std::string_view text);
  // Writes n MOD 80 spaces, none when n < 0, without the fit test.
  void write_spaces(int n);
  // Fails "Illegal function call" unless 1 <= top <= bottom <= 25; cursor to
  // (top, 1); nothing is cleared.
  void set_print_rows(int top, int bottom);

  // Writes what an outside command printed, as a DOS console shows it: CR to
  // column 1, LF to the start of the next row, back-space and bell, other
  // bytes as glyphs with the column-80 rule but no fit test.
  void write_command_output(std::string_view bytes);

  const ScreenCells& cells() const { return cells_; }
  const Cell& cell(int row, int column) const {
    return cells_[row - 1][column - 1];
  }
  int row() const { return row_; }
  // The cursor column; 81 means past the edge after a write in column 80.
  int column() const { return column_; }
  // The column the cursor is shown in (never past 80).
  int shown_column() const {
    return column_ > kScreenColumns ? kScreenColumns : column_;
  }
  int top() const { return top_; }
  int bottom() const { return bottom_; }
  uint8_t attribute() const { return attribute_; }

 private:
  void put_glyph(uint8_t character);
  void line_end();
  void scroll_print_rows();
  void blank_row(int row);
  void control(uint8_t byte);

  ScreenCells cells_;
  int row_ = 1;
  int column_ = 1;
  int top_ = 1;
  int bottom_ = 24;
  uint8_t attribute_ = 0x07;
};

}  // namespace keldor
