// The telnet layer's shuffle paths for IACs, against the plain rule: doubling writes every
// IAC twice; undoubling takes pairs as one and stops before an IAC whose partner is not
// next, wherever in its 64 bytes that stands.
#include "host/line/iac_shuffle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quorven::host {
namespace {

constexpr char IAC = static_cast<char>(0xFF);

std::string Doubled(const std::string& data) {
  std::string out;
  for (const char c : data) out.append(c == IAC ? 2 : 1, c);
  return out;
}

TEST(IacShuffle, DoublesAndUndoublesAsThePlainRuleForAnyDensity) {
  if (!IacShuffleAvailable() || !IacUndoubleAvailable())
    GTEST_SKIP() << "no byte shuffle on this machine";
  std::mt19937 random(5);
  // IACs in 64 bytes, about: a few, many, all or none.
  for (const unsigned inSixtyFour : {0u, 2u, 8u, 32u, 56u, 64u}) {
    std::string data(4096, 'a');
    for (char& c : data)
      c = random() % 64 < inSixtyFour ? IAC : static_cast<char>('a' + random() % 26);
    std::string wire(2 * data.size() + 16, '\0');
    wire.resize(DoubleIacBlocks(data.data(), data.size() / 16, wire.data()) - wire.data());
    ASSERT_EQ(wire, Doubled(data)) << inSixtyFour << " in 64";
    std::string back(wire.size() + 8, '\0');
    std::size_t made = 0;
    bool afterCr = false;
    const std::size_t used =
        UndoubleIacBlocks(wire.data(), wire.size(), back.data(), made, afterCr);
    // Whole blocks only: what is left is less than a block, or starts with a pair that
    // a block's end cut.
    EXPECT_GT(used + 64, wire.size()) << inSixtyFour << " in 64";
    EXPECT_EQ(back.substr(0, made), std::string_view(data).substr(0, made));
    EXPECT_EQ(Doubled(back.substr(0, made)), wire.substr(0, used));
  }
}

TEST(IacShuffle, UndoublingStopsBeforeACommandOrAPairCutByTheEnd) {
  if (!IacUndoubleAvailable()) GTEST_SKIP() << "no AVX2 on this machine";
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
    bool afterCr = false;
    EXPECT_EQ(UndoubleIacBlocks(wire.data(), wire.size(), out.data(), made, afterCr), c.stopsAt)
        << c.name;
    EXPECT_EQ(made, c.stopsAt > 11 ? c.stopsAt - 1 : c.stopsAt) << c.name;
  }
  // A pair across the end of a block is left whole for the next block, which starts at it.
  std::string wire(128, 'y');
  wire[63] = wire[64] = IAC;
  std::string out(wire.size() + 8, '\0');
  std::size_t made = 0;
  bool afterCr = false;
  EXPECT_EQ(UndoubleIacBlocks(wire.data(), wire.size(), out.data(), made, afterCr), 127u);
  EXPECT_EQ(out.substr(0, made), std::string(63, 'y') + IAC + std::string(62, 'y'));
}

// The data as the program gets it: each doubled IAC one, and the LF or NUL after a CR
// gone (also the first byte, when the data before ended with a CR).
std::string Received(const std::string& data, bool afterCr) {
  std::string out;
  for (const char c : data) {
    if (!(afterCr && (c == '\n' || c == '\0'))) out += c;
    afterCr = c == '\r';
  }
  return out;
}

