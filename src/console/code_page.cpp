#include "console/code_page.h"

#include <array>
#include <utility>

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

// The nearest ASCII of the Latin letters from U+00C0 to U+017F, for those
// that code page 437 lacks.
constexpr const char* kLatinNearest[192] = {
    "A", "A", "A",  "A",  "A", "A", "AE", "C",  "E", "E", "E",  "E",  "I", "I",
    "I", "I", "D",  "N",  "O", "O", "O",  "O",  "O", "x", "O",  "U",  "U", "U",
    "U", "Y", "TH", "ss", "a", "a", "a",  "a",  "a", "a", "ae", "c",  "e", "e",
    "e", "e", "i",  "i",  "i", "i", "d",  "n",  "o", "o", "o",  "o",  "o", "/",
    "o", "u", "u",  "u",  "u", "y", "th", "y",  "A", "a", "A",  "a",  "A", "a",
    "C", "c", "C",  "c",  "C", "c", "C",  "c",  "D", "d", "D",  "d",  "E", "e",
    "E", "e", "E",  "e",  "E", "e", "E",  "e",  "G", "g", "G",  "g",  "G", "g",
    "G", "g", "H",  "h",  "H", "h", "I",  "i",  "I", "i", "I",  "i",  "I", "i",
    "I", "i", "IJ", "ij", "J", "j", "K",  "k",  "k", "L", "l",  "L",  "l", "L",
    "l", "L", "l",  "L",  "l", "N", "n",  "N",  "n", "N", "n",  "'n", "N", "n",
    "O", "o", "O",  "o",  "O", "o", "OE", "oe", "R", "r", "R",  "r",  "R", "r",
    "S", "s", "S",  "s",  "S", "s", "S",  "s",  "T", "t", "T",  "t",  "T", "t",
    "U", "u", "U",  "u",  "U", "u", "U",  "u",  "U", "u", "U",  "u",  "W", "w",
    "Y", "y", "Y",  "Z",  "z", "Z", "z",  "Z",  "z", "s",
};

// The nearest ASCII of other characters sysops meet in names and places.
constexpr std::pair<char32_t, const char*> kOtherNearest[] = {
    {0x00A4, "?"},   {0x00A6, "|"},   {0x00A7, "S"},   {0x00A8, "\""},
    {0x00A9, "(C)"}, {0x00AD, "-"},   {0x00AE, "(R)"}, {0x00AF, "-"},
    {0x00B3, "3"},   {0x00B4, "'"},   {0x00B6, "P"},   {0x00B8, ","},
    {0x00B9, "1"},   {0x00BE, "3/4"}, {0x2010, "-"},   {0x2011, "-"},
    {0x2012, "-"},   {0x2013, "-"},   {0x2014, "-"},   {0x2015, "-"},
    {0x2018, "'"},   {0x2019, "'"},   {0x201A, ","},   {0x201B, "'"},
    {0x201C, "\""},  {0x201D, "\""},  {0x201E, "\""},  {0x201F, "\""},
    {0x2020, "+"},   {0x2022, "o"},   {0x2026, "..."}, {0x2032, "'"},
    {0x2033, "\""},  {0x2039, "<"},   {0x203A, ">"},   {0x20AC, "EUR"},
    {0x2122, "TM"},
};

// Decodes one UTF-8 character at `at`, moving past it; returns nothing for
// a byte sequence that is not UTF-8 (overlong forms and surrogates too).
std::optional<char32_t> decode(std::string_view text, size_t& at) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0 || lead > 0xF4 ||
      at + static_cast<size_t>(extra) >= text.size()) {
    return std::nullopt;
  }
  char32_t code = lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    uint8_t next = byte(at + static_cast<size_t>(i));
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (code < kLeast[extra] || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  at += static_cast<size_t>(extra) + 1;
  return code;
}

// Appends a character that is not ASCII in code page 437.
void append_cp437(std::string& out, char32_t code) {
  if (code == 0x00A0) {
    out.push_back(static_cast<char>(0xFF));
    return;
  }
  for (int byte = 0x80; byte < 0xFF; ++byte) {
    if (kCp437[byte] == code) {
      out.push_back(static_cast<char>(byte));
      return;
    }
  }
  if (code >= 0x00C0 && code <= 0x017F) {
    out += kLatinNearest[code - 0x00C0];
    return;
  }
  for (const auto& [other, nearest] : kOtherNearest) {
    if (other == code) {
      out += nearest;
      return;
    }
  }
  out.push_back('?');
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

std::optional<std::string> cp437_from_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool converted = false;
  for (size_t at = 0; at < text.size();) {
    std::optional<char32_t> code = decode(text, at);
    if (!code) return std::nullopt;
    if (*code < 0x80) {
      out.push_back(static_cast<char>(*code));
    } else {
      append_cp437(out, *code);
      converted = true;
    }
  }
  if (!converted) return std::nullopt;
  return out;
}

void append_utf8_from_cp437(std::string& out, std::string_view bytes) {
  // The bytes from a space to a tilde are their own glyphs, and most of a
  // text: each run of them is appended at once.
  size_t from = 0;
  for (size_t at = 0; at < bytes.size(); ++at) {
    const auto byte = static_cast<uint8_t>(bytes[at]);
    if (byte >= 0x20 && byte < 0x7F) continue;
    out.append(bytes.substr(from, at - from));
    append_utf8(out, cp437_glyph(byte));
    from = at + 1;
  }
  out.append(bytes.substr(from));
}

std::string utf8_from_cp437(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  append_utf8_from_cp437(text, bytes);
  return text;
}

}  // namespace keldor
