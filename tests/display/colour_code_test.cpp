/*
 * Checks how colour codes in display text are decoded, first digit by digit with DecodeColourCode,
 * then as a stream through ColourCodeParser. The parser passes characters, codes and line ends to
 * a ColourCodeSink, which Recorder turns into one string to compare. Parser state lasts between
 * Feed calls, and EndLine must be called after each line to close a code that is still open.
 */
#include "common/ansi/colour_code.h"

#include <gtest/gtest.h>

#include <string>

namespace quorven::common {
namespace {

TEST(ColourCode, DigitsDecodeByClass) {
  // The background digit comes first in the call, but the pair holds the foreground first. Each
  // digit is decoded alone, and anything but 0 to 9 or upper-case A to F counts as 0. A background
  // of 8 or more adds 16 to the foreground, so 8 and C give 12 + 16 = 28 on 8.
  struct Case {
    int bg;
    int fg;
    ColourPair pair;
  } cases[] = {
      {'0', '0', {0, 0}},   {'1', 'F', {15, 1}},  {'0', 'E', {14, 0}}, {'7', '9', {9, 7}},
      {'0', 'A', {10, 0}},  {'0', 'a', {0, 0}},   {'0', 'f', {0, 0}},  {'0', ' ', {0, 0}},
      {'0', 'G', {0, 0}},   {'0', -1, {0, 0}},    {'8', 'C', {28, 8}}, {'9', '1', {17, 9}},
      {'A', '0', {16, 10}}, {'F', 'F', {31, 15}}, {'x', '7', {7, 0}},  {'a', '7', {7, 0}},
      {'G', '7', {7, 0}},   {-1, '7', {7, 0}},    {'\r', '3', {3, 0}}, {'1', 'f', {0, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeColourCode(c.bg, c.fg), c.pair) << "bg " << c.bg << " fg " << c.fg;
  }
}

// Records the events as text: characters as themselves, codes as {fg/bg}, line ends as |.
class Recorder : public ColourCodeSink {
 public:
  void Char(std::uint8_t ch) override { out += static_cast<char>(ch); }
  void Code(ColourPair p) override {
    out += "{" + std::to_string(p.fg) + "/" + std::to_string(p.bg) + "}";
  }
  void LineEnd() override { out += "|"; }
  std::string out;
};

struct LineCase {
  const char* name;
  std::string line;
  std::string events;
};

// A code is the at sign and the next three characters, whatever they are, so four at signs make
// one 0/0 code. If the line ends inside a code, the missing digits count as 0 and the line end is
// used up, which is why those rows have no closing bar. Text with a nul needs an explicit length,
// or the string would stop there.
const LineCase kLineCases[] = {
    {"code then text", "@X1FHello", "{15/1}Hello|"},
    {"code in the middle", "Hi @X0Ethere", "Hi {14/0}there|"},
    {"lower-case digits", "@x1fA", "{0/1}A|"},
    {"ctrl-e dropped",
     "A\x05"
     "B\x05",
     "AB|"},
    {"blinking background digit", "@X8CZ", "{28/8}Z|"},
    {"at sign is never text", "a@@@@b", "a{0/0}b|"},
    {"code at the very end", "Text@X07", "Text{7/0}|"},
    {"lone at sign at the end", "AB@", "AB{0/0}"},
    {"at sign and one character", "AB@X", "AB{0/0}"},
    {"background digit only", "AB@X1", "AB{0/1}"},
    {"nul bytes are text", std::string("A\0B", 3), std::string("A\0B|", 4)},
};

TEST(ColourCode, LinesGiveCharactersCodesAndLineEnds) {
  for (const auto& c : kLineCases) {
    Recorder whole;
    ColourCodeParser parser;
    parser.Feed(c.line, whole);
    parser.EndLine(whole);
    EXPECT_EQ(whole.out, c.events) << c.name;
    // Even a code cut short must be closed by EndLine, or it would swallow the next line's first
    // characters.
    EXPECT_FALSE(parser.InCode()) << c.name;

    // Split at every byte: a code divided between feeds gives the same events.
    Recorder split;
    ColourCodeParser byByte;
    for (char ch : c.line) byByte.Feed(std::string_view(&ch, 1), split);
    byByte.EndLine(split);
    EXPECT_EQ(split.out, c.events) << c.name << " (1-byte feeds)";
  }
}

TEST(ColourCode, ACodeCutShortDoesNotReachIntoTheNextLine) {
  Recorder rec;
  ColourCodeParser parser;
  parser.Feed("AB@X", rec);
  parser.EndLine(rec);
  // These would be the missing digits of the open code; after EndLine they are plain text.
  parser.Feed("1F", rec);
  parser.EndLine(rec);
  EXPECT_EQ(rec.out, "AB{0/0}1F|");
}

}  // namespace
}  // namespace quorven::common
