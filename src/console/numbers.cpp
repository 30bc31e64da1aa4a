#include "console/numbers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "console/decimal.h"
#include "console/failure.h"

namespace keldor {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string two_digits(int value) { return zero_padded(value, 2); }

}  // namespace

float number_value(std::string_view text) {
  size_t at = 0;
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) {
    ++at;
  }
  // Inside the number only blanks are passed over; a tab or line feed there ends it.
  auto skip_blanks = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at++] == '-';
  }
  // The digits before and after the point, blanks dropped, as one whole
  // number; the point only moves the power of ten.
  std::string digits;
  // Taken off the exponent at the end: "1.5E2" gives the digits 15 and the power 2 - 1 = 1, so
  // 150.
  long fraction_digits = 0;
  auto take_digits = [&](bool fraction) {
    for (;;) {
      skip_blanks();
      if (at >= text.size() || !is_digit(text[at])) return;
      // Leading zeros carry nothing and would only make the text long.
      if (!(text[at] == '0' && digits.empty() && !fraction)) {
        // A zero after the point is kept even when it comes first, as it counts as a place: ".05"
        // gives 05 with two fraction digits.
        digits.push_back(text[at]);
        fraction_digits += fraction ? 1 : 0;
      }
      ++at;
    }
  };
  size_t digits_start = at;
  take_digits(false);
  bool any_digit = at != digits_start;
  skip_blanks();
  if (at < text.size() && text[at] == '.') {
    ++at;
    size_t fraction_start = at;
    take_digits(true);
    any_digit = any_digit || at != fraction_start;
  }
  if (!any_digit) return 0.0f;
  skip_blanks();
  long exponent = 0;
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e' ||
                           text[at] == 'D' || text[at] == 'd')) {
    ++at;
    skip_blanks();
    bool negative_exponent = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      negative_exponent = text[at++] == '-';
    }
    // Clamp the exponent: beyond a few hundred the result is already 0 or
    // too large, and the text must not grow with the input.
    for (;;) {
      skip_blanks();
      if (at >= text.size() || !is_digit(text[at])) break;
      // The cap is applied at each digit, so the product stays at or below 1000009 and cannot
      // overflow a long, however many digits follow.
      exponent = std::min(exponent * 10 + (text[at++] - '0'), 100000L);
    }
    if (negative_exponent) exponent = -exponent;
  }
  float value = nearest_single(digits, exponent - fraction_digits, negative);
  if (std::isinf(value)) fail(Fault::kOverflow);
  return value;
}

std::string number_text(float value) {
  if (std::isnan(value) || std::isinf(value)) fail(Fault::kOverflow);
  std::string text(1, value < 0 ? '-' : ' ');
  if (value == 0.0f) return text + "0";
  // A whole number of up to seven digits, as most figures are, is its own
  // exact expansion and needs no rounding.
  const float magnitude = std::fabs(value);
  if (magnitude < 1e7f && magnitude == std::floor(magnitude)) {
    return text + std::to_string(static_cast<long>(magnitude));
  }
  // The exact decimal expansion of the single, so that rounding half up on
  // the eighth digit sees the true digits.
  DecimalDigits expansion = exact_digits(value);
  std::string digits = expansion.digits;
  int exponent = expansion.exponent;
  if (digits.size() < 8) digits.resize(8, '0');
  bool round_up = digits[7] >= '5';
  digits.resize(7);
  if (round_up) {
    int i = 6;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exponent;
    } else {
      ++digits[i];
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int kept = static_cast<int>(digits.size());
  int last_place = exponent - kept + 1;  // power of ten of the last digit
  if (exponent <= 6 && last_place >= -7) {
    if (exponent >= 0) {
      std::string whole = digits.substr(0, std::min(kept, exponent + 1));
      whole.append(static_cast<size_t>(std::max(0, exponent + 1 - kept)), '0');
      text += whole;
      if (kept > exponent + 1) text += "." + digits.substr(exponent + 1);
    } else {
      text +=
          "." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    return text;
  }
  text += digits.substr(0, 1);
  if (kept > 1) text += "." + digits.substr(1);
  text += exponent < 0 ? "E-" : "E+";
  text += two_digits(std::abs(exponent));
  return text;
}

float floor_single(float value) {
  if (!std::isfinite(value)) fail(Fault::kOverflow);
  return std::floor(value);
}

int to_int16(float value) {
  float rounded = std::nearbyint(value);  // default mode: ties to even
  // Tested after rounding, so 32767.5, which rounds to 32768, fails. Written as a negated range so
  // that a NaN, for which both comparisons are false, fails as well.
  if (!(rounded >= -32768.0f && rounded <= 32767.0f)) fail(Fault::kOverflow);
  return static_cast<int>(rounded);
}

std::string zero_padded(int value, int width) {
  // Written into a string of its final length, the last digit first.
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                : static_cast<unsigned long long>(value);
  size_t digits = 1;
  for (unsigned long long rest = magnitude / 10; rest != 0; rest /= 10) {
    ++digits;
  }
  const size_t sign = value < 0 ? 1 : 0;
  const size_t wanted = width > 0 ? static_cast<size_t>(width) : 0;
  std::string text(std::max(wanted, sign + digits), '0');
  size_t at = text.size();
  do {
    text[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (sign) text[0] = '-';
  return text;
}

std::string clock_date(const LocalTime& now) {
  std::string text = zero_padded(now.month, 2);
  text += '-';
  text += zero_padded(now.day, 2);
  text += '-';
  text += zero_padded(now.year, 4);
  return text;
}

std::string clock_time(const LocalTime& now) {
  int seconds = now.hour * 3600 + now.minute * 60 + now.second +
                (now.microsecond >= 500000 ? 1 : 0);
  std::string text = two_digits(seconds / 3600);
  text += ':';
  text += two_digits(seconds / 60 % 60);
  text += ':';
  text += two_digits(seconds % 60);
  return text;
}

}  // namespace keldor
