// Code page 437, the character set of the DOS screen and of DOOR.SYS:
// each byte's glyph in Unicode, UTF-8, and the way back from UTF-8 text
// that some BBS packages write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keldor {

// Returns the Unicode code point of a code page 437 byte as the screen shows
// it; 0x00 and 0xFF are blanks.
char32_t cp437_glyph(uint8_t byte);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

// Returns code page 437 bytes as the screen shows them, in UTF-8: every
// byte its glyph, control bytes included, so none acts on a terminal.
std::string utf8_from_cp437(std::string_view bytes);
// Appends the same to `out`.
void append_utf8_from_cp437(std::string& out, std::string_view bytes);

// Returns UTF-8 text in code page 437: each character as its byte, or, with
// no code page 437 form, as the nearest ASCII ("\u0141" becomes "L", the
// euro sign "EUR", anything else "?"). ASCII bytes, control bytes included,
// stay as they are, and no other character becomes a control byte. Returns
// nothing for text that is not valid UTF-8 (code page 437 text, say) or is
// plain ASCII: there is nothing to convert.
std::optional<std::string> cp437_from_utf8(std::string_view text);

}  // namespace keldor
