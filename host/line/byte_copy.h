// Copies of many bytes on the modem's data path, as fast wherever the buffers lie. The C
// library copies a large block with the processor's string instruction, and on some AMD
// processors that runs at a twentieth of its speed when the destination lies up to 32
// bytes past the source, modulo 4 KiB; two heap buffers of the same kind often stand just
// so (16 bytes apart). There these copies go through vector registers instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorven::host {

// Copies size bytes from `from` to `to`; the two must not overlap.
void CopyBytes(char* to, const char* from, std::size_t size);

// Appends bytes (not part of `to`) to the end of `to`.
void AppendBytes(std::string& to, std::string_view bytes);

}  // namespace quorven::host
