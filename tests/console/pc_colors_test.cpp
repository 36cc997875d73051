// PC attributes on terminals with 16, 8 or no colours: pairs, looks and SGR sequences.
#include "host/terminal/pc_colors.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "host/screen.h"

namespace quorven::host::terminal {
namespace {

// The PC keeps blue in bit 0 and red in bit 2, terminals the other way round. So 1 becomes 4, 3
// becomes 6, and 2, 5 and 7 stay; the bright half repeats this with 8 added.
TEST(PcColors, TerminalColourOfEveryPcColour) {
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(PcToTerminalColor(pc), expected[pc]) << pc;
}

// Every attribute's pair must hold exactly its colours, and pairs must fit the count.
TEST(PcColors, PairsHoldTheColoursOfTheirAttributes) {
  for (ColorMode mode : {ColorMode::kSixteen, ColorMode::kEight}) {
    for (int attr = 0; attr < 256; ++attr) {
      const auto a = static_cast<std::uint8_t>(attr);
      const CellLook look = LookOf(mode, a);
      // Pairs count from 1: number 0 must not be handed out, since terminal libraries such as
      // curses keep it for the default colours.
      ASSERT_GE(look.pair, 1);
      ASSERT_LE(look.pair, PairCount(mode));
      const PairColors c = PairColorsOf(mode, look.pair);
      EXPECT_EQ(c.bg, PcToTerminalColor(AttrBg(a))) << attr;
      const bool eight = mode == ColorMode::kEight;
      // 8 colours: no pair for magenta on magenta; its bright text is shown in white.
      const bool missing = eight && (AttrFg(a) & 7) == 5 && AttrBg(a) == 5;
      // With 8 colours the bright bit is masked off, so 14 is looked up as 6. For magenta on
      // magenta, text 13 is shown with colour 7 and stays visible, while text 5 would be invisible
      // anyway and is drawn blank.
      const int fg = missing ? 7 : eight ? AttrFg(a) & 7 : AttrFg(a);
      EXPECT_EQ(c.fg, PcToTerminalColor(fg)) << attr;
      EXPECT_EQ(look.blank, missing && AttrFg(a) == 5) << attr;
      EXPECT_EQ(look.blink, AttrBlink(a)) << attr;
    }
  }
}

TEST(PcColors, DistinctColoursGetDistinctPairs) {
  for (ColorMode mode : {ColorMode::kSixteen, ColorMode::kEight}) {
    std::set<std::pair<int, int>> seen;
    for (int pair = 1; pair <= PairCount(mode); ++pair) {
      const PairColors c = PairColorsOf(mode, pair);
      // insert reports false in second when the same two colours were already seen under another
      // number.
      EXPECT_TRUE(seen.insert({c.fg, c.bg}).second) << "pair " << pair;
    }
  }
  // 16 text colours times 8 backgrounds make 128. With 8 colours the full 64 would be one too many
  // beside the unused pair 0, which is why magenta on magenta has none.
  EXPECT_EQ(PairCount(ColorMode::kSixteen), 128);
  EXPECT_LE(PairCount(ColorMode::kEight), 63);  // fits a terminal with 64 pairs
}

// Blank is expected only where text could not be told from its background: 9 on 1 has the same
// base colour on 8 colours, but bold sets it apart. In monochrome a grey background becomes
// reverse, so 7 on 7 needs blanking while 15 on 7 is bold and reversed.
TEST(PcColors, BrightAsBoldAndBackgroundAsReverseWhereColoursLack) {
  struct Case {
    ColorMode mode;
    std::uint8_t attr;
    bool bold, reverse, blank;
  };
  const Case cases[] = {
      {ColorMode::kSixteen, MakeAttr(14, 1), false, false, false},
      {ColorMode::kEight, MakeAttr(14, 1), true, false, false},
      {ColorMode::kEight, MakeAttr(6, 1), false, false, false},
      {ColorMode::kEight, MakeAttr(9, 1), true, false, false},
      {ColorMode::kEight, MakeAttr(15, 7), true, false, false},
      {ColorMode::kEight, MakeAttr(5, 5), false, false, true},
      {ColorMode::kEight, MakeAttr(13, 5), true, false, false},
      {ColorMode::kMono, MakeAttr(15, 0), true, false, false},
      {ColorMode::kMono, MakeAttr(0, 7), false, true, false},
      {ColorMode::kMono, MakeAttr(7, 7), false, true, true},
      {ColorMode::kMono, MakeAttr(8, 0), true, false, false},
      {ColorMode::kMono, MakeAttr(15, 7), true, true, false},
  };
  for (const Case& c : cases) {
    const CellLook look = LookOf(c.mode, c.attr);
    // The cast prints the attribute as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(look.bold, c.bold) << int(c.attr);
    EXPECT_EQ(look.reverse, c.reverse) << int(c.attr);
    EXPECT_EQ(look.blank, c.blank) << int(c.attr);
  }
}

// Each sequence starts with 0, which clears what the previous one set, so it does not depend on
// what was printed before. For 14 on 1, yellow is terminal colour 11, or 93 among the bright
// codes, and blue is 4, or 44; with 8 colours the same attribute gives "1;33;44".
TEST(PcColors, SgrSequences) {
  struct Case {
    ColorMode mode;
    std::uint8_t attr;
    const char* sgr;
  };
  const Case cases[] = {
      {ColorMode::kSixteen, MakeAttr(7, 0), "\x1b[0;37;40m"},
      {ColorMode::kSixteen, MakeAttr(14, 1), "\x1b[0;93;44m"},
      {ColorMode::kSixteen, MakeAttr(12, 0, true), "\x1b[0;5;91;40m"},
      {ColorMode::kEight, MakeAttr(14, 1), "\x1b[0;1;33;44m"},
      {ColorMode::kEight, MakeAttr(3, 4), "\x1b[0;36;41m"},
      {ColorMode::kMono, MakeAttr(15, 1, true), "\x1b[0;1;5;7m"},
      {ColorMode::kMono, MakeAttr(7, 0), "\x1b[0m"},
  };
  for (const Case& c : cases) EXPECT_EQ(SgrFor(c.mode, c.attr), c.sgr) << int(c.attr);
}

}  // namespace
}  // namespace quorven::host::terminal
