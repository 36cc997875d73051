/*
 * Feeds byte strings to the ANSI parser and compares the commands it reports, written out as one
 * line of text, with what is expected. A recording sink makes that line independent of how the
 * input was cut, so the same expectation serves for a whole feed, single bytes and random pieces.
 * A table fixes the individual rules, and generated inputs then cover sequence lengths, byte
 * values and parameter lists around the parser's limits. For random parameters a slow, plain
 * reader of the same rules supplies the expected text. The parser keeps state between feeds, so
 * each case starts with a fresh parser and recorder.
 */
#include "common/ansi/ansi_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quorven::common {
namespace {

// Records commands as text; consecutive prints merge, so the record does not depend
// on how the bytes were split into feeds.
class Recorder : public AnsiSink {
 public:
  // Opens a quote at the start of a run of text and leaves it open, so that a following Print can
  // carry on the same run. That is why an expectation ending in text, such as "'Hello", has no
  // closing quote.
  void Print(std::string_view text) override {
    if (!printing_) out += "'";
    out += text;
    printing_ = true;
  }
  void CarriageReturn() override { Add("CR"); }
  void LineFeed() override { Add("LF"); }
  void CursorUp(int n) override { Add("A" + std::to_string(n)); }
  void CursorDown(int n) override { Add("B" + std::to_string(n)); }
  void CursorForward(int n) override { Add("C" + std::to_string(n)); }
  void CursorBack(int n) override { Add("D" + std::to_string(n)); }
  void CursorPosition(int row, int col) override {
    Add("H" + std::to_string(row) + "," + std::to_string(col));
  }
  void SavePosition() override { Add("s"); }
  void RestorePosition() override { Add("u"); }
  void EraseScreen() override { Add("J"); }
  void EraseLine() override { Add("K"); }
  // Lists the parameters as the sink receives them; a sequence without any is expected to arrive
  // as a single 0, "m0".
  void SelectRendition(std::span<const int> params) override {
    std::string text = "m";
    for (size_t i = 0; i < params.size(); ++i) text += (i ? "," : "") + std::to_string(params[i]);
    Add(text);
  }
  void MusicDropped() override { Add("music"); }

  std::string out;

