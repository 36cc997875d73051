// The streaming code page 437 / UTF-8 translators: every byte against the C library's
// own code page 437 table, the controls that stay controls, ESC sequences, sequences
// split across feeds, and malformed UTF-8 from a caller. The translators work sixteen
// bytes at a time; beside a plain byte-at-a-time translation of the same rules, every
// byte value and sequence is tried at every place of a block and across block edges.
#include "host/line/charset_stream.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "host/cp437.h"

namespace quorven::host {
namespace {

// The C library's conversion, an independent reference for the printable bytes.
std::string Iconv(const char* to, const char* from, std::string in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "(no iconv " + std::string(from) + ")";
  std::string out(in.size() * 4 + 4, '\0');
  char* inPtr = in.data();
  std::size_t inLeft = in.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return "(iconv failed)";
  out.resize(out.size() - outLeft);
  return out;
}

std::string Encode(std::string_view bytes) {
  Cp437ToUtf8Stream s;
  return std::string(s.Translate(bytes));
}

std::string Decode(std::string_view bytes) {
  Utf8ToCp437Stream s;
  return std::string(s.Translate(bytes));
}

// To UTF-8 one byte at a time. Outside a sequence a byte is text: a control a terminal
// acts on passes, any other byte becomes its character. Inside one (ESC, intermediates
// 0x20-0x2F, a final 0x30-0x7E; ESC [, parameters and intermediates 0x20-0x3F, a final
// 0x40-0x7E) every byte below 128 passes; ESC starts a new one and a byte of 128 or
// more ends it and is text.
std::string SlowEncode(std::string_view in) {
  enum { kText, kEscape, kCsi } state = kText;
  std::string out;
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    if (state == kText || b >= 0x80) {
      const bool passes = b == 0 || (b >= 7 && b <= 13) || b == 0x1B;
      out += passes ? std::string(1, c) : Cp437ToUtf8(b);
      state = b == 0x1B ? kEscape : kText;
    } else {
      out += c;
      if (b == 0x1B) {
        state = kEscape;
      } else if (b < 0x20) {
        // stays in the sequence
      } else if (state == kEscape) {
        state = b == '[' ? kCsi : b <= 0x2F ? kEscape : kText;
      } else if (b >= 0x40) {
        state = kText;
      }
    }
  }
  return out;
}

// From UTF-8 one byte at a time: a character whose sequence is whole and shortest and
// has a code page 437 form in 128-255 becomes that byte; ASCII passes; the rest goes.
std::string SlowDecode(std::string_view in) {
  std::string out;
  std::uint32_t code = 0;
  std::uint32_t least = 0;
  int need = 0;
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    if (need > 0 && b >= 0x80 && b <= 0xBF) {
      code = code << 6 | (b & 0x3Fu);
      if (--need == 0 && code >= least) {
        for (int byte = 0x80; byte < 0x100; ++byte) {
          if (Cp437ToUnicode(static_cast<std::uint8_t>(byte)) == code)
            out += static_cast<char>(byte);
        }
      }
      continue;
    }
    need = 0;
    const int length = b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
    if (length == 1) out += c;
    if (length > 1) {
      need = length - 1;
      code = b & (0x7Fu >> length);
      least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    }
  }
  return out;
}

// Feeds `in` to a fresh stream in pieces of the given sizes (the last takes the rest).
template <typename Stream>
std::string InPieces(std::string_view in, const std::vector<std::size_t>& cuts) {
  Stream stream;
  std::string out;
  std::size_t at = 0;
  for (const std::size_t cut : cuts) {
    const std::size_t to = std::min(in.size(), std::max(at, cut));
    out += stream.Translate(in.substr(at, to - at));
    at = to;
  }
  out += stream.Translate(in.substr(at));
  return out;
}

// Whole, and cut in two at every point, the stream agrees with the reference.
template <typename Stream>
void ExpectAsReference(const std::string& in, const std::string& expected, const char* what) {
  ASSERT_EQ(InPieces<Stream>(in, {}), expected) << what;
  for (std::size_t cut = 0; cut <= in.size(); ++cut) {
    ASSERT_EQ(InPieces<Stream>(in, {cut}), expected) << what << ", cut at " << cut;
  }
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (const char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned char>(c));
    out += buf;
  }
  return out;
}

TEST(Cp437ToUtf8Stream, PrintableBytesAreTheirUnicodeCharactersBothWays) {
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x7F) continue;
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = Iconv("UTF-8", "CP437", byte);
    EXPECT_EQ(Encode(byte), utf8) << "byte " << b;
    EXPECT_EQ(Decode(utf8), byte) << "byte " << b;
  }
}

