// The streaming code page 437 / UTF-8 translators; see charset_stream.h.
//
// Both run a block of bytes at a time. To UTF-8, every byte but one kind translates the same
// in text and inside an ESC sequence: printable ASCII and the controls that pass are
// themselves, bytes of 128 or more are always text. Only the controls that show a glyph
// in text pass untouched inside a sequence, so the sequence state is worked out only
// where one of them comes, and at the end of the feed. From UTF-8, a block of ASCII and
// whole characters of two bytes and of three led by E2 (where all of code page 437's
// lie) is translated from masks of its bytes; anything else goes through the plain
// byte-at-a-time rules.
#include "host/line/charset_stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "host/cp437.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorven::host {

char* TranslationRoom::AtLeast(std::size_t size) {
  if (size > size_) {
    data_ = std::make_unique_for_overwrite<char[]>(size);
    size_ = size;
  }
  return data_.get();
}

namespace {

constexpr char kEsc = 0x1B;
constexpr std::ptrdiff_t kBlock = 16;
// To UTF-8, a block of text with at most this many bytes that are not themselves in
// UTF-8 (a box character among text) is copied around them; denser ones, art, are
// looked up byte by byte.
constexpr unsigned kSparse = 1;

void CopyBlock(char* to, const void* from) {
  std::memcpy(to, from, kBlock);
}

// Controls that reach the terminal as controls rather than as the PC's glyphs for them.
constexpr bool PassesAsControl(std::uint8_t b) {
  return b == 0 || (b >= 7 && b <= 13) || b == static_cast<std::uint8_t>(kEsc);
}

// The bytes that show a glyph in text but pass untouched inside an ESC sequence (the
// portable block test asks; the SSE2 one compares ranges).
[[maybe_unused]] constexpr bool GlyphControl(std::uint8_t b) {
  return (b < 0x20 && !PassesAsControl(b)) || b == 0x7F;
}

// A byte's UTF-8 (one to three bytes) and, in the fourth, how many they are: stored
// with one four-byte copy, of which the length says how much counts.
using Encoded = std::array<char, 4>;

// Every byte's UTF-8 as text, encoded once.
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

char* Put(const std::array<Encoded, 256>& table, char c, char* out) {
  const Encoded& e = table[static_cast<std::uint8_t>(c)];
  std::memcpy(out, e.data(), 4);
  return out + static_cast<unsigned char>(e[3]);
}

// Only big-endian machines need it.
[[maybe_unused]] constexpr std::uint64_t ByteSwap(std::uint64_t w) {
  std::uint64_t out = 0;
  for (int k = 0; k < 8; ++k, w >>= 8) out = out << 8 | (w & 0xFF);
  return out;
}

// Sixteen bytes as text. They are read before anything is written, so that no store
// holds back the loads after it.
char* PutBlock(const std::array<Encoded, 256>& table, const char* in, char* out) {
  std::uint64_t words[2];
  std::memcpy(words, in, sizeof words);
  for (std::uint64_t w : words) {
    if constexpr (std::endian::native == std::endian::big) w = ByteSwap(w);
    for (int k = 0; k < 8; ++k, w >>= 8) {
      std::uint32_t e;
      std::memcpy(&e, table[w & 0xFF].data(), 4);
      std::memcpy(out, &e, 4);
      // The length is the entry's fourth byte.
      out += std::endian::native == std::endian::little ? e >> 24 : e & 0xFF;
    }
  }
  return out;
}

// Sixteen times a byte's UTF-8, for each byte, so that a run of one byte is one copy.
constexpr std::size_t kRunBytes = 3 * kBlock;
const std::array<std::array<char, kRunBytes>, 256>& Runs() {
  static const std::array<std::array<char, kRunBytes>, 256> runs = [] {
    std::array<std::array<char, kRunBytes>, 256> r{};
    const std::array<Encoded, 256>& table = EncodedTable();
    for (std::size_t b = 0; b < 256; ++b) {
      const auto length = static_cast<std::size_t>(static_cast<unsigned char>(table[b][3]));
      for (std::size_t k = 0; k < kBlock * length; ++k) r[b][k] = table[b][k % length];
    }
    return r;
  }();
  return runs;
}

// Sixteen bytes of text, all `c`; writes three times sixteen bytes.
char* PutRun(char c, char* out) {
  const auto b = static_cast<unsigned char>(c);
  std::memcpy(out, Runs()[b].data(), kRunBytes);
  return out + kBlock * static_cast<unsigned char>(EncodedTable()[b][3]);
}

// Sixteen bytes of text of which only those in `changed` are not themselves in UTF-8:
// the runs between them are copied, sixteen bytes at a time of which the run's length
// counts, so 32 bytes must be readable from `in`.
char* PutSparse(const std::array<Encoded, 256>& table, const char* in, unsigned changed,
                char* out) {
  const char* from = in;
  for (unsigned rest = changed; rest != 0; rest &= rest - 1) {
    const int i = std::countr_zero(rest);
    CopyBlock(out, from);
    out += in + i - from;
    out = Put(table, in[i], out);
    from = in + i + 1;
  }
  CopyBlock(out, from);
  return out + (in + kBlock - from);
}

// True when at most `n` bits are set.
constexpr bool AtMost(unsigned n, unsigned bits) {
  for (unsigned k = 0; k < n; ++k) bits &= bits - 1;
  return bits == 0;
}

// What a block of sixteen bytes holds, a bit for each byte, lowest bit first byte.
// Every other byte (printable ASCII, the controls that pass) is itself in UTF-8.
struct TextBlock {
  unsigned high;  // 128 or more
  unsigned esc;
  unsigned glyphControls;
};

TextBlock ClassifyText(const char* at) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const auto byte = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  // Signed compares: bytes of 128 or more are negative.
  const __m128i control = _mm_and_si128(_mm_cmplt_epi8(v, byte(0x20)), _mm_cmpgt_epi8(v, byte(0)));
  const __m128i passes =
      _mm_or_si128(_mm_cmpeq_epi8(v, byte(kEsc)),
                   _mm_and_si128(_mm_cmpgt_epi8(v, byte(6)), _mm_cmplt_epi8(v, byte(14))));
  const __m128i glyph =
      _mm_or_si128(_mm_andnot_si128(passes, control), _mm_cmpeq_epi8(v, byte(0x7F)));
  return {static_cast<unsigned>(_mm_movemask_epi8(v)),
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, byte(kEsc)))),
          static_cast<unsigned>(_mm_movemask_epi8(glyph))};
