// Fuzzes the modem's code page 437 / UTF-8 translators: any bytes, fed whole and in
// pieces whose sizes come from the input (short ones, and long ones that the translators
// take sixteen bytes at a time), translate both ways exactly as a plain byte-at-a-time
// reference does, and never grow beyond three bytes per byte (to UTF-8) or one byte per
// byte (from UTF-8).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/cp437.h"
#include "host/line/charset_stream.h"

namespace {

using quorven::host::Cp437ToUnicode;

bool PassesAsControl(std::uint8_t b) {
  return b == 0 || (b >= 7 && b <= 13) || b == 0x1B;
}

// To UTF-8, one byte at a time: ESC sequences (ESC, intermediates, final; CSI
// parameters, intermediates, final) untouched, a byte of 128 or more ending one.
std::string ReferenceEncode(std::string_view in) {
  enum { kText, kEscape, kCsi } state = kText;
  std::string out;
  for (const char c : in) {
    const auto b = static_cast<std::uint8_t>(c);
    if (state != kText && b < 0x80) {
      out += c;
      if (b == 0x1B) {
        state = kEscape;
      } else if (b >= 0x20 && state == kEscape) {
        state = c == '[' ? kCsi : b >= 0x30 ? kText : kEscape;
      } else if (b >= 0x40) {
        state = kText;
      }
      continue;
    }
    state = b == 0x1B ? kEscape : kText;
    out += PassesAsControl(b) ? std::string(1, c) : quorven::host::Cp437ToUtf8(b);
  }
  return out;
}

// From UTF-8, one byte at a time.
std::string ReferenceDecode(std::string_view in) {
  std::string out;
  std::uint32_t code = 0, least = 0;
  int need = 0;
  auto emit = [&] {
    if (code < least || code > 0xFFFF || code < 0x80) return;
    for (int b = 128; b < 256; ++b) {
      if (Cp437ToUnicode(static_cast<std::uint8_t>(b)) == code) {
        out += static_cast<char>(b);
        return;
      }
    }
  };
  for (const char c : in) {
    const auto b = static_cast<std::uint8_t>(c);
    if (need > 0 && (b & 0xC0) == 0x80) {
      code = (code << 6) | (b & 0x3F);
      if (--need == 0) emit();
      continue;
    }
    need = 0;
    if (b < 0x80) {
      out += c;
    } else if (b >= 0xC2 && b <= 0xDF) {
      code = b & 0x1F, least = 0x80, need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      code = b & 0x0F, least = 0x800, need = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      code = b & 0x07, least = 0x10000, need = 3;
    }
  }
  return out;
}

// A piece's size from the byte it starts with: below 128 one to 23 bytes, else up to a
// kilobyte, so that whole blocks and their edges fall anywhere.
std::size_t PieceSize(std::uint8_t b) {
  return b < 128 ? 1 + b % 23 : 1 + (b - 128u) * 8;
}

template <typename Stream>
std::string InPieces(const std::uint8_t* data, std::size_t size, std::size_t bound, bool whole) {
  Stream stream;
  std::string out;
  for (std::size_t pos = 0; pos < size;) {
    const std::size_t piece = whole ? size : PieceSize(data[pos]);
    const std::size_t take = piece < size - pos ? piece : size - pos;
    const std::string_view got =
        stream.Translate(std::string_view(reinterpret_cast<const char*>(data + pos), take));
    if (got.size() > take * bound) std::abort();
    out += got;
    pos += take;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string encoded = ReferenceEncode(input);
  const std::string decoded = ReferenceDecode(input);
  for (const bool whole : {true, false}) {
    if (InPieces<quorven::host::Cp437ToUtf8Stream>(data, size, 3, whole) != encoded) std::abort();
    if (InPieces<quorven::host::Utf8ToCp437Stream>(data, size, 1, whole) != decoded) std::abort();
  }
  return 0;
}