 private:
  // Closes a run of text before adding the event, and ends each event with a space. "a", CR, LF,
  // "b" is thus recorded as "'a' CR LF 'b".
  void Add(const std::string& event) {
    if (printing_) out += "' ";
    printing_ = false;
    out += event + " ";
  }
  bool printing_ = false;
};

struct Case {
  const char* name;
  std::string bytes;
  std::string events;
};

// "[" and sixty digits: the longest sequence that is still collected.
const std::string kSixty(60, '1');

// A cursor count that is missing, zero or negative is taken as 1, while positions are passed on as
// read: an empty field is 0 and an absent column is 1. The character right after ESC is not part
// of the parameters, whatever it is. Letters that are no command are collected, so "ESC [?7hHello"
// runs on to the "H" and leaves "ello" as text. A blank or control byte breaks the sequence off:
// what was collected is shown without the ESC, and the breaking byte is dropped.
const Case kCases[] = {
    {"plain text", "Hello", "'Hello"},
    {"cr and lf", "a\r\nb", "'a' CR LF 'b"},
    {"cursor up", "\x1b[5A", "A5 "},
    {"cursor down empty count", "\x1b[B", "B1 "},
    {"cursor forward zero count", "\x1b[0C", "C1 "},
    {"cursor back huge count", "\x1b[99999999999999999999D", "D100000 "},
    {"negative count", "\x1b[-4A", "A1 "},
    {"position", "\x1b[10;20H", "H10,20 "},
    {"position f", "\x1b[3;4f", "H3,4 "},
    {"position without column", "\x1b[7H", "H7,1 "},
    {"position empty", "\x1b[H", "H0,1 "},
    {"position empty column", "\x1b[5;H", "H5,0 "},
    {"position out of range", "\x1b[30;99H", "H30,99 "},
    {"save and restore", "\x1b[sX\x1b[u", "s 'X' u "},
    {"erase screen any parameter", "\x1b[2J\x1b[J\x1b[0J", "J J J "},
    {"erase line", "\x1b[K", "K "},
    {"rendition", "\x1b[1;33;44mHi", "m1,33,44 'Hi"},
    {"rendition empty", "\x1b[m", "m0 "},
    {"rendition empty fields", "\x1b[;5;m", "m0,5,0 "},
    {"rendition odd text", "\x1b[1x;33m", "m1,33 "},
    {"signed fields", "\x1b[+3;-2;5m", "m3,-2,5 "},
    {"sign after digits ends the field", "\x1b[5-3;2H", "H5,2 "},
    {"second sign reads as nothing", "\x1b[--5;+-2H", "H0,0 "},
    {"text before digits reads as nothing", "\x1b[x5;7H", "H0,7 "},
    {"first character is never a parameter",
     "\x1b"
     "5;7H",
     "H0,7 "},
    {"leading zeros", "\x1b[007;0012H", "H7,12 "},
    {"fields at and past the limit", "\x1b[100000;100001;99999999999m", "m100000,100000,100000 "},
    {"many fields", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;;14m", "m1,2,3,4,5,6,7,8,9,10,11,12,0,14 "},
    {"every field empty", "\x1b[;;;m", "m0,0,0,0 "},
    {"private mode then text", "\x1b[?7hHello", "H0,1 'ello"},
    {"lone esc bracket and cr", "\x1b[\rX", "'[X"},
    {"blank breaks off", "\x1b[1 m", "'[1m"},
    {"control breaks off", "\x1b[12\x07Z", "'[12Z"},
    {"esc breaks off", "\x1b[3\x1b[4A", "'[3[4A"},
    {"esc alone then letter",
     "\x1b"
     "A",
     "A1 "},
    {"unknown letter is collected", "\x1b[5Zab cd", "'[5Zabcd"},
    {"M elsewhere shows the text",
     "\x1b[2M"
     "X",
     "'[2X"},
    {"M right after esc",
     "\x1b"
     "MX",
     "'X"},
    {"music", "\x1b[MFT120O3C8D8E8\x0eZ", "music 'Z"},
    {"music keeps controls",
     "\x1b[MA \r\n\x1b[2J\x0e"
     "B",
     "music 'B"},
    {"high bytes collected", "\x1b[\xdb\xb0 Q", "'[\xdb\xb0Q"},
    {"letter at the longest sequence", "\x1b[" + kSixty + "A", "A100000 "},
    {"rendition at the longest sequence", "\x1b[" + std::string(59, '1') + "m", "m100000 "},
    {"over sixty characters", "\x1b[" + kSixty + "9x", "'[" + kSixty + "x"},
    {"letter after break off is text", "\x1b[" + kSixty + "9A", "'[" + kSixty + "A"},
};

// Uses a new parser for each call, so no half sequence carries over from one input to the next.
std::string FeedWhole(const std::string& bytes) {
  Recorder rec;
  AnsiParser parser;
  parser.Feed(bytes, rec);
  return rec.out;
}

TEST(AnsiParser, CommandsFromWholeFeeds) {
  for (const auto& c : kCases) EXPECT_EQ(FeedWhole(c.bytes), c.events) << c.name;
}

TEST(AnsiParser, OneByteAndRandomPiecesGiveTheSameCommands) {
  std::mt19937 random(1234);
  for (const auto& c : kCases) {
    Recorder byByte;
    AnsiParser p1;
    // The view points at the loop variable, which is gone after this step, so the parser has to
    // copy whatever it needs later.
    for (char ch : c.bytes) p1.Feed(std::string_view(&ch, 1), byByte);
    EXPECT_EQ(byByte.out, c.events) << c.name;

    for (int round = 0; round < 5; ++round) {
      Recorder pieces;
      AnsiParser p2;
      size_t i = 0;
      while (i < c.bytes.size()) {
        // Pieces are 1 to 7 bytes long; substr shortens the last one, and i may then step past the
        // end, which stops the loop.
        const size_t n = std::uniform_int_distribution<size_t>(1, 7)(random);
        p2.Feed(std::string_view(c.bytes).substr(i, n), pieces);
        i += n;
      }
      EXPECT_EQ(pieces.out, c.events) << c.name << " round " << round;
    }
  }
}

// Every length of sequence up to past the bound, its end at every place within the
// blocks the parser looks at together, whole and one byte at a time.
TEST(AnsiParser, SequencesOfEveryLengthEndAtTheirLetterOrTheBound) {
  for (size_t digits = 0; digits <= AnsiParser::kMaxSequence + 10; ++digits) {
    // The "x" in front and the "y" behind show that text on both sides of the sequence survives.
    const std::string bytes = "x\x1b[" + std::string(digits, '7') + "Ay";
    std::string expected;
    if (digits <= AnsiParser::kMaxSequence) {
      const std::string count =
          digits == 0 ? "1" : (digits < 6 ? std::string(digits, '7') : "100000");
      expected = "'x' A" + count + " 'y";
    } else {
      // Collected up to the bound, then shown; the byte after it is dropped.
      expected = "'x[" + std::string(AnsiParser::kMaxSequence, '7') +
                 std::string(digits - AnsiParser::kMaxSequence - 1, '7') + "Ay";
    }
    EXPECT_EQ(FeedWhole(bytes), expected) << digits << " digits";
    Recorder byByte;
    AnsiParser parser;
    for (char ch : bytes) parser.Feed(std::string_view(&ch, 1), byByte);
    EXPECT_EQ(byByte.out, expected) << digits << " digits, byte by byte";
  }
}

TEST(AnsiParser, RunawayMusicIsAbandonedAtItsBound) {
  // One byte short of the bound, so the parser must still be inside the music and have reported
  // nothing.
  std::string bytes = "\x1b[M" + std::string(AnsiParser::kMaxMusic - 1, 'C');
  Recorder rec;
  AnsiParser parser;
  parser.Feed(bytes, rec);
  EXPECT_TRUE(parser.InMusic());
  EXPECT_EQ(rec.out, "");
  // The "C" is the byte that reaches the bound: the music is given up and reported as dropped, and
  // "Done" is ordinary text again.
  parser.Feed("CDone", rec);
  EXPECT_FALSE(parser.InMusic());
  EXPECT_EQ(rec.out, "music 'Done");
}

// No letter ends the 500 digits, so only the bound can. Afterwards the parser must be out of the
// sequence and must not have stored the whole run.
TEST(AnsiParser, SequenceStaysBounded) {
  Recorder rec;
  AnsiParser parser;
  parser.Feed("\x1b[" + std::string(500, '7'), rec);
  EXPECT_LE(parser.Sequence().size(), AnsiParser::kMaxSequence + 1);
  EXPECT_FALSE(parser.InSequence());
}

TEST(AnsiParser, ManyRenditionParametersAllArrive) {
  std::string bytes = "\x1b[";
  std::string expected = "m";
  for (int i = 0; i < 20; ++i) {
    // Yields 30 to 37 and then starts again at 30, twenty values in all, so a parser that kept
    // only a fixed few would lose the later ones.
    bytes += (i ? ";" : "") + std::to_string(30 + i % 8);
    expected += (i ? "," : "") + std::to_string(30 + i % 8);
  }
  EXPECT_EQ(FeedWhole(bytes + "m"), expected + " ");
}

// The parameter rules read plainly, one field at a time: its leading number after an
// optional sign (0 when there is none), at most 100000 either way, the rest of the
// field ignored.
std::string RenditionAsRead(const std::string& args) {
  // Deliberately works on the complete string, field by field, sharing nothing with the parser it
  // checks. Empty args still make one field, which gives "m0".
  std::string text = "m";
  size_t at = 0;
  for (bool first = true;; first = false) {
    // When no ";" is left, find returns npos and min turns it into the end of the string, which
    // marks the last field.
    const size_t semicolon = std::min(args.find(';', at), args.size());
    const std::string field = args.substr(at, semicolon - at);
    size_t i = 0;
    const bool negative = !field.empty() && field[0] == '-';
    if (!field.empty() && (field[0] == '-' || field[0] == '+')) ++i;
    long long value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
      // Limiting after each digit keeps the value small however long the number is: 100000
      // followed by a 9 gives 1000009 and is cut back to 100000. The sign is applied afterwards,
      // so the limit holds for negative numbers too.
      value = std::min(value * 10 + (field[i] - '0'), 100000LL);
    }
    text += (first ? "" : ",") + std::to_string(negative ? -value : value);
    if (semicolon == args.size()) break;
    // After a final ";" this is the end of the string, where substr is still valid and gives an
    // empty field: "5;" reads as 5,0.
    at = semicolon + 1;
  }
  return text + " ";
}

// Random parameters of digits, ";", signs and other collected bytes, up to the longest
// sequence, read whole and byte by byte as the plain reading reads them.
TEST(AnsiParser, RandomParametersReadAsTheRulesSay) {
  // ";" and "9" are repeated to make separators and large numbers more frequent. The alphabet has
  // no command letter, blank or control byte, so only the "m" added later ends the sequence.
  static constexpr std::string_view kAlphabet = "0123456789;;;;9999-+x?=";
  std::mt19937 random(2024);
  for (int round = 0; round < 3000; ++round) {
    // Stops one short of the bound, so the sequence is not broken off before its "m".
    const size_t length =
        std::uniform_int_distribution<size_t>(0, AnsiParser::kMaxSequence - 1)(random);
    std::string args;
    for (size_t i = 0; i < length; ++i) {
      args += kAlphabet[std::uniform_int_distribution<size_t>(0, kAlphabet.size() - 1)(random)];
    }
    const std::string bytes = "\x1b[" + args + "m";
    EXPECT_EQ(FeedWhole(bytes), RenditionAsRead(args)) << args;
    Recorder byByte;
    AnsiParser parser;
    for (char ch : bytes) parser.Feed(std::string_view(&ch, 1), byByte);
    EXPECT_EQ(byByte.out, RenditionAsRead(args)) << args << ", byte by byte";
  }
}

// Long numbers are passed over eight digits at a time: every byte value, at every
// place among them, still ends the sequence or breaks the number as it does alone.
TEST(AnsiParser, EveryByteAmongTheDigitsOfALongNumber) {
  // Twelve successive lengths move the odd byte through all the offsets within a block of eight.
  // Even the shortest number is already past the limit, and the longest sequence, 20 + 1 + 8
  // digits and bytes, stays under the bound.
  for (int before = 9; before <= 20; ++before) {
    for (int b = 0; b < 256; ++b) {
      const std::string args = std::string(before, '7') + static_cast<char>(b) + "88888888";
      const std::string bytes = "\x1b[" + args + "mZ";
      Recorder byByte;
      AnsiParser parser;
      for (char ch : bytes) parser.Feed(std::string_view(&ch, 1), byByte);
      // The byte-by-byte result is the reference here, since for command letters, blanks and
      // control bytes the sequence ends early and the plain reader does not apply.
      EXPECT_EQ(FeedWhole(bytes), byByte.out) << before << " digits, then byte " << b;
      // b is compared as an int, so the bytes from 128 up count as greater than a blank even where
      // char is signed. Letters that act as commands are left out because they would end the
      // sequence before its "m".
      const bool onlyCollected =
          b > ' ' &&
          std::string_view("ABCDHfsuJKmM").find(static_cast<char>(b)) == std::string_view::npos;
      if (onlyCollected) {
        EXPECT_EQ(byByte.out, RenditionAsRead(args) + "'Z") << before << " digits, then " << b;
      }
    }
  }
}

// Parameters fed a byte at a time are read as they arrive; a sequence begun or
// continued in a longer piece must not take over what an earlier one left of them.
TEST(AnsiParser, ParametersReadByteByByteBesidePiecesOfOtherSizes) {
  // In the first split, "1;2" arrives in single bytes and the next sequence begins inside a longer
  // piece; values left over from the first would spoil "H3,4". In the second, 51 and 27 are each
  // spread over two pieces, with "1;2" holding the end of one and the start of the other.
  const struct {
    std::vector<std::string> pieces;
    std::string events;
  } kSplits[] = {
      {{"\x1b", "[", "1", ";", "2", "H", "x\x1b[3", ";", "4", "H"}, "H1,2 'x' H3,4 "},
      {{"\x1b", "[", "5", "1;2", "7", "m"}, "m51,27 "},
      {{"\x1b", "[", "1", "?", "2", "m", "\x1b[", "8", "m"}, "m1 m8 "},
      {{"\x1b", "[", "9", "m", "\x1b[4", "0", ";", "1", "m"}, "m9 m40,1 "},
  };
  for (const auto& split : kSplits) {
    Recorder rec;
    AnsiParser parser;
    std::string whole;
    for (const std::string& piece : split.pieces) {
      parser.Feed(piece, rec);
      whole += piece;
    }
    EXPECT_EQ(rec.out, split.events) << whole;
    // The joined pieces must give the same events in one feed, which shows that the expectation
    // does not come from the way they were cut.
    EXPECT_EQ(FeedWhole(whole), split.events) << whole;
  }
}

// Without the reset the "A" would complete "ESC [12A" and be reported as a cursor move, "A12";
// after it, the letter is plain text.
TEST(AnsiParser, ResetForgetsAHalfSequence) {
  Recorder rec;
  AnsiParser parser;
  parser.Feed("\x1b[12", rec);
  EXPECT_TRUE(parser.InSequence());
  parser.Reset();
  parser.Feed("A", rec);
  EXPECT_EQ(rec.out, "'A");
}

}  // namespace
}  // namespace quorven::common
