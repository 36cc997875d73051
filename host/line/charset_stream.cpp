// The streaming code page 437 / UTF-8 translators; see charset_stream.h.
#include "host/line/charset_stream.h"

#include <algorithm>
#include <array>
#include <vector>

#include "host/cp437.h"

namespace quorven::host {

namespace {

constexpr char kEsc = 0x1B;

// Controls that reach the terminal as controls rather than as the PC's glyphs for them.
constexpr bool PassesAsControl(std::uint8_t b) {
  return b == 0 || (b >= 7 && b <= 13) || b == static_cast<std::uint8_t>(kEsc);
}

struct Encoded {
  std::uint8_t size;
  std::array<char, 3> bytes;
};

// Every byte's UTF-8, encoded once.
const std::array<Encoded, 256>& EncodedTable() {
  static const std::array<Encoded, 256> table = [] {
    std::array<Encoded, 256> t{};
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      const std::string utf8 =
          PassesAsControl(byte) ? std::string(1, static_cast<char>(byte)) : Cp437ToUtf8(byte);
      t[b].size = static_cast<std::uint8_t>(utf8.size());
      std::copy(utf8.begin(), utf8.end(), t[b].bytes.begin());
    }
    return t;
  }();
  return table;
}

// The byte 128-255 for a Unicode character, 0 when it has none; sorted for lookup.
struct Reverse {
  char32_t code;
  std::uint8_t byte;
};

const std::vector<Reverse>& ReverseTable() {
  static const std::vector<Reverse> table = [] {
    std::vector<Reverse> t;
    for (int b = 128; b < 256; ++b) {
      t.push_back({Cp437ToUnicode(static_cast<std::uint8_t>(b)), static_cast<std::uint8_t>(b)});
    }
    std::sort(t.begin(), t.end(),
              [](const Reverse& x, const Reverse& y) { return x.code < y.code; });
    return t;
  }();
  return table;
}

std::uint8_t HighByteFor(char32_t c) {
  const std::vector<Reverse>& t = ReverseTable();
  const auto it = std::lower_bound(t.begin(), t.end(), c,
                                   [](const Reverse& r, char32_t code) { return r.code < code; });
  return it != t.end() && it->code == c ? it->byte : 0;
}

}  // namespace

std::string_view Cp437ToUtf8Stream::Translate(std::string_view bytes) {
  const std::array<Encoded, 256>& table = EncodedTable();
  out_.resize(bytes.size() * 3);
  char* out = out_.data();
  State state = state_;
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (state != State::kText && b < 0x80) {
      *out++ = c;
      if (c == kEsc) {
        state = State::kEscape;
      } else if (b < 0x20) {
        // A control inside a sequence: the terminal acts on it, the sequence goes on.
      } else if (state == State::kEscape) {
        if (c == '[') {
          state = State::kCsi;
        } else if (b >= 0x30) {
          state = State::kText;
        }
      } else if (b >= 0x40) {
        state = State::kText;
      }
      continue;
    }
    if (c == kEsc) state = State::kEscape;
    if (b >= 0x80) state = State::kText;
    const Encoded& e = table[b];
    out[0] = e.bytes[0];
    out[1] = e.bytes[1];
    out[2] = e.bytes[2];
    out += e.size;
  }
  state_ = state;
  out_.resize(static_cast<std::size_t>(out - out_.data()));
  return out_;
}

void Utf8ToCp437Stream::Finish() {
  const bool valid = code_ >= least_ && code_ <= 0x10FFFF && (code_ < 0xD800 || code_ > 0xDFFF);
  if (!valid) return;
  if (const std::uint8_t byte = HighByteFor(code_); byte != 0) out_ += static_cast<char>(byte);
}

std::string_view Utf8ToCp437Stream::Translate(std::string_view bytes) {
  out_.clear();
  out_.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (need_ > 0) {
      if ((b & 0xC0) == 0x80) {
        code_ = (code_ << 6) | (b & 0x3F);
        if (--need_ == 0) Finish();
        continue;
      }
      need_ = 0;  // cut short: the sequence is dropped and this byte starts afresh
    }
    if (b < 0x80) {
      std::size_t end = i + 1;
      while (end < bytes.size() && static_cast<std::uint8_t>(bytes[end]) < 0x80) ++end;
      out_.append(bytes.substr(i, end - i));
      i = end - 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      code_ = b & 0x1F;
      least_ = 0x80;
      need_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      code_ = b & 0x0F;
      least_ = 0x800;
      need_ = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      code_ = b & 0x07;
      least_ = 0x10000;
      need_ = 3;
    }
    // Anything else (a stray continuation, C0, C1, F5-FF) cannot start a character.
  }
  return out_;
}

}  // namespace quorven::host
