// Generated ANSI art for the interpreter benchmark: pictures of 25 lines of 80
// columns, each opened by a clear screen, with a colour change every few
// characters, block characters and cursor moves. A fixed seed gives the same bytes
// on every run. Only bytes 0x20-0x7E and the block characters 0xB0-0xDF appear as
// text, so a terminal that reads other high bytes as controls sees the same art.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorven::bench {

// About size bytes (whole pictures, at least one) from the given seed.
std::string GenerateAnsiArt(std::size_t size, std::uint32_t seed = 20240601);

}  // namespace quorven::bench