TEST(Cp437ToUtf8Stream, ControlsATerminalActsOnPassTheOthersShowThePcGlyph) {
  struct Case {
    int byte;
    const char* utf8;
  } cases[] = {
      {0x00, "\x00"}, {0x01, "☺"},  {0x02, "☻"},  {0x03, "♥"},  {0x06, "♠"},  {0x07, "\a"},
      {0x08, "\b"},   {0x09, "\t"}, {0x0A, "\n"}, {0x0B, "\v"}, {0x0C, "\f"}, {0x0D, "\r"},
      {0x0E, "♫"},    {0x0F, "☼"},  {0x10, "►"},  {0x18, "↑"},  {0x1A, "→"},  {0x1B, "\x1b"},
      {0x1C, "∟"},    {0x1F, "▼"},  {0x7F, "⌂"},
  };
  for (const auto& c : cases) {
    const std::string expected = c.byte == 0 ? std::string(1, '\0') : std::string(c.utf8);
    EXPECT_EQ(Encode(std::string(1, static_cast<char>(c.byte))), expected) << "byte " << c.byte;
  }
}

TEST(Cp437ToUtf8Stream, EscSequencesPassUntouched) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"colour then a box line", "\x1b[1;33m\xC4\xC4", "\x1b[1;33m──"},
      {"cursor position query", "\x1b[6n", "\x1b[6n"},
      {"control inside a sequence stays a control", std::string("\x1b[1\x01m\x01"), "\x1b[1\x01m☺"},
      {"two-byte escape",
       "\x1b"
       "7\x01\x1b"
       "8",
       "\x1b"
       "7☺\x1b"
       "8"},
      {"intermediate byte", "\x1b(B\xDB", "\x1b(B█"},
      {"high byte ends a broken sequence and is text", "\x1b[1\xB0", "\x1b[1░"},
      {"ESC inside a sequence starts a new one", "\x1b[1\x1b[2J\x03", "\x1b[1\x1b[2J♥"},
      // Long runs of plain text are taken many bytes at a time: a sequence begun at the
      // end of one, or ended inside one, still decides what a control after it is.
      {"sequence begun at the end of a long run of text",
       std::string(62, 'a') + "\x1b[1\x01m\x01" + std::string(20, 'b'),
       std::string(62, 'a') + "\x1b[1\x01m☺" + std::string(20, 'b')},
      {"sequence ended inside a long run of text",
       std::string(30, 'a') + "\x1b[0m" + std::string(40, 'b') + "\x01",
       std::string(30, 'a') + "\x1b[0m" + std::string(40, 'b') + "☺"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.in), c.out) << c.name;
}

TEST(Cp437ToUtf8Stream, SplitAnywhereTranslatesAsWhole) {
  std::string in = "\x1b[0;1;44m\xC9\xCD\xBB\x01\x1b[2";
  in += "J\xB3 Menu \xB3\x1b[K\r\n\xC8\xCD\xBC\x1b(0\xFE";
  const std::string whole = Encode(in);
  for (std::size_t cut = 0; cut <= in.size(); ++cut) {
    Cp437ToUtf8Stream s;
    std::string out(s.Translate(std::string_view(in).substr(0, cut)));
    out += s.Translate(std::string_view(in).substr(cut));
    EXPECT_EQ(out, whole) << "cut at " << cut;
  }
}

TEST(Utf8ToCp437Stream, SplitSequencesAreCompletedByTheNextFeed) {
  std::string in = "A";
  for (int b = 0x80; b < 0x100; ++b)
    in += Iconv("UTF-8", "CP437", std::string(1, static_cast<char>(b)));
  in += "\r";
  const std::string whole = Decode(in);
  ASSERT_EQ(whole.size(), 130u);
  for (std::size_t cut = 0; cut <= in.size(); ++cut) {
    for (std::size_t cut2 = cut; cut2 <= std::min(in.size(), cut + 4); ++cut2) {
      Utf8ToCp437Stream s;
      std::string out(s.Translate(std::string_view(in).substr(0, cut)));
      out += s.Translate(std::string_view(in).substr(cut, cut2 - cut));
      out += s.Translate(std::string_view(in).substr(cut2));
      EXPECT_EQ(out, whole) << "cuts at " << cut << " and " << cut2;
    }
  }
}

