// Drawing the text console on an ANSI terminal as the 80x25 area at its top
// left. Every cell byte is drawn as its code page 437 glyph in UTF-8, so no
// byte of a text ever reaches the terminal as a control.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/code_page.h"
#include "console/text_console.h"

namespace keldor {

// Returns the SGR sequence that sets a DOS attribute explicitly.
std::string sgr_for(uint8_t attribute);

// Returns one console row as a line of terminal text: each cell's glyph in
// its colours, then the colours reset. For a preview printed in a stream.
std::string row_in_colour(const TextConsole& console, int row);

// Works out the bytes that bring a terminal from what it last showed to a
// new picture. Pure: it only returns bytes.
class TerminalRenderer {
 public:
  // Returns the bytes that draw every cell that changed since the last
  // frame (every cell on the first), with the cursor hidden.
  std::string frame(const ScreenCells& cells);
  // Returns the bytes that show the cursor at a cell (1-based).
  std::string show_cursor(int row, int column);

 private:
  void move_to(std::string& out, int row, int column);
  void set_attribute(std::string& out, uint8_t attribute);

  std::optional<ScreenCells> shown_;
  int attribute_ = -1;  // the SGR in force, -1 when not known
  int row_ = 0;         // the terminal cursor, 0 when not known
  int column_ = 0;
  bool cursor_hidden_ = false;
};

// Where the picture goes: a terminal or file, or nowhere.
class Screen {
 public:
  virtual ~Screen() = default;
  // Draws the console's changes; the cursor is shown at the console's cursor
  // when `show_cursor`, else hidden.
  virtual void flush(const TextConsole& console, bool show_cursor) = 0;
  // True when there is somewhere to draw (what commands print is then kept
  // for the screen, even once it is lost).
  virtual bool present() const = 0;
  // True once the screen went away mid-run; nothing more is drawn.
  virtual bool lost() const { return false; }
};

class NoScreen : public Screen {
 public:
  void flush(const TextConsole&, bool) override {}
  bool present() const override { return false; }
};

// A screen on a descriptor. A screen whose writes fail (the terminal hung
// up) or that takes nothing for a while (no one reads it, or the caller
// typed Ctrl-S) is dropped: it must never stop or hold the caller's run.
class TerminalScreen : public Screen {
 public:
  explicit TerminalScreen(int fd) : fd_(fd) {}
  void flush(const TextConsole& console, bool show_cursor) override;
  bool present() const override { return true; }
  bool lost() const override { return lost_; }

 private:
  int fd_;
  bool lost_ = false;
  TerminalRenderer renderer_;
};

// How long a write waits for a terminal, pipe or file to take its bytes.
inline constexpr int kWriteWaitMilliseconds = 2000;

// Writes all of `bytes` to `fd`, waiting at most kWriteWaitMilliseconds for
// room each time. Returns false when the reader has gone (EIO, EPIPE, a
// hang-up) or took nothing in that time; what was written stays written.
bool write_without_hanging(int fd, std::string_view bytes);

}  // namespace keldor
