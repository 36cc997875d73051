// The streaming code page 437 / UTF-8 translators; see charset_stream.h.
#include "host/line/charset_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "host/cp437.h"

namespace quorven::host {

namespace {

constexpr char kEsc = 0x1B;

// Controls that reach the terminal as controls rather than as the PC's glyphs for them.
constexpr bool PassesAsControl(std::uint8_t b) {
  return b == 0 || (b >= 7 && b <= 13) || b == static_cast<std::uint8_t>(kEsc);
}

// A byte's UTF-8 (one to three bytes) and, in the fourth, how many they are: stored
// with one four-byte copy, of which the length says how much counts.
using Encoded = std::array<char, 4>;

// Every byte's UTF-8, encoded once.
const std::array<Encoded, 256>& EncodedTable() {
  static const std::array<Encoded, 256> table = [] {
    std::array<Encoded, 256> t{};
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      const std::string utf8 =
          PassesAsControl(byte) ? std::string(1, static_cast<char>(byte)) : Cp437ToUtf8(byte);
      std::copy(utf8.begin(), utf8.end(), t[b].begin());
      t[b][3] = static_cast<char>(utf8.size());
    }
    return t;
  }();
  return table;
}

// The byte 128-255 for each character of the Basic Multilingual Plane (where all of
// code page 437 lies), 0 for one without a form.
const std::array<std::uint8_t, 0x10000>& HighBytes() {
  static const std::array<std::uint8_t, 0x10000> table = [] {
    std::array<std::uint8_t, 0x10000> t{};
    for (int b = 128; b < 256; ++b)
      t[Cp437ToUnicode(static_cast<std::uint8_t>(b))] = static_cast<std::uint8_t>(b);
    return t;
  }();
  return table;
}

std::uint64_t Word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// True when all eight bytes are printable ASCII (0x20-0x7E), which translate to
// themselves.
bool AllPrintable(std::uint64_t w) {
  const std::uint64_t below = (w - 0x20 * kOnes) & ~w;  // high bit set for bytes < 0x20
  const std::uint64_t del = w ^ (0x7F * kOnes);
  const std::uint64_t isDel = (del - kOnes) & ~del;
  return ((w | below | isDel) & kHighs) == 0;
}

bool HasEsc(std::uint64_t w) {
  const std::uint64_t x = w ^ (static_cast<std::uint64_t>(kEsc) * kOnes);
  return ((x - kOnes) & ~x & kHighs) != 0;
}

char* Put(const std::array<Encoded, 256>& table, char c, char* out) {
  const Encoded& e = table[static_cast<std::uint8_t>(c)];
  std::memcpy(out, e.data(), 4);
  return out + static_cast<unsigned char>(e[3]);
}

}  // namespace

std::string_view Cp437ToUtf8Stream::Translate(std::string_view bytes) {
  const std::array<Encoded, 256>& table = EncodedTable();
  out_.resize(bytes.size() * 3 + 1);  // room for the last four-byte copy
  char* out = out_.data();
  State state = state_;
  const char* in = bytes.data();
  const char* const end = in + bytes.size();
  while (in < end) {
    if (state == State::kText) {
      while (in < end) {
        // Eight bytes at a time: copied where all are printable ASCII, else looked up
        // unless an ESC is among them.
        if (end - in >= 8) {
          const std::uint64_t w = Word(in);
          if (AllPrintable(w)) {
            std::memcpy(out, in, 8);
            out += 8;
            in += 8;
            continue;
          }
          if (!HasEsc(w)) {
            for (int k = 0; k < 8; ++k) out = Put(table, in[k], out);
            in += 8;
            continue;
          }
        }
        if (*in == kEsc) break;
        out = Put(table, *in++, out);
      }
      if (in == end) break;
      *out++ = *in++;
      state = State::kEscape;
      continue;
    }
    const char c = *in;
    const auto b = static_cast<std::uint8_t>(c);
    if (b >= 0x80) {  // not part of any sequence: text again
      state = State::kText;
      continue;
    }
    *out++ = c;
    ++in;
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
  }
  state_ = state;
  out_.resize(static_cast<std::size_t>(out - out_.data()));
  return out_;
}

namespace {

bool Continuation(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

void Utf8ToCp437Stream::Put(std::uint32_t code, char*& out) const {
  if (code > 0xFFFF) return;
  if (const std::uint8_t byte = HighBytes()[code]; byte != 0) *out++ = static_cast<char>(byte);
}

// Continuation bytes of a sequence begun earlier; a byte that is none cuts it short
// (the sequence is dropped and that byte starts afresh).
const std::uint8_t* Utf8ToCp437Stream::Continue(const std::uint8_t* p, const std::uint8_t* end,
                                                char*& out) {
  while (need_ > 0 && p < end) {
    if (!Continuation(*p)) {
      need_ = 0;
      break;
    }
    code_ = (code_ << 6) | (*p++ & 0x3Fu);
    // Overlong forms, surrogates and the planes beyond have no code page 437 form anyway.
    if (--need_ == 0 && code_ >= least_) Put(code_, out);
  }
  return p;
}

std::string_view Utf8ToCp437Stream::Translate(std::string_view bytes) {
  out_.resize(bytes.size());
  char* out = out_.data();
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto* const end = p + bytes.size();
  p = Continue(p, end, out);
  while (p < end) {
    const std::uint8_t b = *p;
    if (b < 0x80) {
      while (end - p >= 8 && (Word(reinterpret_cast<const char*>(p)) & kHighs) == 0) {
        std::memcpy(out, p, 8);
        out += 8;
        p += 8;
      }
      if (p < end && *p < 0x80) *out++ = static_cast<char>(*p++);
      continue;
    }
    // Whole two- and three-byte characters at once; the rest a byte at a time.
    if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && Continuation(p[1])) {
      Put(((b & 0x1Fu) << 6) | (p[1] & 0x3Fu), out);
      p += 2;
      continue;
    }
    if (b >= 0xE0 && b <= 0xEF && end - p >= 3 && Continuation(p[1]) && Continuation(p[2])) {
      const std::uint32_t code = ((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      if (code >= 0x800) Put(code, out);
      p += 3;
      continue;
    }
    ++p;
    if (b >= 0xC2 && b <= 0xDF) {
      code_ = b & 0x1Fu;
      least_ = 0x80;
      need_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      code_ = b & 0x0Fu;
      least_ = 0x800;
      need_ = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      code_ = b & 0x07u;
      least_ = 0x10000;
      need_ = 3;
    }
    // Anything else (a stray continuation, C0, C1, F5-FF) cannot start a character.
    p = Continue(p, end, out);
  }
  out_.resize(static_cast<std::size_t>(out - out_.data()));
  return out_;
}

}  // namespace quorven::host