TEST(Utf8ToCp437Stream, MalformedInputAndCharactersWithoutAFormAreDropped) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"ASCII and controls pass", "ab\r\x1b[A\x7f", "ab\r\x1b[A\x7f"},
      {"box and accents", "─é█", "\xC4\x82\xDB"},
      {"no form: euro sign", "1€2", "12"},
      {"no form: four-byte character", "x\xF0\x9F\x98\x80y", "xy"},
      {"control-code glyph is not a control key", "a☺♥b", "ab"},
      {"overlong slash", "\xC0\xAF/", "/"},
      {"overlong three-byte", "\xE0\x80\xAF!", "!"},
      {"overlong form of a character with a form", "\xE0\x83\x87!", "!"},
      {"overlong four-byte", "\xF0\x80\x80\xAF!", "!"},
      {"overlong NUL", std::string("\xC0\x80z"), "z"},
      {"surrogate", "\xED\xA0\x80q", "q"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80q", "q"},
      {"stray continuation bytes", "\x80\xBFq", "q"},
      {"bytes that never start a character", "\xF5\xFF\xFEq", "q"},
      {"sequence cut short by ASCII", "\xE2\x94q", "q"},
      {"sequence cut short by a new one", "\xE2\xC3\xA9", "\x82"},
      {"C1 control", "\xC2\x9Bq", "q"},
      {"no-break space", "\xC2\xA0", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.name;
}

// Text around each piece so that it lands at every place of the first `places` bytes
// (two blocks and more) and across the edge to the next block.
std::vector<std::string> AtEveryPlace(std::string_view piece,
                                      const std::vector<std::string_view>& fillers,
                                      std::size_t places) {
  std::vector<std::string> out;
  for (const std::string_view filler : fillers) {
    for (std::size_t before = 0; before < places; ++before) {
      std::string s;
      while (s.size() < before) s += filler;
      s.resize(before);
      s += piece;
      for (std::size_t i = 0; i < places + 8; ++i) s += filler[i % filler.size()];
      out.push_back(s);
    }
  }
  return out;
}

// Plain text, and box characters with 0xFF hard blanks.
const std::vector<std::string_view> kCp437Fillers = {"Menu text ", "\xC4\xFF\xDB"};
// The same as UTF-8, and a run of two-byte characters.
const std::vector<std::string_view> kUtf8Fillers = {"Menu text ", "\u2500\u00A0\u2588",
                                                    "\u00A0\u00E9"};

TEST(Cp437ToUtf8Stream, EveryByteInTextAndInSequencesAtEveryPlaceOfABlock) {
  // Each byte value alone, after ESC, inside a CSI's parameters, as a CSI's final byte,
  // after an intermediate, and in a sequence that a high byte breaks off.
  const std::vector<std::string> contexts = {
      "", "\x1b", "\x1b[1;3", "\x1b[", "\x1b(", "\x1b[1;33m\x1b[", "\x1b[2\xB0\x1b"};
  for (int b = 0; b < 256; ++b) {
    for (const std::string& context : contexts) {
      const std::string piece = context + static_cast<char>(b) + "\x01\x7f" + "7m\x02";
      for (const std::string& in : AtEveryPlace(piece, kCp437Fillers, 34)) {
        ASSERT_EQ(Encode(in), SlowEncode(in)) << "byte " << b << " in " << Hex(in);
      }
    }
  }
}

TEST(Cp437ToUtf8Stream, RunsOfOneByteInTextAndInSequences) {
  // Hard blanks and frame lines come as runs, which are copied a block at a time.
  for (int b = 0; b < 256; ++b) {
    for (const std::string context : {"", "\x1b[1;"}) {
      const std::string piece = context + std::string(40, static_cast<char>(b)) + "\x01";
      for (const std::string& in : AtEveryPlace(piece, kCp437Fillers, 18)) {
        ASSERT_EQ(Encode(in), SlowEncode(in)) << "byte " << b << " in " << Hex(in);
      }
    }
  }
}

TEST(Cp437ToUtf8Stream, MixedBytesAgreeWithTheByteAtATimeRulesFedInAnyPieces) {
  // Bytes drawn mostly from those that matter to the rules: ESC, '[', parameters,
  // finals, the glyph controls, the passing controls and high bytes.
  static const char kPool[] =
      "\x1b\x1b\x1b[[;0123m mHJ(B\x01\x02\x1f\x7f\r\n\x07\x00\xb0\xc4\xdb\xff\x80";
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string in;
    const std::size_t size = random() % 200;
    for (std::size_t i = 0; i < size; ++i) {
      in += random() % 4 == 0 ? static_cast<char>(random() % 256)
                              : kPool[random() % (sizeof kPool - 1)];
    }
    ExpectAsReference<Cp437ToUtf8Stream>(in, SlowEncode(in), Hex(in).c_str());
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < in.size(); at += 1 + random() % 20) cuts.push_back(at);
    ASSERT_EQ(InPieces<Cp437ToUtf8Stream>(in, cuts), SlowEncode(in)) << Hex(in);
  }
}

