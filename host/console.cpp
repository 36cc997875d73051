/*
 * Translates keys into the PC's encodings: a letter into its scan code, by alphabet position, and
 * a key event into the text a DOS read returns.
 */
#include "host/console.h"

#include <cctype>

namespace quorven::host {

std::uint8_t LetterScanCode(char c) {
  // PC keyboard scan codes of A..Z.
  static constexpr std::uint8_t kLetters[26] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  const int u = std::toupper(static_cast<unsigned char>(c));
  if (u < 'A' || u > 'Z') return 0;
  return kLetters[u - 'A'];
}

std::string KeyEvent::AsText() const {
  if (!extended()) return std::string(1, static_cast<char>(ch));
  // Built by count, since a "\0" literal would give an empty string.
  std::string s(1, '\0');
  s += static_cast<char>(scan);
  return s;
}

}  // namespace quorven::host
