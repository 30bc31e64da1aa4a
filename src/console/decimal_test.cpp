#include "console/decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "console/numbers.h"

namespace keldor {
namespace {

// Reads as the text-to-number rule reads: the expected singles are those a
// correctly rounding strtof gives, ties to even, written as their bits.
TEST(DecimalTest, TextIsReadAsTheNearestSingle) {
  struct Case {
    const char* text;
    uint32_t bits;
  } cases[] = {
      {"16777217", 0x4B800000u},    // halfway: to the even one below
      {"16777219", 0x4B800002u},    // halfway: to the even one above
      {"16777218.5", 0x4B800001u},  // past halfway
      {"8388608.5", 0x4B000000u},
      {"8388609.5", 0x4B000002u},
      {"9999999.5", 0x4B189680u},
      {"0.1", 0x3DCCCCCDu},
      {"0.3", 0x3E99999Au},
      {"1e-7", 0x33D6BF95u},
      {"123456789012345678901234567890", 0x6FC77488u},
      {"3.4028235e38", 0x7F7FFFFFu},  // the largest single
      // One below the point halfway past the largest single.
      {"3.40282356779733661637539395458142568447e38", 0x7F7FFFFFu},
      {"1.17549435e-38", 0x00800000u},  // the smallest normal one
      {"0.00000000000000000000000000000000000001175494350822287507968736537"
       "2222456778186655567720875215087517062784172594547271728515625",
       0x00800000u},
      {"1.1754942e-38", 0x007FFFFFu},  // the largest subnormal
      {"4.2038954e-45", 0x00000003u},
      {"2.5e-45", 0x00000002u},
      {"1.4e-45", 0x00000001u},
      {"7.1e-46", 0x00000001u},
      {"7e-46", 0x00000000u},
      // Exactly half the smallest subnormal: to even, 0; a last digit more
      // than that, up.
      {"7.006492321624085354618647916449580656401309709382578858785341419448"
       "95541342930300743319094181060791015625e-46",
       0x00000000u},
      {"7.006492321624085354618647916449580656401309709382578858785341419448"
       "955413429303007433190941810607910156251e-46",
       0x00000001u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::bit_cast<uint32_t>(number_value(c.text)), c.bits) << c.text;
  }
  // The point halfway past the largest single rounds to infinity: Overflow.
  EXPECT_TRUE(std::isinf(
      nearest_single("340282356779733661637539395458142568448", 0, false)));
  EXPECT_EQ(nearest_single(std::string(300, '9'), -300, true), -1.0f);
}

TEST(DecimalTest, EverySingleHasAnExactExpansionThatReadsBackAsItself) {
  EXPECT_EQ(exact_digits(0.0f).digits, "0");
  DecimalDigits tenth = exact_digits(0.1f);
  EXPECT_EQ(tenth.digits, "100000001490116119384765625");
  EXPECT_EQ(tenth.exponent, -1);
  DecimalDigits smallest = exact_digits(std::bit_cast<float>(0x00000001u));
  EXPECT_EQ(smallest.digits.size(), 105u);
  EXPECT_EQ(smallest.exponent, -45);
  EXPECT_EQ(exact_digits(std::bit_cast<float>(0x7F7FFFFFu)).digits,
            "34028234663852885981170418348451692544");
  // Bit patterns across every exponent, normal and subnormal.
  for (uint32_t bits = 1; bits < 0x7F800000u; bits += 0x00012345u) {
    float value = std::bit_cast<float>(bits);
    DecimalDigits expansion = exact_digits(value);
    long exponent =
        expansion.exponent - static_cast<long>(expansion.digits.size()) + 1;
    ASSERT_EQ(std::bit_cast<uint32_t>(
                  nearest_single(expansion.digits, exponent, false)),
              bits);
  }
}

}  // namespace
}  // namespace keldor