#else
  TextBlock block{0, 0, 0};
  for (int i = 0; i < kBlock; ++i) {
    const auto b = static_cast<std::uint8_t>(at[i]);
    block.high |= (b >= 0x80 ? 1u : 0u) << i;
    block.esc |= (b == static_cast<std::uint8_t>(kEsc) ? 1u : 0u) << i;
    block.glyphControls |= (GlyphControl(b) ? 1u : 0u) << i;
  }
  return block;
#endif
}

// Four blocks at a time, as long runs of plain text come: true when none of the 64 bytes
// at `at` is 128 or more or a glyph control, so that all are themselves in UTF-8; `esc`
// then has a bit for each ESC among them.
constexpr std::ptrdiff_t kRun = 4 * kBlock;

bool PlainRun(const char* at, std::uint64_t& esc) {
#if defined(__SSE2__)
  const auto byte = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  __m128i v[4];
  __m128i changed = _mm_setzero_si128();
  __m128i escapes = _mm_setzero_si128();
  for (int k = 0; k < 4; ++k) {
    v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k * kBlock));
    // Signed: below the blank are the controls and every byte of 128 or more; of those
    // NUL and the controls that pass are themselves.
    const __m128i isEsc = _mm_cmpeq_epi8(v[k], byte(kEsc));
    const __m128i passes =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v[k], byte(0)), isEsc),
                     _mm_and_si128(_mm_cmpgt_epi8(v[k], byte(6)), _mm_cmplt_epi8(v[k], byte(14))));
    changed = _mm_or_si128(changed, _mm_andnot_si128(passes, _mm_cmplt_epi8(v[k], byte(0x20))));
    changed = _mm_or_si128(changed, _mm_cmpeq_epi8(v[k], byte(0x7F)));
    escapes = _mm_or_si128(escapes, isEsc);
  }
  if (_mm_movemask_epi8(changed) != 0) return false;
  esc = 0;
  if (_mm_movemask_epi8(escapes) != 0) {
    for (int k = 0; k < 4; ++k) {
      const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[k], byte(kEsc))));
      esc |= std::uint64_t{bits} << (k * kBlock);
    }
  }
  return true;
