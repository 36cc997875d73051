// Standard error held while the terminal console draws: kept in order, and beyond its
// limit the oldest whole lines go first; released, what was held goes out and the rest
// passes through.
#include "host/held_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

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

std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string out;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
    out.push_back(static_cast<char>(c));
  std::fseek(file, 0, SEEK_END);  // the next write goes after what was read
  return out;
}

TEST(HeldOutput, ReleasedItWritesWhatItHeldThenPassesEverythingThrough) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  HeldOutput held(64);
  std::ostream out(&held);
  out << "held\n" << std::flush;
  EXPECT_EQ(Contents(file), "");
  held.Release(file);
  EXPECT_EQ(Contents(file), "held\n");
  out << "after " << 'x' << '\n' << std::flush;
  EXPECT_EQ(Contents(file), "held\nafter x\n");
  EXPECT_EQ(held.Take(), "");
  std::fclose(file);
}

}  // namespace
}  // namespace quorven::host
