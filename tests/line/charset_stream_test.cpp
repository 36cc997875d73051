// The streaming code page 437 / UTF-8 translators: every byte against the C library's
// own code page 437 table, the controls that stay controls, ESC sequences, sequences
// split across feeds, and malformed UTF-8 from a caller.
#include "host/line/charset_stream.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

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