// Newlines anywhere in the blocks (a CR as a block's last byte, its LF the next block's
// first, CR CR LF, CR NUL, CR before an IAC pair), fed in pieces that cut blocks anywhere:
// the output is the plain rule's, and whether the data ended with a CR carries over.
TEST(IacShuffle, UndoublingMakesTelnetNewlinesOneCrAcrossBlocksAndPieces) {
  if (!IacUndoubleAvailable()) GTEST_SKIP() << "no AVX2 on this machine";
  std::mt19937 random(8);
  const char alphabet[] = {'a', 'b', '\r', '\r', '\n', '\0', IAC};
  // Dense or sparse (a lone newline in 64 bytes is copied around), per piece size.
  for (const unsigned specialIn64 : {64u, 3u}) {
    for (const std::size_t piece : {64u, 100u, 128u, 191u, 4096u}) {
      std::string data(6000, 'x');
      for (char& c : data) {
        c = random() % 64 < specialIn64 ? alphabet[random() % sizeof alphabet] : 'a';
      }
      data[62] = 'x';
      data[63] = '\r';  // the last byte of the first block
      data[64] = '\n';
      const std::string wire = Doubled(data);
      std::string back;
      bool afterCr = false;
      std::size_t used = 0;
      while (used + 64 <= wire.size()) {
        // Allocations of just the sizes the contract asks for: a byte read or written
        // past them is a fault the address sanitizer reports.
        const std::string_view cut = std::string_view(wire).substr(used, piece);
        const std::vector<char> rest(cut.begin(), cut.end());
        std::vector<char> out(rest.size() + 8);
        std::size_t made = 0;
        const std::size_t taken =
            UndoubleIacBlocks(rest.data(), rest.size(), out.data(), made, afterCr);
        if (taken == 0) break;  // a pair cut by the piece's end: the next piece starts at it
        back.append(out.data(), made);
        used += taken;
      }
      ASSERT_GT(used + 128, wire.size()) << specialIn64 << " in 64, pieces of " << piece;
      // The wire taken is whole pairs: undone by the plain rule, it is what came out.
      std::string taken;
      for (std::size_t i = 0; i < used; ++i) {
        taken += wire[i];
        if (wire[i] == IAC) ++i;
      }
      EXPECT_EQ(back, Received(taken, false)) << specialIn64 << " in 64, pieces of " << piece;
      EXPECT_EQ(afterCr, !taken.empty() && taken.back() == '\r')
          << specialIn64 << " in 64, pieces of " << piece;
    }
  }
  // Blocks without IACs: a CR that ends one drops the LF that starts the next, and a CR
  // at the end of earlier data drops the newline that starts these.
  struct Case {
    const char* name;
    std::string wire;
    bool afterCr;
    std::string out;
    bool endsWithCr;
  } cases[] = {
      {"CR ends a block", std::string(63, 'p') + "\r\n" + std::string(63, 'q'), false,
       std::string(63, 'p') + "\r" + std::string(63, 'q'), false},
      {"CR before", "\n" + std::string(63, 'z'), true, std::string(63, 'z'), false},
      {"CR last", std::string(63, 'z') + "\r", false, std::string(63, 'z') + "\r", true},
  };
  for (const Case& c : cases) {
    std::string out(c.wire.size() + 8, '\0');
    std::size_t made = 0;
    bool afterCr = c.afterCr;
    EXPECT_EQ(UndoubleIacBlocks(c.wire.data(), c.wire.size(), out.data(), made, afterCr),
              c.wire.size() / 64 * 64)
        << c.name;
    EXPECT_EQ(out.substr(0, made), c.out.substr(0, made)) << c.name;
    EXPECT_EQ(made, c.out.size() - (c.wire.size() % 64)) << c.name;
    EXPECT_EQ(afterCr, c.endsWithCr) << c.name;
  }
}

// A run's last byte dropped (the LF of a CR LF, the partner of an IAC), at every length
// of the data around the point where the copies around a lone newline may reach past the run:
// no byte outside the input or the output's room is touched (the allocations are just
// those sizes), and the output is the plain rule's.
TEST(IacShuffle, UndoublingTouchesNothingPastItsBuffersAtAnyLength) {
  if (!IacUndoubleAvailable()) GTEST_SKIP() << "no AVX2 on this machine";
  for (const char first : {'\r', IAC}) {  // CR LF, or an IAC pair
    for (std::size_t size = 64; size <= 200; ++size) {
      std::string text(size, 'b');
      text.replace(0, 62, 62, 'a');
      text[62] = first;
      text[63] = first == IAC ? IAC : '\n';
      const std::vector<char> wire(text.begin(), text.end());
      std::vector<char> out(wire.size() + 8);
      std::size_t made = 0;
      bool afterCr = false;
      const std::size_t used =
          UndoubleIacBlocks(wire.data(), wire.size(), out.data(), made, afterCr);
      ASSERT_EQ(used, size / 64 * 64) << size;
      ASSERT_EQ(made, used - 1) << size;
      text.erase(63, 1);  // what the plain rule makes of it
      EXPECT_EQ(std::string_view(out.data(), made), std::string_view(text).substr(0, made)) << size;
    }
  }
}

// The same for doubling: runs of 64 without IACs, of IACs only and with one, at every
// number of blocks, in allocations of the input and the room the contract asks for.
TEST(IacShuffle, DoublingTouchesNothingPastItsBuffersAtAnyLength) {
  if (!IacShuffleAvailable()) GTEST_SKIP() << "no byte shuffle on this machine";
  for (std::size_t blocks = 1; blocks <= 13; ++blocks) {
    std::string text(16 * blocks, 'c');
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((i / 64) % 3 == 1 || ((i / 64) % 3 == 2 && i % 64 == 63)) text[i] = IAC;
    }
    text[text.size() - 1] = IAC;
    const std::vector<char> data(text.begin(), text.end());
    std::vector<char> wire(2 * data.size() + 16);
    char* const end = DoubleIacBlocks(data.data(), blocks, wire.data());
    EXPECT_EQ(std::string(wire.data(), end), Doubled(text)) << blocks << " blocks";
  }
}

}  // namespace
}  // namespace quorven::host