TEST(Cp437ToUtf8Stream, ALongSequenceKeepsItsStateAcrossBlocksAndFeeds) {
  // Parameters for many blocks, with glyph controls inside, then text with them.
  std::string in = "ab\x1b[";
  for (int i = 0; i < 100; ++i) in += i % 7 == 0 ? '\x01' : static_cast<char>('0' + i % 10);
  in += "m\x01\x02 text \xDB\x1b(";
  for (int i = 0; i < 40; ++i) in += '\x05';
  in += "B\x05";
  ExpectAsReference<Cp437ToUtf8Stream>(in, SlowEncode(in), "long sequence");
}

TEST(Utf8ToCp437Stream, EverySequenceKindAtEveryPlaceOfABlock) {
  std::vector<std::string> pieces = {"\xC4\x80", "\xC2\xA0", "\xC3\xA9", "\xDF\xBF"};
  for (int b = 0x80; b < 0x100; ++b) {
    pieces.push_back(Cp437ToUtf8(static_cast<std::uint8_t>(b)));
  }
  const std::vector<std::string> broken = {
      "\xE2\x94", "\xE2", "\xC3", "\xF0\x9F\x98\x80", "\xF0\x9F\x98", "\xE0\x80\xAF",
      "\xE0\x9F\xBF", "\xE0\xA0\x80", "\xC0\xAF", "\xC1\xBF", "\xED\xA0\x80", "\xEF\xBF\xBF",
      "\xF4\x90\x80\x80", "\x80", "\xBF\xBF", "\xF5\x80", "\xFF", "\xFE", "\xE2\x82\xAC",
      "\xC2\x9B", "\xE2\x94\x80\x80", "\xC3\xC3\xA9", "\xE2\xE2\x94\x80",
      // overlong forms of characters that have a code page 437 byte: Ç, the no-break space
      "\xE0\x83\x87", "\xE0\x82\xA0", "\xF0\x82\x94\x80"};
  pieces.insert(pieces.end(), broken.begin(), broken.end());
  for (const std::string& piece : pieces) {
    for (const std::string& ascii : {std::string("x"), std::string("\x1b[1;33m")}) {
      for (const std::string& in :
           AtEveryPlace(Cp437ToUtf8(piece) + piece + ascii + piece, kUtf8Fillers, 66)) {
        ASSERT_EQ(Decode(in), SlowDecode(in)) << Hex(in);
      }
    }
  }
}

TEST(Utf8ToCp437Stream, MixedBytesAgreeWithTheByteAtATimeRulesFedInAnyPieces) {
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    std::string in;
    const std::size_t size = random() % 200;
    while (in.size() < size) {
      switch (random() % 4) {
        case 0:
          in += static_cast<char>(random() % 256);
          break;
        case 1:
          in += static_cast<char>(0x20 + random() % 0x60);
          break;
        default:  // a whole character, at times cut short
          std::string c = Cp437ToUtf8(static_cast<std::uint8_t>(random() % 256));
          if (random() % 8 == 0) c.pop_back();
          in += c;
      }
    }
    ExpectAsReference<Utf8ToCp437Stream>(in, SlowDecode(in), Hex(in).c_str());
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < in.size(); at += 1 + random() % 20) cuts.push_back(at);
    ASSERT_EQ(InPieces<Utf8ToCp437Stream>(in, cuts), SlowDecode(in)) << Hex(in);
  }
}

TEST(Utf8ToCp437Stream, AFloodOfBadBytesLeavesNothingBehind) {
  Utf8ToCp437Stream s;
  std::string flood;
  for (int i = 0; i < 16 * 1024; ++i) flood += static_cast<char>(i % 2 == 0 ? 0xE2 : 0xC0);
  for (int round = 0; round < 64; ++round) EXPECT_TRUE(s.Translate(flood).empty());
  // What comes after the flood is read as it is.
  EXPECT_EQ(s.Translate("ok"), "ok");
}

}  // namespace
}  // namespace quorven::host
