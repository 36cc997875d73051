// Small text helpers with the program's own rules: upper-casing, leading-blank
// removal, the numeric reading of settings and texts, and numbers as printed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorven::common {

// a-z and the code page 437 letters ä ö ü é ñ å ç to their capitals; nothing else.
std::string UpperCase(std::string_view text);
// Removes leading blanks (spaces only).
std::string LTrim(std::string_view text);

// Skips leading blanks, tabs and line feeds and takes the longest leading decimal
// number (with an optional sign); 0 when there is none. Saturates instead of
// wrapping on absurdly long digit runs.
std::int64_t NumericValue(std::string_view text);
// The value as the program's 16-bit integer; HostError 6 (overflow) when it does not fit.
std::int16_t ToInt16(std::int64_t value);
// A number as the console prints it: a leading blank for a value >= 0, "-" otherwise.
std::string PrintNumber(std::int64_t value);

// CP437 text from a C++ string literal written in UTF-8 (for box-drawing characters).
std::string Cp437(std::string_view utf8);
// n copies of a code page 437 byte.
std::string Repeat(std::uint8_t byte, int n);

}  // namespace quorven::common
