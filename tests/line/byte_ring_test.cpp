// The circular byte queue against a plain string doing the same appends and consumes,
// through wrapping and growing.
#include "host/line/byte_ring.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quorven::host {
namespace {

std::string Joined(const ByteRing& ring) {
  std::string out;
  for (std::string_view piece : ring.Pieces()) out += piece;
  return out;
}

TEST(ByteRing, WrapsAndGrowsLikeAString) {
  std::mt19937 random(7);
  ByteRing ring;
  std::string model;
  char next = 'a';
  for (int step = 0; step < 4000; ++step) {
    // Mostly small steps around the capacity, now and then a large append that grows it.
    const std::size_t append = random() % 16 == 0 ? random() % 20000 : random() % 3000;
    std::string bytes(append, '\0');
    for (char& c : bytes) c = next = next == 'z' ? 'a' : static_cast<char>(next + 1);
    ring.Append(bytes);
    model += bytes;
    const std::size_t consume = random() % (model.size() + 1);
    ring.Consume(consume);
    model.erase(0, consume);
    ASSERT_EQ(ring.size(), model.size()) << "step " << step;
    ASSERT_EQ(Joined(ring), model) << "step " << step;
  }
  EXPECT_EQ(ring.TakeAll(), model);
  EXPECT_TRUE(ring.empty());
}

TEST(ByteRing, PiecesSplitOnlyWhereTheBytesWrap) {
  ByteRing ring;
  ring.Append(std::string(3000, 'x'));
  ring.Consume(2900);
  ring.Append(std::string(1000, 'y'));  // bytes 2900-3999 of a buffer of 4096: no wrap
  EXPECT_EQ(ring.Pieces()[0], std::string(100, 'x') + std::string(1000, 'y'));
  EXPECT_TRUE(ring.Pieces()[1].empty());
  ring.Append(std::string(1000, 'z'));  // runs past the end of the buffer
  EXPECT_EQ(ring.Pieces()[0].size(), 1196u);
  EXPECT_EQ(ring.Pieces()[1], std::string(904, 'z'));
  EXPECT_EQ(Joined(ring), std::string(100, 'x') + std::string(1000, 'y') + std::string(1000, 'z'));
  ring.Consume(ring.size() + 5);
  EXPECT_TRUE(ring.empty());
  EXPECT_TRUE(ring.Pieces()[0].empty());
}

// A send in flight reads the pieces it was given while the program appends: held, the
// ring keeps them where they were even when the append grows it.
TEST(ByteRing, HeldPiecesStayWhileTheRingGrows) {
  ByteRing ring;
  ring.Append(std::string(3000, 'a'));
  ring.Hold();
  const std::string_view inFlight = ring.Pieces()[0];
  ring.Append(std::string(50000, 'b'));  // past the capacity: a bigger buffer
  ring.Append(std::string(70000, 'c'));  // and once more
  EXPECT_EQ(inFlight, std::string(3000, 'a'));
  EXPECT_EQ(Joined(ring),
            std::string(3000, 'a') + std::string(50000, 'b') + std::string(70000, 'c'));
  ring.Release();
  ring.Consume(3000);
  EXPECT_EQ(Joined(ring), std::string(50000, 'b') + std::string(70000, 'c'));
}

}  // namespace
}  // namespace quorven::host
