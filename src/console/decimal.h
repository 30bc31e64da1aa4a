// Exact conversions between decimal digits and single-precision values,
// done by the program itself so that every machine and C library gives the
// same bytes: the C library's float-to-text and strtod differ between
// platforms in their last digits and their rounding.
#pragma once

#include <string>
#include <string_view>

namespace keldor {

// A finite value's magnitude as decimal digits: the value is 0.d1d2d3... times
// ten to the power `exponent` + 1, so d1 stands at 10^exponent.
struct DecimalDigits {
  std::string
      digits;  // all of them, exactly, without trailing zeros; "0" for 0
  int exponent = 0;
};

// Returns the exact decimal expansion of |value| (a single has at most 112
// significant decimal digits). `value` must be finite.
DecimalDigits exact_digits(float value);

// Returns the single nearest to digits x 10^exponent (digits a string of
// '0'-'9', the value read as an integer), ties to even, with `negative` for
// the sign: what a correct strtof gives. Returns an infinity when the value
// is beyond the largest single, and 0 when below half the smallest.
float nearest_single(std::string_view digits, long exponent, bool negative);

}  // namespace keldor
