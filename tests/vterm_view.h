// A real terminal emulator (libvterm) fed with the bytes the program sends,
// so tests can read back what a sysop's terminal would show.
#pragma once

#include <cstdint>
#include <string>

struct VTerm;
struct VTermScreen;

namespace keldor::testing {

struct ShownCell {
  char32_t glyph = U' ';
  int foreground = -1;  // palette index 0-15, -1 for the terminal default
  int background = -1;
  bool blink = false;
};

class VtermView {
 public:
  explicit VtermView(int rows = 25, int columns = 80);
  ~VtermView();
  VtermView(const VtermView&) = delete;
  VtermView& operator=(const VtermView&) = delete;

  void feed(const std::string& bytes);
  // Row and column count from 1.
  ShownCell cell(int row, int column) const;
  // Returns the glyphs of a row from `from` to `to` as UTF-8.
  std::string text(int row, int from, int to) const;
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const { return cursor_visible_; }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  bool cursor_visible_ = true;
  friend int on_termprop(int, const void*, void*);
};

// The palette index a DOS colour 0-15 shows as on an ANSI terminal.
int ansi_index_of_dos(int dos_colour);

}  // namespace keldor::testing
