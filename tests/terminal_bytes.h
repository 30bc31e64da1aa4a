// The grammar of what the renderer sends a terminal: printable UTF-8 and
// the few CSI sequences it uses. Anything else on the wire came from a text.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace keldor::testing {

// True when every control byte belongs to ESC [ (digits ; ?)* and one of
// H X C m l h; otherwise false, with where and what in `why`.
inline bool only_renderer_sequences(std::string_view bytes, std::string* why) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1b) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
        *why = "bare ESC at " + std::to_string(i);
        return false;
      }
      size_t j = i + 2;
      while (j < bytes.size() &&
             (std::isdigit(static_cast<unsigned char>(bytes[j])) ||
              bytes[j] == ';' || bytes[j] == '?')) {
        ++j;
      }
      if (j >= bytes.size() ||
          std::string_view("HXCmlh").find(bytes[j]) == std::string_view::npos) {
        *why = "unknown sequence at " + std::to_string(i);
        return false;
      }
      i = j;
    } else if (byte < 0x20 || byte == 0x7f) {
      *why =
          "control byte " + std::to_string(byte) + " at " + std::to_string(i);
      return false;
    }
  }
  return true;
}

}  // namespace keldor::testing
