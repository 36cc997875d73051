// IAC doubling and undoubling by byte shuffles; see iac_shuffle.h.
//
// Doubling: each half of a block (eight bytes) has an eight-bit mask of its IACs. A table
// gives, for each mask, the shuffle that repeats those bytes in place (so an IAC at byte 2
// makes 0 1 2 2 3 ...) and the length that comes of it, eight plus the IACs: one shuffle,
// one store and one add a half, whatever the data. With AVX2, 64 bytes without IACs, or
// of IACs only, are written whole instead.
//
// Undoubling: in a run of IACs the second, fourth... of each run is the one dropped. With
// a bit for each IAC of 64 bytes, adding a bit at the start of each run that starts at an
// even place clears exactly those runs (the carry runs through them), which tells the
// runs apart by where they start, and so which of their bytes are seconds. The LF or NUL
// after a CR is dropped too, so that the data needs no second pass for telnet's newlines.
// The dropped bytes of each eight go out through a table of compacting shuffles; text's
// lone newline in 64 bytes without IACs by two plain copies. (Copies of the runs between
// a few dropped bytes in general are faster on data that repeats, but lose more to
// mispredicted branches on art whose runs vary than they save.)
#include "host/line/iac_shuffle.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVEN_IAC_SHUFFLE 1
#endif

namespace quorven::host {

namespace {

struct Expansion {
  std::array<std::array<std::uint8_t, 16>, 256> shuffle;
  std::array<std::uint8_t, 256> length;
};

constexpr Expansion MakeExpansion() {
  Expansion e{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned at = 0;
    for (std::uint8_t i = 0; i < 8; ++i) {
      e.shuffle[mask][at++] = i;
      if ((mask >> i) & 1u) e.shuffle[mask][at++] = i;
    }
    e.length[mask] = static_cast<std::uint8_t>(at);
    for (; at < 16; ++at) e.shuffle[mask][at] = 0x80;  // zero: written over next
  }
  return e;
}

constexpr Expansion kExpansion = MakeExpansion();

// For each eight-bit mask of bytes to drop, the shuffle that keeps the others in order.
constexpr Expansion MakeCompaction() {
  Expansion e{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned at = 0;
    for (std::uint8_t i = 0; i < 8; ++i) {
      if (((mask >> i) & 1u) == 0) e.shuffle[mask][at++] = i;
    }
    e.length[mask] = static_cast<std::uint8_t>(at);
    for (; at < 16; ++at) e.shuffle[mask][at] = 0x80;
  }
  return e;
}

constexpr Expansion kCompaction = MakeCompaction();

constexpr std::size_t kRun = 64;
constexpr std::uint64_t kEvenPlaces = 0x5555555555555555ULL;

// Of the IACs in `iacs` (bit i: byte i), the seconds of their pairs.
constexpr std::uint64_t Seconds(std::uint64_t iacs) {
  const std::uint64_t starts = iacs & ~(iacs << 1);
  const std::uint64_t oddRuns = iacs & (iacs + (starts & kEvenPlaces));
  const std::uint64_t evenRuns = iacs & ~oddRuns;
  return (evenRuns & ~kEvenPlaces) | (oddRuns & kEvenPlaces);
}

static_assert(Seconds(0b0110) == 0b0100);
static_assert(Seconds(0b1111) == 0b1010);
static_assert(Seconds(0b1110'0011) == 0b0100'0010);

}  // namespace

#if defined(QUORVEN_IAC_SHUFFLE)

bool IacShuffleAvailable() {
  static const bool available = __builtin_cpu_supports("ssse3");
  return available;
}

bool IacUndoubleAvailable() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

namespace {

// A bit for each of the 64 bytes in the two halves whose comparison held.
__attribute__((target("avx2"))) std::uint64_t Bits(__m256i low, __m256i high) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
         (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32);
}

// Doubling sixteen bytes at a time, a shuffle for each eight (SSSE3).
__attribute__((target("ssse3"))) char* DoubleByShuffles(const char* in, std::size_t blocks,
                                                        char* out) {
  const __m128i iac = _mm_set1_epi8(static_cast<char>(0xFF));
  for (std::size_t b = 0; b < blocks; ++b, in += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, iac)));
    if (mask == 0xFFFFu) {  // a run of IACs, as a blank area of art is
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), iac);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), iac);
      out += 32;
      continue;
    }
    const unsigned low = mask & 0xFFu;
    const unsigned high = mask >> 8;
    const auto table = [](unsigned m) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kExpansion.shuffle[m].data()));
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, table(low)));
    out += kExpansion.length[low];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(_mm_srli_si128(v, 8), table(high)));
    out += kExpansion.length[high];
  }
  return out;
}

