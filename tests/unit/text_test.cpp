/*
 * Checks the text helpers on single-byte strings and numbers: upper-casing, reading a leading
 * number, narrowing to 16 bits and printing with a sign position. Each test calls one helper
 * directly and shares no state with the others.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include "host/error.h"

namespace quorven::common {
namespace {

TEST(Text, UpperCaseMapsAsciiAndTheSevenAccentedLetters) {
  EXPECT_EQ(UpperCase("abz/1"), "ABZ/1");
  EXPECT_EQ(UpperCase("\x84\x94\x81\x82\xA4\x86\x87"), "\x8E\x99\x9A\x90\xA5\x8F\x80");
  EXPECT_EQ(UpperCase("\xE1\x83"), "\xE1\x83");  // other letters stay
}

TEST(Text, NumericValueReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {{"", 0}, {"abc", 0}, {"  42", 42}, {"12ab", 12}, {"-7", -7}, {"\t\n9", 9}};
  for (const auto& c : cases) EXPECT_EQ(NumericValue(c.text), c.value) << c.text;
  // A run of digits too long for any integer saturates instead of wrapping.
  EXPECT_GT(NumericValue("99999999999999999999999999"), 100000000000000000LL);
}

TEST(Text, ToInt16RaisesOverflow) {
  EXPECT_EQ(ToInt16(32767), 32767);
  EXPECT_EQ(ToInt16(-32768), -32768);
  // 32768 is one past the largest 16-bit value. FAIL leaves the test if nothing is thrown, so a
  // missing overflow cannot pass unnoticed.
  try {
    ToInt16(32768);
    FAIL() << "no overflow";
  } catch (const host::HostError& e) {
    EXPECT_EQ(e.code(), 6);
  }
}

TEST(Text, PrintNumberHasTheSignPosition) {
  EXPECT_EQ(PrintNumber(0), " 0");
  EXPECT_EQ(PrintNumber(12), " 12");
  EXPECT_EQ(PrintNumber(-3), "-3");
}

}  // namespace
}  // namespace quorven::common
