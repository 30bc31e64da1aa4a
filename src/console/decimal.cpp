#include "console/decimal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace keldor {
namespace {

// A natural number in 32-bit limbs, least significant first: just what
// exact conversion needs.
class Natural {
 public:
  explicit Natural(uint32_t value = 0) {
    if (value != 0) limbs_.push_back(value);
  }

  bool is_zero() const { return limbs_.empty(); }

  int bit_length() const {
    if (limbs_.empty()) return 0;
    return static_cast<int>(32 * limbs_.size()) -
           std::countl_zero(limbs_.back());
  }

  // this = this * factor + addend.
  void multiply_add(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (uint32_t& limb : limbs_) {
      uint64_t product = uint64_t{limb} * factor + carry;
      limb = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
  }

  // this = this / divisor; returns the remainder.
  uint32_t divide(uint32_t divisor) {
    uint64_t remainder = 0;
    for (size_t i = limbs_.size(); i-- > 0;) {
      uint64_t part = (remainder << 32) | limbs_[i];
      limbs_[i] = static_cast<uint32_t>(part / divisor);
      remainder = part % divisor;
    }
    trim();
    return static_cast<uint32_t>(remainder);
  }

  void shift_left(int bits) {
    if (is_zero() || bits <= 0) return;
    size_t words = static_cast<size_t>(bits / 32);
    int rest = bits % 32;
    if (rest != 0) {
      uint32_t carry = 0;
      for (uint32_t& limb : limbs_) {
        uint32_t next = limb >> (32 - rest);
        limb = (limb << rest) | carry;
        carry = next;
      }
      if (carry != 0) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), words, 0);
  }

  // this = this - other, for other <= this.
  void subtract(const Natural& other) {
    int64_t borrow = 0;
    for (size_t i = 0; i < limbs_.size(); ++i) {
      int64_t difference = int64_t{limbs_[i]} - borrow -
                           (i < other.limbs_.size() ? other.limbs_[i] : 0);
      borrow = difference < 0 ? 1 : 0;
      limbs_[i] = static_cast<uint32_t>(difference + (borrow << 32));
    }
    trim();
  }

  friend int compare(const Natural& a, const Natural& b) {
    if (a.limbs_.size() != b.limbs_.size()) {
      return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    }
    for (size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

  // Returns the decimal digits, without leading zeros ("0" for zero).
  std::string decimal() const {
    Natural rest = *this;
    std::string text;
    while (!rest.is_zero()) {
      uint32_t chunk = rest.divide(1000000000);
      for (int i = 0; i < 9; ++i) {
        text.push_back(static_cast<char>('0' + chunk % 10));
        chunk /= 10;
      }
    }
    while (text.size() > 1 && text.back() == '0') text.pop_back();
    if (text.empty()) text = "0";
    std::reverse(text.begin(), text.end());
    return text;
  }

 private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  std::vector<uint32_t> limbs_;
};

void multiply_by_power(Natural& number, uint32_t base, long power) {
  for (; power > 0; --power) number.multiply_add(base, 0);
}

// Enough digits to decide every rounding: a single, or the point halfway
// between two, has at most 113 significant digits.
constexpr size_t kKeptDigits = 200;

}  // namespace

DecimalDigits exact_digits(float value) {
  uint32_t bits = std::bit_cast<uint32_t>(std::fabs(value));
  uint32_t biased = bits >> 23;
  uint32_t mantissa = bits & 0x7FFFFF;
  int two_power = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  if (biased != 0) mantissa |= 0x800000;
  if (mantissa == 0) return {"0", 0};
  // mantissa x 2^two_power, as a whole number times a power of ten.
  Natural whole(mantissa);
  int ten_power = 0;
  if (two_power >= 0) {
    whole.shift_left(two_power);
  } else {
    multiply_by_power(whole, 5, -two_power);
    ten_power = two_power;
  }
  DecimalDigits result;
  std::string digits = whole.decimal();
  result.exponent = static_cast<int>(digits.size()) - 1 + ten_power;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  result.digits = std::move(digits);
  return result;
}

float nearest_single(std::string_view digits, long exponent, bool negative) {
  const float sign = negative ? -1.0f : 1.0f;
  size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return sign * 0.0f;
  digits.remove_prefix(first);
  size_t last = digits.find_last_not_of('0');
  exponent += static_cast<long>(digits.size() - 1 - last);
  digits = digits.substr(0, last + 1);
  // The power of ten of the first digit decides the far cases at once.
  long magnitude = exponent + static_cast<long>(digits.size()) - 1;
  if (magnitude > 39) return sign * INFINITY;
  if (magnitude < -46) return sign * 0.0f;  // below 10^-46, under half 2^-149

  // Few digits and a small power of ten: both are exact singles, and one
  // correctly rounded operation on them gives the nearest single.
  constexpr float kExactPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                    1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  if (digits.size() <= 7 && exponent >= -10 && exponent <= 10) {
    float whole = 0;
    for (char digit : digits)
      whole = whole * 10 + static_cast<float>(digit - '0');
    return sign * (exponent < 0 ? whole / kExactPowers[-exponent]
                                : whole * kExactPowers[exponent]);
  }

  std::string kept(digits.substr(0, kKeptDigits));
  if (digits.size() > kKeptDigits) {
    exponent += static_cast<long>(digits.size() - kKeptDigits);
    // The digits dropped are not all zero (the last one is not): a 1 after
    // the kept ones keeps the value just above them, and below the next.
    kept.push_back('1');
    --exponent;
  }
  Natural numerator;
  for (char digit : kept) numerator.multiply_add(10, uint32_t(digit - '0'));
  Natural denominator(1);
  if (exponent >= 0) {
    multiply_by_power(numerator, 10, exponent);
  } else {
    multiply_by_power(denominator, 10, -exponent);
  }

  // q = floor(value x 2^shift) with 25 bits: 24 for the single and one to
  // round with. Below the smallest normal single the units are fixed at
  // 2^-150.
  constexpr int kSubnormalShift = 150;
  int shift = std::min(24 - (numerator.bit_length() - denominator.bit_length()),
                       kSubnormalShift);
  uint32_t quotient = 0;
  bool sticky = false;
  for (;;) {
    Natural rest = numerator;
    Natural divisor = denominator;
    if (shift >= 0) {
      rest.shift_left(shift);
    } else {
      divisor.shift_left(-shift);
    }
    quotient = 0;
    for (int bit = 26; bit >= 0; --bit) {
      Natural part = divisor;
      part.shift_left(bit);
      if (compare(rest, part) >= 0) {
        rest.subtract(part);
        quotient |= uint32_t{1} << bit;
      }
    }
    sticky = !rest.is_zero();
    if (quotient >= (uint32_t{1} << 25)) {
      --shift;
    } else if (quotient < (uint32_t{1} << 24) && shift < kSubnormalShift) {
      ++shift;
    } else {
      break;
    }
  }
  uint32_t mantissa = quotient >> 1;
  if ((quotient & 1) != 0 && (sticky || (mantissa & 1) != 0)) ++mantissa;
  // Exact: mantissa has at most 25 bits, and the scale is a power of two.
  return sign * std::ldexp(static_cast<float>(mantissa), 1 - shift);
}

}  // namespace keldor