#else
  esc = 0;
  for (int i = 0; i < kRun; ++i) {
    const auto b = static_cast<std::uint8_t>(at[i]);
    if (b >= 0x80 || GlyphControl(b)) return false;
    esc |= std::uint64_t{b == static_cast<std::uint8_t>(kEsc)} << i;
  }
  return true;
#endif
}

// Sixteen times one byte, as art's hard blanks and frame lines come.
bool OneByte(const char* at) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(at[0]))) == 0xFFFF;
#else
  return std::all_of(at, at + kBlock, [&](char c) { return c == at[0]; });
#endif
}

}  // namespace

// How one byte moves the ESC sequence state.
Cp437ToUtf8Stream::State Cp437ToUtf8Stream::Next(State state, std::uint8_t b) {
  if (b == static_cast<std::uint8_t>(kEsc)) return State::kEscape;
  if (state == State::kText || b >= 0x80) return State::kText;
  if (b < 0x20) return state;  // a control inside a sequence: acted on, the sequence goes on
  if (state == State::kEscape) return b == '[' ? State::kCsi : b >= 0x30 ? State::kText : state;
  return b >= 0x40 ? State::kText : state;
}

// One byte by the plain rules: text is translated, a sequence passes untouched.
char* Cp437ToUtf8Stream::Step(State& state, char c, char* out) {
  const auto b = static_cast<std::uint8_t>(c);
  if (state == State::kText || b >= 0x80) {
    out = Put(EncodedTable(), c, out);
  } else {
    *out++ = c;
  }
  state = Next(state, b);
  return out;
}

std::string_view Cp437ToUtf8Stream::Translate(std::string_view bytes) {
  const std::array<Encoded, 256>& table = EncodedTable();
  char* const start = out_.AtLeast(bytes.size() * 3 + kBlock);
  char* out = start;
  const char* in = bytes.data();
  const char* const end = in + bytes.size();
  // The state is known where `known` points; the last ESC since then is `lastEsc`.
  State state = state_;
  const char* known = in;
  const char* lastEsc = nullptr;
  const auto stateAt = [&](const char* at) {
    const char* from = known;
    if (lastEsc != nullptr) {
      from = lastEsc + 1;
      state = State::kEscape;
    }
    // With no ESC after `from`, text stays text.
    for (; from < at && state != State::kText; ++from) {
      state = Next(state, static_cast<std::uint8_t>(*from));
    }
    known = at;
    lastEsc = nullptr;
    return state;
  };
  // Set while the text is plain, when four blocks at a time are worth a look.
  bool plain = true;
  while (end - in >= kBlock) {
    std::uint64_t esc = 0;
    if (plain && end - in >= kRun && PlainRun(in, esc)) {
      std::memcpy(out, in, kRun);
      out += kRun;
      if (esc != 0) lastEsc = in + std::bit_width(esc) - 1;
      in += kRun;
      continue;
    }
    const TextBlock block = ClassifyText(in);
    plain = (block.high | block.glyphControls) == 0;
    if (plain) {
      CopyBlock(out, in);
      out += kBlock;
      if (block.esc != 0) lastEsc = in + std::bit_width(block.esc) - 1;
    } else if (block.glyphControls == 0 || (block.esc == 0 && stateAt(in) == State::kText)) {
      // Text here: a box character or a glyph among it is put in place and the rest
      // copied around it; art is looked up byte by byte.
      const unsigned changed = block.high | block.glyphControls;
      if (OneByte(in)) {
        out = PutRun(*in, out);
      } else if (AtMost(kSparse, changed) && end - in >= 2 * kBlock) {
        out = PutSparse(table, in, changed, out);
      } else {
        out = PutBlock(table, in, out);
      }
      if (block.esc != 0) lastEsc = in + std::bit_width(block.esc) - 1;
    } else {
      State s = stateAt(in);
      for (int k = 0; k < kBlock; ++k) out = Step(s, in[k], out);
      state = s;
      known = in + kBlock;
    }
    in += kBlock;
  }
  State s = stateAt(in);
  while (in < end) out = Step(s, *in++, out);
  state_ = s;
  return {start, static_cast<std::size_t>(out - start)};
}

