// Large copies without the string instruction; see byte_copy.h.
#include "host/line/byte_copy.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorven::host {

namespace {

// Below this the C library copies through vector registers itself.
constexpr std::size_t kLarge = 512;
constexpr std::size_t kVector = 16;
constexpr std::size_t kStep = 4 * kVector;
constexpr std::uintptr_t kPage = 4096;
// How far past the source, modulo a page, a destination slows the string instruction
// (up to 32 bytes where it has been seen; twice that for margin).
constexpr std::uintptr_t kJustPast = 64;

bool JustPast(const char* to, const char* from) {
  const std::uintptr_t distance =
      (reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from)) % kPage;
  return distance != 0 && distance < kJustPast;
}

}  // namespace

void CopyBytes(char* to, const char* from, std::size_t size) {
#if defined(__SSE2__)
  // Elsewhere the C library's copy is as fast or faster (within the first-level cache).
  if (size >= kLarge && JustPast(to, from)) {
    // One unaligned vector first, then on from where the destination is aligned, so
    // that no store straddles two cache lines.
    std::memcpy(to, from, kVector);
    const std::size_t lead = kVector - (reinterpret_cast<std::uintptr_t>(to) % kVector);
    to += lead;
    from += lead;
    size -= lead;
    for (; size >= kStep; size -= kStep, to += kStep, from += kStep) {
      const auto* in = reinterpret_cast<const __m128i*>(from);
      const __m128i a = _mm_loadu_si128(in);
      const __m128i b = _mm_loadu_si128(in + 1);
      const __m128i c = _mm_loadu_si128(in + 2);
      const __m128i d = _mm_loadu_si128(in + 3);
      auto* out = reinterpret_cast<__m128i*>(to);
      _mm_store_si128(out, a);
      _mm_store_si128(out + 1, b);
      _mm_store_si128(out + 2, c);
      _mm_store_si128(out + 3, d);
    }
  }
#endif
  std::memcpy(to, from, size);
}

void AppendBytes(std::string& to, std::string_view bytes) {
  const std::size_t at = to.size();
  // Straight in where there is room and the bytes do not go just past where they are;
  // otherwise the room first (filled, then written over) and the vector copy.
  if (bytes.size() < kLarge ||
      (to.capacity() - at >= bytes.size() && !JustPast(to.data() + at, bytes.data()))) {
    to.append(bytes);
    return;
  }
  to.resize(at + bytes.size());
  CopyBytes(to.data() + at, bytes.data(), bytes.size());
}

}  // namespace quorven::host
