// The door's conversions of a drop file as a BBS wrote it: UTF-8 to code
// page 437 never makes a control byte that was not there, never loses a line
// end, and LF to CR LF leaves no LF without its CR.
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
  Conversion both = converted_drop_file(bytes, true, true);
  bool had_cr = bytes.find('\r') != std::string::npos;
  size_t lf = std::count(bytes.begin(), bytes.end(), '\n');
  if (!had_cr && lf > 0) {
    if (std::count(both.bytes.begin(), both.bytes.end(), '\r') !=
        static_cast<std::ptrdiff_t>(lf)) {
      std::abort();
    }
    for (size_t at = both.bytes.find('\n'); at != std::string::npos;
         at = both.bytes.find('\n', at + 1)) {
      if (at == 0 || both.bytes[at - 1] != '\r') std::abort();
    }
  } else if (both.bytes != utf8.bytes) {
    std::abort();
  }
  return 0;
}
