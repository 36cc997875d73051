// Generated input for the interpreter benchmark, one function per class of input. A
// fixed seed gives the same bytes on every run. Only bytes 0x20-0x7E and the block and
// box characters 0xB0-0xDF appear as text, so a terminal that reads other high bytes
// as controls sees the same input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorven::bench {

// Each gives about size bytes (whole units, at least one) from the given seed.

// Pictures of 25 lines of 80 columns, each opened by a clear screen, with a colour
// change every few characters, block characters and cursor moves.
std::string GenerateAnsiArt(std::size_t size, std::uint32_t seed = 20240601);
// Menu screens: a clear screen, a banner, then option lines of a few coloured words
// with long runs of text between the colour changes.
std::string GenerateMenus(std::size_t size, std::uint32_t seed = 20240602);
// Lines of words 20 to 79 columns long ended by CR LF and no sequences, so the screen
// scrolls once a line.
std::string GeneratePlainText(std::size_t size, std::uint32_t seed = 20240603);
// Short lines (nothing to a few characters) and bare line feeds: a scroll every few bytes.
std::string GenerateScrollStorm(std::size_t size, std::uint32_t seed = 20240604);
// A new background and a screen erase, over and over: "ESC [4nm ESC [2J".
std::string GenerateColouredErases(std::size_t size);
// Short sequences back to back with no text: moves, colours, saves and restores.
std::string GenerateShortEscapes(std::size_t size, std::uint32_t seed = 20240605);
// Moves and positions whose counts have twenty digits.
std::string GenerateHugeCounts(std::size_t size);

}  // namespace quorven::bench
