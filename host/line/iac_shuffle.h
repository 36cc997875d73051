// Doubling and undoubling of telnet's IAC bytes by byte shuffles, many bytes at a time and
// without a branch on where the IACs stand: the telnet layer's path for data with IACs
// (code page 437 art's hard blanks) on machines that have the shuffle instruction (and,
// for undoubling, AVX2); elsewhere the telnet layer's own block loops do it.
#pragma once

#include <cstddef>

namespace quorven::host {

// True when this machine can run DoubleIacBlocks (SSSE3).
bool IacShuffleAvailable();
// True when this machine can run UndoubleIacBlocks (AVX2).
bool IacUndoubleAvailable();

// Writes the `blocks` sixteen-byte blocks at `in` to `out` with every IAC twice, and
// returns where they end. `out` must have room for twice the input and sixteen bytes
// more, which may be written over.
char* DoubleIacBlocks(const char* in, std::size_t blocks, char* out);

// Caller data from `in`, in whole blocks of 64 bytes while `size` allows, to `out` with
// each doubled IAC made one and telnet's newlines (CR LF, CR NUL) made one CR. Stops
// before an IAC whose partner is not the byte after it (a command, or a partner still to
// come). `afterCr` says whether the data before `in` ended with a CR, and is left saying
// whether the bytes taken did. Returns the bytes taken and adds those written to `made`;
// `out` must have room for the input and eight bytes more.
std::size_t UndoubleIacBlocks(const char* in, std::size_t size, char* out, std::size_t& made,
                              bool& afterCr);

}  // namespace quorven::host
