// Standard error held while the terminal console draws: kept in order, and beyond its
// limit the oldest whole lines go first.
#include "host/held_output.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quorven::host {
namespace {

TEST(HeldOutput, KeepsTheNewestWholeLinesWithinItsLimit) {
  const struct {
    const char* name;
    std::size_t limit;
    const char* written;
    const char* kept;
  } cases[] = {
      {"under the limit", 64, "one\ntwo\n", "one\ntwo\n"},
      {"oldest line dropped", 10, "first line\nsecond\n", "second\n"},
      {"a line longer than the limit is cut at its front", 4, "abcdefgh", "efgh"},
  };
  for (const auto& c : cases) {
    HeldOutput held(c.limit);
    std::ostream out(&held);
    out << c.written << std::flush;
    EXPECT_EQ(held.Take(), c.kept) << c.name;
    EXPECT_EQ(held.Take(), "") << c.name;
  }
}

}  // namespace
}  // namespace quorven::host
