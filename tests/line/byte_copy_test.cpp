// The data path's copies: every byte lands where a plain copy puts it, whatever the sizes
// and the buffers' placement (the destination just past the source takes the vector
// path), and nothing past the end is touched.
#include "host/line/byte_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorven::host {
namespace {

// The destination lies `past` bytes beyond a page boundary from the source, in one area,
// so that both the vector path and the library's are taken.
TEST(ByteCopy, CopiesEverySizeAndPlacementExactlyAndNoFurther) {
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kGuard = 64;  // checked on both sides of the target
  for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 511u, 512u, 513u, 4103u, 70000u}) {
    const std::size_t gap = (size / kPage + 2) * kPage;  // source start to destination start
    std::vector<char> area(gap + size + 2 * kPage);
    for (const std::size_t from : {0u, 3u, 16u}) {
      for (const std::size_t past : {0u, 1u, 5u, 16u, 17u, 31u, 40u, 63u, 64u, 100u}) {
        std::fill(area.begin(), area.end(), '#');
        char* const source = area.data() + kGuard + from;
        for (std::size_t i = 0; i < size + kGuard; ++i) source[i] = static_cast<char>(i * 131 + 7);
        char* const target = source + gap + past;
        CopyBytes(target, source, size);
        ASSERT_EQ(std::string_view(target, size), std::string_view(source, size))
            << size << " bytes from +" << from << ", " << past << " past";
        EXPECT_EQ(std::string_view(target - kGuard, kGuard), std::string(kGuard, '#'));
        ASSERT_EQ(std::string_view(target + size, kGuard), std::string(kGuard, '#'))
            << size << " bytes from +" << from << ", " << past << " past: written beyond";
      }
    }
  }
}

// With room for the bytes (appended straight in) and without (room made first).
TEST(ByteCopy, AppendsAfterWhatIsThere) {
  for (const std::size_t size : {0u, 10u, 511u, 512u, 5000u, 65536u}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    for (const bool room : {false, true}) {
      std::string to = "head";
      if (room) to.reserve(4 + size);
      AppendBytes(to, bytes);
      EXPECT_EQ(to, "head" + bytes) << size << (room ? " with room" : "");
    }
  }
}

}  // namespace
}  // namespace quorven::host
