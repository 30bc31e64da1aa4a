// number_value on any text, and number_text of what it gives: never longer
// than its form allows, and read back within single precision. The exact
// digits of each value read back as that value, and a plain decimal reads
// as the C library's correctly rounding strtof reads it here.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/decimal.h"
#include "console/numbers.h"
#include "host/host_error.h"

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
  DecimalDigits exact = exact_digits(value);
  long exponent = exact.exponent - static_cast<long>(exact.digits.size()) + 1;
  if (std::bit_cast<uint32_t>(
          nearest_single(exact.digits, exponent, std::signbit(value))) !=
      std::bit_cast<uint32_t>(value)) {
    std::abort();
  }
  // Digits, at most one point, nothing else: the same text for strtof.
  size_t points = 0;
  bool plain = !text.empty() && text.size() < 400;
  for (char c : text) {
    points += c == '.';
    plain = plain && ((c >= '0' && c <= '9') || c == '.');
  }
  if (plain && points <= 1 && text != ".") {
    std::string copy(text);
    if (std::bit_cast<uint32_t>(std::strtof(copy.c_str(), nullptr)) !=
        std::bit_cast<uint32_t>(value)) {
      std::abort();
    }
  }
  return 0;
}
