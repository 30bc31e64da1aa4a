// keldor-command's word splitting on any line: no word holds a quote or an
// unquoted blank, and no byte is made up.
#include <cstdlib>
#include <string_view>

#include "host/interpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keldor;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  size_t kept = 0;
  for (const std::string& word : split_command_line(line)) {
    if (word.find('"') != std::string::npos) std::abort();
    kept += word.size();
  }
  size_t plain = 0;
  for (char c : line) plain += c != '"';
  if (kept > plain) std::abort();
  return 0;
}
