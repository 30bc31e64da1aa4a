#include "console/code_page.h"

#include <gtest/gtest.h>

namespace keldor {
namespace {

TEST(CodePageTest, GlyphsAreCodePage437) {
  EXPECT_EQ(cp437_glyph(0x00), U' ');
  EXPECT_EQ(cp437_glyph(0x01), U'\u263A');
  EXPECT_EQ(cp437_glyph(0x1B), U'\u2190');
  EXPECT_EQ(cp437_glyph(0x1E), U'\u25B2');
  EXPECT_EQ(cp437_glyph(0x1F), U'\u25BC');
  EXPECT_EQ(cp437_glyph('A'), U'A');
  EXPECT_EQ(cp437_glyph(0x7F), U'\u2302');
  EXPECT_EQ(cp437_glyph(0x80), U'\u00C7');
  EXPECT_EQ(cp437_glyph(0xB0), U'\u2591');
  EXPECT_EQ(cp437_glyph(0xE1), U'\u00DF');
  EXPECT_EQ(cp437_glyph(0xFE), U'\u25A0');
  EXPECT_EQ(cp437_glyph(0xFF), U' ');
}

// Each byte becomes its glyph, alone and among runs of plain ones, at a
// text's start and end.
TEST(CodePageTest, CodePage437TextBecomesUtf8) {
  std::string bytes;
  std::string expected;
  for (int byte = 0; byte < 256; ++byte) {
    bytes += "ab";
    bytes += static_cast<char>(byte);
    expected += "ab";
    append_utf8(expected, cp437_glyph(static_cast<uint8_t>(byte)));
  }
  EXPECT_EQ(utf8_from_cp437(bytes), expected);
  EXPECT_EQ(utf8_from_cp437("\x01"
                            "Caf\x82"),
            "\u263A"
            "Caf\u00e9");
  EXPECT_EQ(utf8_from_cp437("JOHN Q. PUBLIC"), "JOHN Q. PUBLIC");
  EXPECT_EQ(utf8_from_cp437(""), "");
}

TEST(CodePageTest, Utf8TextBecomesCodePage437) {
  struct Case {
    std::string utf8;
    std::string cp437;
  } cases[] = {
      {"Zo\u00eb Caf\u00e9", "Zo\x89 Caf\x82"},  // both in the page
      {"\u0141\u00f3d\u017a",
       "L\xa2"
       "dz"},                                   // Polish
      {"\u0160ebesti\u00e1n", "Sebesti\xa0n"},  // Czech
      {"S\u00e3o Paulo", "Sao Paulo"},          // no tilde-a
      {"\u00c6r\u00f8",
       "\x92r"
       "o"},  // Danish
      {"5 \u20ac \u2013 \u201cok\u201d\u2026", "5 EUR - \"ok\"..."},
      {"\u00b0\u00b1\u00bd\u00a0", "\xf8\xf1\xab\xff"},
      {"\u03a9 \u2302 \u2591", "\xea ? \xb0"},  // DEL stays a control
      {"\u4e2d\U0001F600", "??"},               // no form at all
      // A glyph the page shows for a control byte never becomes one.
      {"\u266a\u2022\u263a", "?o?"},
      {"K\u00f6ln\r\n\x01\x1a", "K\x94ln\r\n\x01\x1a"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> converted = cp437_from_utf8(c.utf8);
    ASSERT_TRUE(converted.has_value()) << c.utf8;
    EXPECT_EQ(*converted, c.cp437) << c.utf8;
  }
  // Nothing to do: plain ASCII, code page 437 bytes, broken UTF-8.
  for (std::string_view text :
       {"JOHN Q. PUBLIC\r\n", "Zo\x89 Caf\x82", "\xc3", "\xc0\xaf",
        "\xed\xa0\x80", "\xf5\x80\x80\x80", "a\xe2\x82"}) {
    EXPECT_FALSE(cp437_from_utf8(text).has_value())
        << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace keldor
