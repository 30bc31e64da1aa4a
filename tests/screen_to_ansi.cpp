// Reads the terminal bytes keldor drew (a KELDOR_SCREEN file) through a real
// terminal emulator and prints the 80x25 picture (or its top ROWS rows) as
// classic code page 437 ANSI art for renderers such as ansilove, which wrap
// each row at column 80 by themselves.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "host/terminal.h"
#include "vterm_view.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: screen_to_ansi SCREEN-FILE [ROWS]\n");
    return 2;
  }
  int rows = argc == 3 ? std::atoi(argv[2]) : 25;
  if (rows < 1 || rows > 25) rows = 25;
  std::ifstream in(argv[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  keldor::testing::VtermView view;
  view.feed(bytes);
  std::map<char32_t, int> cp437;
  for (int byte = 255; byte >= 0; --byte)
    cp437[keldor::cp437_glyph(static_cast<uint8_t>(byte))] = byte;
  cp437[U' '] = ' ';
  // ANSI palette index back to the SGR colour digit and brightness.
  std::string out = "\x1b[0m";
  for (int row = 1; row <= rows; ++row) {
    std::string last_sgr;
    for (int column = 1; column <= 80; ++column) {
      keldor::testing::ShownCell cell = view.cell(row, column);
      int fg = cell.foreground < 0 ? 7 : cell.foreground;
      int bg = cell.background < 0 ? 0 : cell.background;
      std::string sgr = "\x1b[0;" + std::string(fg >= 8 ? "1;" : "") +
                        (cell.blink ? "5;" : "") + std::to_string(30 + fg % 8) +
                        ";" + std::to_string(40 + bg % 8) + "m";
      if (sgr != last_sgr) out += sgr;
      last_sgr = sgr;
      auto found = cp437.find(cell.glyph);
      out.push_back(
          static_cast<char>(found == cp437.end() ? '?' : found->second));
    }
  }
  out += "\x1b[0m";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