namespace {

bool Continuation(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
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

// The byte 128-255 for each two-byte character and each three-byte one led by E2 (where
// code page 437's lie), by a pair of bytes, the first in the low half: both bytes of a
// two-byte character, the two after the lead of a three-byte one. The one pair starts
// with a lead C2-DF, the other with a continuation byte, so the two never meet.
const std::array<std::uint8_t, 0x10000>& BytesByPair() {
  static const std::array<std::uint8_t, 0x10000> table = [] {
    std::array<std::uint8_t, 0x10000> t{};
    for (int b = 128; b < 256; ++b) {
      const std::string utf8 = Cp437ToUtf8(static_cast<std::uint8_t>(b));
      const auto at = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
      if (utf8.size() == 2) t[at(0) | at(1) << 8] = static_cast<std::uint8_t>(b);
      if (utf8.size() == 3 && at(0) == 0xE2) t[at(1) | at(2) << 8] = static_cast<std::uint8_t>(b);
    }
    return t;
  }();
  return table;
}

// The decoder's block, two of sixteen bytes: a branch per block decides less often.
constexpr std::ptrdiff_t kWide = 2 * kBlock;

void CopyWide(char* to, const void* from) {
  std::memcpy(to, from, kWide);
}

// What a block of UTF-8 holds, a bit for each byte, lowest bit first byte.
struct Utf8Block {
  std::uint32_t ascii;
  std::uint32_t twoByte;    // C2-DF and a continuation byte
  std::uint32_t threeByte;  // E2 and two continuation bytes
};

bool AllAscii(const std::uint8_t* at) {
  std::uint64_t w[kWide / 8];
  std::memcpy(w, at, sizeof w);
  return ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) == 0;
}

// Sixteen bytes from at; reads eighteen, as the last character may end two bytes later.
Utf8Block ClassifyHalf(const std::uint8_t* at) {
  Utf8Block block{0, 0, 0};
#if defined(__SSE2__)
  const auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  const __m128i v0 = load(at);
  const __m128i v1 = load(at + 1);
  const __m128i v2 = load(at + 2);
  const auto byte = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  const auto continuation = [&](__m128i v) {
    return _mm_cmpeq_epi8(_mm_and_si128(v, byte(0xC0)), byte(0x80));
  };
  const __m128i c1 = continuation(v1);
  // Signed compares: C2 is -62, DF -33.
  const __m128i lead2 =
      _mm_and_si128(_mm_cmpgt_epi8(v0, byte(0xC1)), _mm_cmplt_epi8(v0, byte(0xE0)));
  const __m128i three =
      _mm_and_si128(_mm_cmpeq_epi8(v0, byte(0xE2)), _mm_and_si128(c1, continuation(v2)));
  block.ascii = ~static_cast<std::uint32_t>(_mm_movemask_epi8(v0)) & 0xFFFFu;
  block.twoByte = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(lead2, c1)));
  block.threeByte = static_cast<std::uint32_t>(_mm_movemask_epi8(three));
#else
  for (int i = 0; i < kBlock; ++i) {
    const unsigned b0 = at[i];
    const bool c1 = Continuation(at[i + 1]);
    block.ascii |= (b0 < 0x80 ? 1u : 0u) << i;
    block.twoByte |= (b0 >= 0xC2 && b0 <= 0xDF && c1 ? 1u : 0u) << i;
    block.threeByte |= (b0 == 0xE2 && c1 && Continuation(at[i + 2]) ? 1u : 0u) << i;
  }
#endif
  return block;
}

Utf8Block ClassifyUtf8(const std::uint8_t* at) {
  const Utf8Block low = ClassifyHalf(at);
  const Utf8Block high = ClassifyHalf(at + kBlock);
  return {low.ascii | high.ascii << 16, low.twoByte | high.twoByte << 16,
          low.threeByte | high.threeByte << 16};
}

