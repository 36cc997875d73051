// Code page 437 as Unicode, including the glyphs that the PC's video shows for the
// control codes 1-31 and 127.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorven::host {

char32_t Cp437ToUnicode(std::uint8_t byte);
// UTF-8 for one code page 437 byte.
std::string Cp437ToUtf8(std::uint8_t byte);
std::string Cp437ToUtf8(std::string_view bytes);
// The code page 437 byte for a Unicode character, or '?' when it has none.
std::uint8_t UnicodeToCp437(char32_t c);
// Converts UTF-8 text (for example from a test or a host file name) to code page 437.
std::string Utf8ToCp437(std::string_view utf8);

}  // namespace quorven::host
