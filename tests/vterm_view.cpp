/*
 * Feeds a program's output bytes to a libvterm emulator and reads the resulting screen back as
 * cells, text and cursor position. Bytes enter through feed, which updates the emulator's screen;
 * the readers then query that state, while cursor visibility arrives by callback and is kept in
 * the view.
 */
#include "vterm_view.h"

#include <vterm.h>

#include "host/terminal.h"

namespace keldor::testing {
namespace {

// The default test comes first because libvterm flags a default colour on top of its RGB or
// indexed form.
int colour_index(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour)
                 : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -2;  // an RGB colour: never sent by the program
}

}  // namespace

// Stays outside the unnamed namespace so that it is the function the header befriends.
int on_termprop(int prop, const void* value, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) {
    static_cast<VtermView*>(user)->cursor_visible_ =
        static_cast<const VTermValue*>(value)->boolean;
  }
  return 1;
}

namespace {
// Has static lifetime because libvterm keeps the pointer, not a copy.
VTermScreenCallbacks callbacks = [] {
  VTermScreenCallbacks c{};
  c.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
    return on_termprop(prop, value, user);
  };
  return c;
}();
}  // namespace

VtermView::VtermView(int rows, int columns) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

VtermView::~VtermView() { vterm_free(vt_); }

void VtermView::feed(const std::string& bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

ShownCell VtermView::cell(int row, int column) const {
  VTermScreenCell raw;
  // libvterm counts cells from 0, so row 1, column 1 becomes {0, 0}.
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
  ShownCell shown;
  // A cell never written holds 0 and reads as a blank.
  shown.glyph = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
  shown.foreground = colour_index(raw.fg, true);
  shown.background = colour_index(raw.bg, false);
  shown.blink = raw.attrs.blink;
  return shown;
}

std::string VtermView::text(int row, int from, int to) const {
  std::string out;
  for (int column = from; column <= to; ++column) {
    append_utf8(out, cell(row, column).glyph);
  }
  return out;
}

int VtermView::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int VtermView::cursor_column() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

// DOS and ANSI swap the red and blue bits: 12 has low bits 4, which map to 1, plus 8 for bright
// gives 9.
int ansi_index_of_dos(int dos_colour) {
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[dos_colour & 7] + (dos_colour >= 8 ? 8 : 0);
}

}  // namespace keldor::testing
