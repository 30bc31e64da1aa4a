// The text console under any sequence of operations and bytes: the cursor
// stays on the screen and in the print rows or row 25.
#include <cstdlib>
#include <string_view>

#include "console/text_console.h"
#include "host/host_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keldor;
  TextConsole console;
  size_t at = 0;
  // Past the end of the input this gives 0 and leaves `at` alone, so an operation cut short still
  // gets its operands and `at` never exceeds `size`.
  auto next = [&]() -> int { return at < size ? data[at++] : 0; };
  while (at < size) {
    int op = next();
    try {
      switch (op % 7) {
        case 0:
          // Rows 0 to 26 and columns 0 to 81 go in, so values just outside the screen are tried as
          // well as good ones.
          console.move_to(next() % 27, next() % 82);
          break;
        case 1:
          console.set_colour(next() % 34, next() % 17);
          break;
        case 2:
          console.set_print_rows(next() % 27, next() % 27);
          break;
        case 3:
          // The signed cast makes half of the counts negative: byte 0xFF gives -3, and the range
          // is -384 to 381.
          console.write_spaces(static_cast<int8_t>(next()) * 3);
          break;
        case 4:
          console.clear_screen();
          break;
        default: {
          size_t length = static_cast<size_t>(next()) % 200;
          // `size - at` cannot wrap, because `next` stops at `size`; with no bytes left the text
          // is empty.
          length = std::min(length, size - at);
          std::string_view text(reinterpret_cast<const char*>(data + at),
                                length);
          at += length;
          if (op % 7 == 5) {
            console.write_text(text);
          } else {
            console.write_command_output(text);
          }
        }
      }
    } catch (const Failure&) {
    }
    // This runs after a Failure too, so a refused operation must also leave the cursor in a valid
    // place.
    bool row_ok =
        (console.row() >= console.top() && console.row() <= console.bottom()) ||
        console.row() == kScreenRows;
    // One column past the last is allowed, for a cursor that has just filled a row.
    if (!row_ok || console.column() < 1 ||
        console.column() > kScreenColumns + 1) {
      std::abort();
    }
  }
  return 0;
}
