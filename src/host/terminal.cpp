#include "host/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace keldor {
namespace {

constexpr char32_t kCp437[256] = {
    U' ',   0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8,
    0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4,
    0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192,
    0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, U' ',   U'!',   U'"',   U'#',
    U'$',   U'%',   U'&',   U'\'',  U'(',   U')',   U'*',   U'+',   U',',
    U'-',   U'.',   U'/',   U'0',   U'1',   U'2',   U'3',   U'4',   U'5',
    U'6',   U'7',   U'8',   U'9',   U':',   U';',   U'<',   U'=',   U'>',
    U'?',   U'@',   U'A',   U'B',   U'C',   U'D',   U'E',   U'F',   U'G',
    U'H',   U'I',   U'J',   U'K',   U'L',   U'M',   U'N',   U'O',   U'P',
    U'Q',   U'R',   U'S',   U'T',   U'U',   U'V',   U'W',   U'X',   U'Y',
    U'Z',   U'[',   U'\\',  U']',   U'^',   U'_',   U'`',   U'a',   U'b',
    U'c',   U'd',   U'e',   U'f',   U'g',   U'h',   U'i',   U'j',   U'k',
    U'l',   U'm',   U'n',   U'o',   U'p',   U'q',   U'r',   U's',   U't',
    U'u',   U'v',   U'w',   U'x',   U'y',   U'z',   U'{',   U'|',   U'}',
    U'~',   0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5,
    0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF,
    0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED,
    0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC,
    0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D,
    0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C,
    0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1,
    0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265,
    0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, U' ',
};

// DOS colour numbers in ANSI order: DOS 1 is blue, ANSI 4.
constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Blanks this long or longer are erased with ECH rather than written out.
constexpr int kEraseRun = 6;

bool is_blank(const Cell& cell) {
  return cell.character == ' ' || cell.character == 0x00 ||
         cell.character == 0xFF;
}

}  // namespace

char32_t cp437_glyph(uint8_t byte) { return kCp437[byte]; }

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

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
      append_utf8(out, kCp437[cell.character]);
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

bool write_without_hanging(int fd, std::string_view bytes) {
  // Small pieces, each after the reader has shown room, so no single write
  // can block for long on a terminal that stopped taking output.
  constexpr size_t kPiece = 1024;
  while (!bytes.empty()) {
    pollfd ready{fd, POLLOUT, 0};
    int count = ::poll(&ready, 1, kWriteWaitMilliseconds);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      return false;
    }
    ssize_t wrote = ::write(fd, bytes.data(), std::min(bytes.size(), kPiece));
    if (wrote < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return true;
}

void TerminalScreen::flush(const TextConsole& console, bool show_cursor) {
  if (lost_) return;
  std::string bytes = renderer_.frame(console.cells());
  if (show_cursor)
    bytes += renderer_.show_cursor(console.row(), console.shown_column());
  lost_ = !write_without_hanging(fd_, bytes);
}

}  // namespace keldor
