// The PC's text colours by name, as every output routine takes them: foregrounds 0-15
// (8-15 the bright versions of 0-7), plus kBlink for a blinking foreground, and
// backgrounds 0-7.
#pragma once

namespace quorven::common::colour {

inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;
// Added to a foreground: the same colour blinking (28 is blinking light red).
inline constexpr int kBlink = 16;

}  // namespace quorven::common::colour