// True when the block holds nothing but ASCII and whole characters of two bytes and of
// three led by E2, the last of which may end past the block.
bool WholeCharacters(const Utf8Block& block) {
  const std::uint32_t claimed = block.twoByte | block.threeByte | (block.twoByte << 1) |
                                (block.threeByte << 1) | (block.threeByte << 2);
  return claimed == ~block.ascii;
}

// A block of ASCII and whole two-byte and E2 three-byte characters to code page 437;
// returns where the block's last character ends (up to two bytes past the block), or
// null, with nothing written, when one of its characters has no code page 437 form. So
// every character gives one byte, and where each goes follows from the masks alone, not from what
// the lookups find. The ASCII runs are copied a block at a time, of which the run's length counts,
// so at least two blocks must be readable from `at`.
const std::uint8_t* TranslateBlock(const std::uint8_t* at, const Utf8Block& block, char*& out) {
  const std::array<std::uint8_t, 0x10000>& bytes = BytesByPair();
  const auto pairAt = [&](const std::uint8_t* p) {
    return static_cast<char>(bytes[static_cast<std::size_t>(p[0] | p[1] << 8)]);
  };
  const std::uint32_t leads = block.twoByte | block.threeByte;
  char* to = out;
  const std::uint8_t* run = at;  // the ASCII not yet copied
  // Every byte a character has is 128 or more; a character without one gives 0.
  unsigned all = 0x80;
  const auto put = [&](const std::uint8_t* pair) {
    const char byte = pairAt(pair);
    all &= static_cast<unsigned char>(byte);
    *to++ = byte;
  };
  if (block.twoByte == 0x55555555u) {  // two-byte characters only
    for (int i = 0; i < kWide; i += 2) put(at + i);
    run = at + kWide;
  } else if (block.ascii == 0) {  // characters only
    for (std::uint32_t rest = leads; rest != 0; rest &= rest - 1) {
      const int i = std::countr_zero(rest);
      put(at + i + ((block.threeByte >> i) & 1u));
    }
    const int last = std::bit_width(leads) - 1;
    run = at + last + 2 + ((block.threeByte >> last) & 1u);
  } else {
    for (std::uint32_t rest = leads; rest != 0; rest &= rest - 1) {
      const int i = std::countr_zero(rest);
      const unsigned three = (block.threeByte >> i) & 1u;
      CopyWide(to, run);
      to += at + i - run;
      put(at + i + three);
      run = at + i + 2 + three;
    }
    if (run < at + kWide) {
      CopyWide(to, run);
      to += at + kWide - run;
      run = at + kWide;
    }
  }
  if (all == 0) return nullptr;
  out = to;
  return run;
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

// One byte that starts a character (or cannot), and the rest of that character as far
// as the feed goes.
const std::uint8_t* Utf8ToCp437Stream::One(const std::uint8_t* p, const std::uint8_t* end,
                                           char*& out) {
  const std::uint8_t b = *p++;
  if (b < 0x80) {
    *out++ = static_cast<char>(b);
    return p;
  }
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
  return Continue(p, end, out);
}

std::string_view Utf8ToCp437Stream::Translate(std::string_view bytes) {
  char* const start = out_.AtLeast(bytes.size() + kWide);
  char* out = start;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto* const end = p + bytes.size();
  p = Continue(p, end, out);
  // Each block starts a character: the last one reaches to its end.
  while (end - p >= 2 * kWide) {
    if (AllAscii(p)) {
      // ASCII comes in long runs, as typed and pasted text does: a run is copied in
      // a loop of its own while it lasts.
      do {
        CopyWide(out, p);
        out += kWide;
        p += kWide;
      } while (end - p >= 2 * kWide && AllAscii(p));
      continue;
    }
    const Utf8Block block = ClassifyUtf8(p);
    const std::uint8_t* next = WholeCharacters(block) ? TranslateBlock(p, block, out) : nullptr;
    if (next != nullptr) {
      p = next;
    } else {
      for (const auto* const stop = p + kWide; p < stop;) p = One(p, end, out);
    }
  }
  while (p < end) p = One(p, end, out);
  return {start, static_cast<std::size_t>(out - start)};
}

}  // namespace quorven::host
