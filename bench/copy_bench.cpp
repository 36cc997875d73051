// Times the data path's large copies (CopyBytes) beside the C library's memcpy, for the
// sizes a receive hands on, with the destination at several distances past the source
// modulo 4 KiB: 16 is where two heap buffers of the same kind often stand.
//
//   quorven_copy_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/line/byte_copy.h"

namespace {

// Times two copy routines through the same loop and prints one row for each pair of block size and
// destination offset. Both routines work on the same two page-aligned buffers, and they take turns
// within each round so that a drift in machine speed touches both. The last column divides the
// median of CopyBytes by that of memcpy, so a value above 1 means CopyBytes was faster.
double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sorts its own copy, which must not be empty; an even count yields the upper of the two middle
// values.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename Copy>
double GigabytesPerSecond(Copy copy, char* to, const char* from, std::size_t size) {
  // Each measurement moves about 2 GiB whatever the size. The division rounds down, 43690 copies
  // for 49152 bytes, so the rate is worked out from times * size.
  const std::size_t times = (std::size_t{1} << 31) / size;
  const double start = Seconds();
  for (std::size_t i = 0; i < times; ++i) {
    copy(to, from, size);
    asm volatile("" : : "r"(to) : "memory");  // each copy is used
  }
  return static_cast<double>(times * size) / (Seconds() - start) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  constexpr std::size_t kPage = 4096;
  // The furthest byte written is at 2064 + 49152 = 51216, well inside the 128 KiB. aligned_alloc
  // also wants a size that is a multiple of the alignment.
  constexpr std::size_t kArea = 1 << 17;
  const auto free = [](char* p) { std::free(p); };
  std::unique_ptr<char, decltype(free)> source(static_cast<char*>(std::aligned_alloc(kPage, kArea)),
                                               free);
  std::unique_ptr<char, decltype(free)> target(static_cast<char*>(std::aligned_alloc(kPage, kArea)),
                                               free);
  // Writing to both buffers first gets their pages mapped before the clock starts.
  std::memset(source.get(), 'x', kArea);
  std::memset(target.get(), 'y', kArea);
  const auto libraryCopy = [](char* to, const char* from, std::size_t n) {
    std::memcpy(to, from, n);
  };
  const auto ownCopy = [](char* to, const char* from, std::size_t n) {
    quorven::host::CopyBytes(to, from, n);
  };
  std::printf("GB/s, medians of %d; destination this many bytes past the source mod 4 KiB\n",
              rounds);
  std::printf("%8s %8s %12s %12s %8s\n", "bytes", "past", "memcpy", "CopyBytes", "ratio");
  for (const std::size_t size : {4096u, 16384u, 49152u}) {
    for (const std::size_t past : {0u, 16u, 64u, 2064u}) {
      std::vector<double> library, own;
      for (int r = 0; r < rounds; ++r) {
        library.push_back(GigabytesPerSecond(libraryCopy, target.get() + past, source.get(), size));
        own.push_back(GigabytesPerSecond(ownCopy, target.get() + past, source.get(), size));
      }
      std::printf("%8zu %8zu %12.1f %12.1f %8.2f\n", size, past, Median(library), Median(own),
                  Median(own) / Median(library));
    }
  }
  return 0;
}
