// The telnet layer's shuffle paths for IACs, against the plain rule: doubling writes every
// IAC twice; undoubling takes pairs as one and stops before an IAC whose partner is not
// next, wherever in its 64 bytes that stands.
#include "host/line/iac_shuffle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quorven::host {
namespace {

constexpr char IAC = static_cast<char>(0xFF);

std::string Doubled(const std::string& data) {
  std::string out;
  for (const char c : data) out.append(c == IAC ? 2 : 1, c);
  return out;
}

TEST(IacShuffle, DoublesAndUndoublesAsThePlainRuleForAnyDensity) {
  if (!IacShuffleAvailable()) GTEST_SKIP() << "no byte shuffle on this machine";
  std::mt19937 random(5);
  for (const unsigned inEight : {0u, 1u, 4u, 7u, 8u}) {  // IACs in eight bytes, about
    std::string data(4096, 'a');
    for (char& c : data) c = random() % 8 < inEight ? IAC : static_cast<char>('a' + random() % 26);
    std::string wire(2 * data.size() + 16, '\0');
    wire.resize(DoubleIacBlocks(data.data(), data.size() / 16, wire.data()) - wire.data());
    ASSERT_EQ(wire, Doubled(data)) << inEight << " in eight";
    std::string back(wire.size() + 8, '\0');
    std::size_t made = 0;
    const std::size_t used = UndoubleIacBlocks(wire.data(), wire.size(), back.data(), made);
    // Whole blocks only: what is left is less than a block, or starts with a pair that
    // a block's end cut.
    EXPECT_GT(used + 64, wire.size()) << inEight << " in eight";
    EXPECT_EQ(back.substr(0, made), std::string_view(data).substr(0, made));
    EXPECT_EQ(Doubled(back.substr(0, made)), wire.substr(0, used));
  }
}

TEST(IacShuffle, UndoublingStopsBeforeACommandOrAPairCutByTheEnd) {
  if (!IacShuffleAvailable()) GTEST_SKIP() << "no byte shuffle on this machine";
  struct Case {
    const char* name;
    std::size_t at;       // where the lone IAC stands in 128 bytes of data
    std::size_t stopsAt;  // where undoubling ends
  } cases[] = {
      {"at the start", 0, 0},      {"second byte", 1, 1},         {"inside a block", 30, 30},
      {"last of a block", 63, 63}, {"start of the next", 64, 64},
  };
  for (const auto& c : cases) {
    std::string wire(128, 'x');
    wire[c.at] = IAC;             // followed by 'x': a command
    wire.replace(10, 2, 2, IAC);  // a pair before it, where it does not meet the command
    if (c.at >= 10 && c.at <= 12) continue;
    std::string out(wire.size() + 8, '\0');
    std::size_t made = 0;
    EXPECT_EQ(UndoubleIacBlocks(wire.data(), wire.size(), out.data(), made), c.stopsAt) << c.name;
    EXPECT_EQ(made, c.stopsAt > 11 ? c.stopsAt - 1 : c.stopsAt) << c.name;
  }
  // A pair across the end of a block is left whole for the next block, which starts at it.
  std::string wire(128, 'y');
  wire[63] = wire[64] = IAC;
  std::string out(wire.size() + 8, '\0');
  std::size_t made = 0;
  EXPECT_EQ(UndoubleIacBlocks(wire.data(), wire.size(), out.data(), made), 127u);
  EXPECT_EQ(out.substr(0, made), std::string(63, 'y') + IAC + std::string(62, 'y'));
}

}  // namespace
}  // namespace quorven::host
