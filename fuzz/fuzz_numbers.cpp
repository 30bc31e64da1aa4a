// number_value on any text, and number_text of what it gives: never longer
// than its form allows, and read back within single precision.
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "console/numbers.h"
#include "host/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keldor;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  float value;
  try {
    value = number_value(text);
  } catch (const Failure&) {
    return 0;
  }
  std::string printed = number_text(value);
  // Sign, one digit, point, six digits, "E", exponent sign, two digits.
  if (printed.size() > 13) std::abort();
  if (printed[0] != ' ' && printed[0] != '-') std::abort();
  float back = number_value(printed);
  float tolerance = std::max(std::fabs(value) * 6e-7f, 1e-44f);
  if (std::fabs(back - value) > tolerance) std::abort();
  return 0;
}