// Doubling by 64-byte runs (AVX2): a run without IACs is copied whole, one of IACs only
// written twice over, and the rest go by the shuffles (copies between a few IACs lose
// more to mispredicted branches on art than they save).
__attribute__((target("avx2"))) char* DoubleByRuns(const char* in, std::size_t blocks, char* out) {
  const __m256i iac = _mm256_set1_epi8(static_cast<char>(0xFF));
  const std::size_t size = blocks * 16;
  std::size_t used = 0;
  for (; used + kRun <= size; used += kRun) {
    const char* at = in + used;
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    const std::uint64_t iacs = Bits(_mm256_cmpeq_epi8(low, iac), _mm256_cmpeq_epi8(high, iac));
    if (iacs == ~std::uint64_t{0}) {
      for (int i = 0; i < 4; ++i) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), iac);
      }
      out += 2 * kRun;
      continue;
    }
    if (iacs != 0) {
      out = DoubleByShuffles(at, kRun / 16, out);
      continue;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), high);
    out += kRun;
  }
  return DoubleByShuffles(in + used, (size - used) / 16, out);
}

}  // namespace

// By runs where AVX2 is (the check undoubling needs), else by shuffles alone.
char* DoubleIacBlocks(const char* in, std::size_t blocks, char* out) {
  return IacUndoubleAvailable() ? DoubleByRuns(in, blocks, out) : DoubleByShuffles(in, blocks, out);
}

// Whole blocks are looked at in two 32-byte halves (AVX2); the compaction stays eight
// bytes at a time.
__attribute__((target("avx2"))) std::size_t UndoubleIacBlocks(const char* in, std::size_t size,
                                                              char* out, std::size_t& made,
                                                              bool& afterCr) {
  const __m256i iac = _mm256_set1_epi8(static_cast<char>(0xFF));
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i nul = _mm256_setzero_si256();
  std::size_t used = 0;
  char* to = out;
  std::uint64_t carry = afterCr ? 1 : 0;  // bit 0: the byte before the block was a CR
  while (used + kRun <= size) {
    const char* at = in + used;
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    const std::uint64_t iacs = Bits(_mm256_cmpeq_epi8(low, iac), _mm256_cmpeq_epi8(high, iac));
    const std::uint64_t crs = Bits(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(high, cr));
    const std::uint64_t lfsOrNuls =
        Bits(_mm256_or_si256(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(low, nul)),
             _mm256_or_si256(_mm256_cmpeq_epi8(high, lf), _mm256_cmpeq_epi8(high, nul)));
    // The LF or NUL right after a CR goes, as the IAC's partner does.
    const std::uint64_t newlines = lfsOrNuls & ((crs << 1) | carry);
    if ((iacs == ~std::uint64_t{0} || iacs == 0) && newlines == 0) {  // IACs only, or none
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), low);       // pairs make half as many
      if (iacs == 0) _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), high);
      to += iacs == 0 ? kRun : kRun / 2;
      used += kRun;
      carry = crs >> 63;
      continue;
    }
    // Text's one newline in these bytes, without IACs: the bytes before it and those after
    // it written whole, the second store reaching at most a run past these bytes.
    if (iacs == 0 && (newlines & (newlines - 1)) == 0 && used + 2 * kRun <= size) {
      const auto gone = static_cast<std::size_t>(__builtin_ctzll(newlines));
      const char* after = at + gone + 1;
      const __m256i nextLow = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(after));
      const __m256i nextHigh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(after + 32));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), low);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), high);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + gone), nextLow);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + gone + 32), nextHigh);
      to += kRun - 1;
      used += kRun;
      carry = crs >> 63;
      continue;
    }
    const std::uint64_t seconds = Seconds(iacs);
    std::uint64_t drop = seconds | newlines;
    std::size_t take = kRun;
    // A first without its partner after it: a command, or a partner past these bytes.
    if (const std::uint64_t lone = iacs & ~seconds & ~(seconds >> 1); lone != 0) {
      take = static_cast<std::size_t>(__builtin_ctzll(lone));
      if (take == 0) break;
      drop |= ~std::uint64_t{0} << take;  // nothing from there on
    }
    for (int g = 0; g < 8; ++g) {
      const unsigned d = static_cast<unsigned>(drop >> (8 * g)) & 0xFFu;
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 8 * g));
      const __m128i keep =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCompaction.shuffle[d].data()));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(v, keep));
      to += kCompaction.length[d];
    }
    used += take;
    carry = (crs >> (take - 1)) & 1;
  }
  afterCr = carry != 0;
  made += static_cast<std::size_t>(to - out);
  return used;
}

#else

bool IacShuffleAvailable() {
  return false;
}

bool IacUndoubleAvailable() {
  return false;
}

char* DoubleIacBlocks(const char* in, std::size_t blocks, char* out) {
  for (std::size_t i = 0; i < blocks * 16; ++i) {
    *out++ = in[i];
    if (static_cast<unsigned char>(in[i]) == 0xFF) *out++ = in[i];
  }
  return out;
}

std::size_t UndoubleIacBlocks(const char*, std::size_t, char*, std::size_t&, bool&) {
  return 0;  // the caller's own path takes everything
}

#endif

}  // namespace quorven::host
