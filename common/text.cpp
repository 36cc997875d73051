/*
 * Converts and formats code page 437 text byte by byte, without consulting a locale. The functions
 * share no state and return new values. Numbers are read from text as 64-bit values; narrowing to
 * 16 bits is a separate step that can throw.
 */
#include "common/text.h"

#include <limits>

#include "host/cp437.h"
#include "host/error.h"

namespace quorven::common {

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    // Unsigned, so that bytes from 0x80 up match the case labels; where char is signed, 0x84 would
    // compare as a negative number.
    const auto c = static_cast<std::uint8_t>(ch);
    std::uint8_t u = c;
    if (c >= 'a' && c <= 'z') u = static_cast<std::uint8_t>(c - 32);
    switch (c) {
      case 0x84:
        u = 0x8E;
        break;  // ä
      case 0x94:
        u = 0x99;
        break;  // ö
      case 0x81:
        u = 0x9A;
        break;  // ü
      case 0x82:
        u = 0x90;
        break;  // é
      case 0xA4:
        u = 0xA5;
        break;  // ñ
      case 0x86:
        u = 0x8F;
        break;  // å
      case 0x87:
        u = 0x80;
        break;  // ç
      default:
        break;
    }
    ch = static_cast<char>(u);
  }
  return out;
}

std::string LTrim(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return std::string(text.substr(i));
}

std::int64_t NumericValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  // Below this bound value * 10 + 9 still fits in 64 bits. From there on digits are skipped
  // unadded, so negating the result cannot overflow either.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 10 - 10;
  std::int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (value < kMax) value = value * 10 + (text[i] - '0');
    ++i;
  }
  return negative ? -value : value;
}

std::int16_t ToInt16(std::int64_t value) {
  if (value < std::numeric_limits<std::int16_t>::min() ||
      value > std::numeric_limits<std::int16_t>::max()) {
    throw host::HostError(host::code::kOverflow, "number does not fit: " + std::to_string(value));
  }
  return static_cast<std::int16_t>(value);
}

std::string PrintNumber(std::int64_t value) {
  // 5 gives " 5" and -5 gives "-5".
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

std::string Cp437(std::string_view utf8) {
  return host::Utf8ToCp437(utf8);
}

std::string Repeat(std::uint8_t byte, int n) {
  // Without the check, a negative n would turn into an enormous size_t length.
  return n > 0 ? std::string(static_cast<size_t>(n), static_cast<char>(byte)) : std::string();
}

}  // namespace quorven::common
