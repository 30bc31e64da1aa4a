// The door's conversions of a drop file as a BBS wrote it: UTF-8 to code
// page 437 never makes a control byte that was not there, never loses a line
// end, and LF to CR LF leaves no LF without its CR where keldor reads.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "run/door.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keldor;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  auto controls = [](const std::string& text) {
    return std::count_if(text.begin(), text.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
  };
  Conversion utf8 = converted_drop_file(bytes, false, true);
  if (utf8.done.empty() != (utf8.bytes == bytes)) std::abort();
  if (controls(utf8.bytes) != controls(bytes)) std::abort();
  // LF to CR LF adds a CR before each LF that has none in the text keldor
  // reads (up to a Ctrl-Z, NULs ignored), and changes nothing else.
  Conversion both = converted_drop_file(bytes, true, true);
  const size_t text_end = std::min(utf8.bytes.find('\x1a'), utf8.bytes.size());
  std::string expected;
  char before = '\0';
  for (size_t at = 0; at < utf8.bytes.size(); ++at) {
    const char c = utf8.bytes[at];
    if (at < text_end && c == '\n' && before != '\r') expected.push_back('\r');
    expected.push_back(c);
    if (c != '\0') before = c;
  }
  if (both.bytes != expected) std::abort();
  if ((both.bytes != utf8.bytes) != (both.done != utf8.done)) std::abort();
  return 0;
}
