// The terminal key decoder: key sequences, text, mouse reports and timing, each case
// fed whole, split at every byte boundary and one byte at a time.
#include "host/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace quorven::host::terminal {
namespace {

using Events = std::vector<std::string>;

// Events are compared as short texts, so a failed case prints readable lists. A plain key becomes
// its decimal code, such as "ch 13" for Enter, and an extended key its scan code in two hex
// digits, with " alt" added when the flag is set. Two events are equal to these tests when the
// printed fields agree.
std::string Describe(const KeyEvent& k) {
  char buf[32];
  if (!k.extended()) {
    std::snprintf(buf, sizeof buf, "ch %d", k.ch);
  } else {
    std::snprintf(buf, sizeof buf, "scan %02X%s", k.scan, k.alt ? " alt" : "");
  }
  return buf;
}

// Takes an int so that codes above 127, such as 0xE9, can be written without a cast in each case.
// The expected event goes through Describe like a recorded one, so both sides share one format.
std::string Ch(int c) {
  return Describe(KeyEvent::Char(static_cast<std::uint8_t>(c)));
}
std::string Key(std::uint8_t s) {
  return Describe(KeyEvent::Extended(s));
}
std::string AltKey(std::uint8_t s) {
  return Describe(KeyEvent::Extended(s, true));
}
std::string Alt(char letter) {
  return Describe(KeyEvent::Alt(letter));
}
// The buttons are a bit mask: 1 is left, 2 is right and 4 is middle. Right held and then middle
// pressed therefore reads as 2 + 4 = 6, and releasing right leaves 4.
std::string Mouse(int buttons, int col, int row) {
  return "mouse " + std::to_string(buttons) + " at " + std::to_string(col) + "," +
         std::to_string(row);
}

// Relies on the scan codes of F1 to F10 following one another, so F(5) is kF1 + 4. The cases use n
// from 1 to 10.
std::uint8_t F(int n) {
  return static_cast<std::uint8_t>(scan::kF1 + n - 1);
}

// Keys and mouse reports go into one list, so their order relative to each other is checked as
// well. Each test declares the recorder before the decoder that reports to it, so the recorder is
// destroyed last.
class Recorder : public KeyDecoder::Sink {
 public:
  void OnKey(const KeyEvent& key) override { events.push_back(Describe(key)); }
  void OnMouse(const MouseState& m) override { events.push_back(Mouse(m.buttons, m.col, m.row)); }
  Events events;
};

struct Case {
  const char* name;
  std::string bytes;
  Events expected;
};

// Kept apart from the text that follows because a hex escape takes in all the hex digits after it:
// "\x1bc" would be one escape, not ESC and then "c". Being a std::string, it also lets the cases
// be joined with +.
const std::string E = "\x1b";

// Each expected list must hold for any way of cutting the bytes, because three tests share this
// table. In "[1;3A" the second number is the modifier: 3 means Alt, while 2 (Shift) and 5 (Ctrl)
// leave the key plain. X10 mouse bytes carry their value plus 32, so in "[M#*%" the "#" (35) is 3,
// a release, "*" (42) is column 10 and "%" (37) is row 5. In SGR reports adding 32 to the button
// marks a move, and a final "m" instead of "M" marks a release.
const std::vector<Case>& Cases() {
  // Built on the first call, while a test runs, so E has already been initialised. The case with a
  // NUL gives its length, 3, because a string made from the bare literal would stop at the NUL.
  static const std::vector<Case> cases = {
      {"plain text", "aZ1 ~", {Ch('a'), Ch('Z'), Ch('1'), Ch(' '), Ch('~')}},
      {"carriage return is Enter", "\r", {Ch(13)}},
      {"line feed is Enter", "\n", {Ch(13)}},
      {"CR LF is one Enter", "\r\n", {Ch(13)}},
      {"two CRs are two Enters", "\r\r", {Ch(13), Ch(13)}},
      {"two LFs are two Enters", "\n\n", {Ch(13), Ch(13)}},
      {"DEL is backspace", "\x7f", {Ch(8)}},
      {"BS is backspace", "\b", {Ch(8)}},
      {"tab and control letters", "\t\x01\x1a", {Ch(9), Ch(1), Ch(26)}},
      {"NUL is dropped", std::string("a\0b", 3), {Ch('a'), Ch('b')}},
      {"lone ESC after the timeout", E, {Ch(27)}},
      {"two ESCs", E + E, {Ch(27), Ch(27)}},
      {"ESC then CR", E + "\r", {Ch(27), Ch(13)}},
      {"Alt-x lower case", E + "x", {Alt('x')}},
      {"Alt-X upper case", E + "X", {Alt('x')}},
      {"Alt-C Alt-D Alt-H Alt-Q Alt-Z",
       E + "c" + E + "d" + E + "h" + E + "q" + E + "z",
       {Alt('c'), Alt('d'), Alt('h'), Alt('q'), Alt('z')}},
      {"Alt-O alone after the timeout", E + "O", {Alt('o')}},
      {"Alt-O then a space", E + "O ", {Alt('o'), Ch(' ')}},
      {"xterm F1-F4",
       E + "OP" + E + "OQ" + E + "OR" + E + "OS",
       {Key(F(1)), Key(F(2)), Key(F(3)), Key(F(4))}},
      {"VT220 F1-F4",
       E + "[11~" + E + "[12~" + E + "[13~" + E + "[14~",
       {Key(F(1)), Key(F(2)), Key(F(3)), Key(F(4))}},
      {"F5-F8",
       E + "[15~" + E + "[17~" + E + "[18~" + E + "[19~",
       {Key(F(5)), Key(F(6)), Key(F(7)), Key(F(8))}},
      {"F9 F10", E + "[20~" + E + "[21~", {Key(F(9)), Key(F(10))}},
      {"Linux console F1-F5",
       E + "[[A" + E + "[[B" + E + "[[C" + E + "[[D" + E + "[[E",
       {Key(F(1)), Key(F(2)), Key(F(3)), Key(F(4)), Key(F(5))}},
      {"arrows",
       E + "[A" + E + "[B" + E + "[C" + E + "[D",
       {Key(scan::kUp), Key(scan::kDown), Key(scan::kRight), Key(scan::kLeft)}},
      {"arrows in application mode",
       E + "OA" + E + "OB" + E + "OC" + E + "OD",
       {Key(scan::kUp), Key(scan::kDown), Key(scan::kRight), Key(scan::kLeft)}},
      {"Home and End, every form",
       E + "[H" + E + "[F" + E + "OH" + E + "OF" + E + "[1~" + E + "[4~" + E + "[7~" + E + "[8~",
       {Key(scan::kHome), Key(scan::kEnd), Key(scan::kHome), Key(scan::kEnd), Key(scan::kHome),
        Key(scan::kEnd), Key(scan::kHome), Key(scan::kEnd)}},
      {"Insert Delete PgUp PgDn",
       E + "[2~" + E + "[3~" + E + "[5~" + E + "[6~",
       {Key(scan::kInsert), Key(scan::kDelete), Key(scan::kPageUp), Key(scan::kPageDown)}},
      {"keypad Enter", E + "OM", {Ch(13)}},
      {"Alt with a cursor key", E + "[1;3A", {AltKey(scan::kUp)}},
      {"Alt with PgUp", E + "[5;3~", {AltKey(scan::kPageUp)}},
      {"Shift or Ctrl is not Alt", E + "[1;2P" + E + "[1;5B", {Key(F(1)), Key(scan::kDown)}},
      {"modifier inside SS3", E + "O3Q", {AltKey(F(2))}},
      {"text around keys", "a" + E + "[Ab", {Ch('a'), Key(scan::kUp), Ch('b')}},
      {"UTF-8 to code page 437",
       "\xc3\xa9\xe2\x96\x91\xe2\x95\x94",
       {Ch(0x82), Ch(0xB0), Ch(0xC9)}},
      {"UTF-8 without a code page 437 form", "\xe2\x82\xac", {Ch('?')}},
      {"Latin-1 byte passed as it is", "\xe9x", {Ch(0xE9), Ch('x')}},
      {"lead byte then ASCII", "\xc3(", {Ch(0xC3), Ch('(')}},
      {"overlong form passed as bytes", "\xc0\xaf", {Ch(0xC0), Ch(0xAF)}},
      {"surrogate passed as bytes", "\xed\xa0\x80", {Ch(0xED), Ch(0xA0), Ch(0x80)}},
      {"past U+10FFFF passed as bytes",
       "\xf4\x90\x80\x80",
       {Ch(0xF4), Ch(0x90), Ch(0x80), Ch(0x80)}},
      {"truncated UTF-8 after the timeout", "\xe2\x96", {Ch(0xE2), Ch(0x96)}},
      {"ESC then UTF-8", E + "\xc3\xa9", {Ch(27), Ch(0x82)}},
      {"private mode sequence dropped", E + "[?25hx", {Ch('x')}},
      {"unknown tilde key dropped", E + "[99~x", {Ch('x')}},
      {"cursor position report dropped", E + "[24;80Rx", {Ch('x')}},
      {"two-byte escape sequence dropped", E + "7x", {Ch('x')}},
      {"too many parameters dropped", E + "[1;2;3;4;5;6;7;8;9Ax", {Ch('x')}},
      {"intermediate byte sequence dropped", E + "[1 qx", {Ch('x')}},
      {"unfinished sequence dropped after the timeout", E + "[12", {}},
      {"control byte ends a sequence and counts", E + "[1\r", {Ch(13)}},
      {"ESC inside a sequence starts a new one", E + "[1" + E + "[B", {Key(scan::kDown)}},
      {"Linux form with a wrong letter dropped", E + "[[Zx", {Ch('x')}},
      {"SGR mouse press and release",
       E + "[<0;10;5M" + E + "[<0;11;6m",
       {Mouse(1, 10, 5), Mouse(0, 11, 6)}},
      {"SGR right and middle buttons",
       E + "[<2;1;1M" + E + "[<1;2;2M" + E + "[<2;2;2m",
       {Mouse(2, 1, 1), Mouse(6, 2, 2), Mouse(4, 2, 2)}},
      {"SGR drag keeps the button",
       E + "[<0;3;3M" + E + "[<32;4;3M",
       {Mouse(1, 3, 3), Mouse(1, 4, 3)}},
      {"SGR wheel moves no button", E + "[<64;7;8M", {Mouse(0, 7, 8)}},
      {"SGR position clamped to the screen",
       E + "[<0;200;100M" + E + "[<0;0;0m",
       {Mouse(1, 80, 25), Mouse(0, 1, 1)}},
      {"SGR report with two numbers dropped", E + "[<0;5Mx", {Ch('x')}},
      {"X10 mouse press and release", E + "[M !!" + E + "[M#*%", {Mouse(1, 1, 1), Mouse(0, 10, 5)}},
  };
  return cases;
}

// Must lie beyond the decoder's default timeout, counted from 0, since Decode relies on it to
// settle whatever is still pending.
constexpr std::int64_t kLater = 1'000'000;

// Feeds the pieces at time 0 (well within the timeout) and then lets every timeout pass.
Events Decode(const std::vector<std::string>& pieces) {
  Recorder r;
  KeyDecoder d(r);
  for (const std::string& p : pieces) d.Feed(p, 0);
  // Without this flush a lone ESC, Alt-O or a cut-off UTF-8 character would still be waiting for
  // more bytes, and its events would be missing from the list.
  d.Flush(kLater);
  return r.events;
}

TEST(KeyDecoder, CasesFedWhole) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(Decode({c.bytes}), c.expected) << c.name;
  }
}

TEST(KeyDecoder, CasesSplitAtEveryByte) {
  for (const Case& c : Cases()) {
    // Starts at 1 so that neither piece is empty; a case of a single byte has no split and is
    // passed over here.
    for (size_t i = 1; i < c.bytes.size(); ++i) {
      EXPECT_EQ(Decode({c.bytes.substr(0, i), c.bytes.substr(i)}), c.expected)
          << c.name << ", split at " << i;
    }
  }
}

TEST(KeyDecoder, CasesFedOneByteAtATime) {
  for (const Case& c : Cases()) {
    std::vector<std::string> bytes;
    // Builds a string of one copy of b, which keeps a NUL byte as a piece of length 1.
    for (char b : c.bytes) bytes.emplace_back(1, b);
    EXPECT_EQ(Decode(bytes), c.expected) << c.name;
  }
}

// The deadline is the time of the feed plus the timeout, 1000 + 80 = 1080. The timeout has passed
// once the clock equals the deadline, so a flush at 1079 yields nothing and one at 1080 yields
// Esc. With nothing pending there is no deadline.
TEST(KeyDecoder, LoneEscWaitsForItsTimeout) {
  Recorder r;
  KeyDecoder d(r, 80);
  d.Feed("\x1b", 1000);
  ASSERT_EQ(d.Deadline(), 1080);
  d.Flush(1079);
  EXPECT_TRUE(r.events.empty());
  d.Flush(1080);
  EXPECT_EQ(r.events, Events{Ch(27)});
  EXPECT_EQ(d.Deadline(), std::nullopt);
}

// 79 is the last moment at which the letter still joins the ESC; together with the next test it
// fixes the boundary from the side of Feed.
TEST(KeyDecoder, LetterWithinTheTimeoutIsAltLetter) {
  Recorder r;
  KeyDecoder d(r, 80);
  d.Feed("\x1b", 0);
  d.Feed("x", 79);
  EXPECT_EQ(r.events, Events{Alt('x')});
}

// No flush is called: Feed itself must settle the overdue ESC before it looks at the new byte, or
// the two would join into Alt-X.
TEST(KeyDecoder, LetterAfterTheTimeoutIsEscThenTheLetter) {
  Recorder r;
  KeyDecoder d(r, 80);
  d.Feed("\x1b", 0);
  d.Feed("x", 80);
  EXPECT_EQ(r.events, (Events{Ch(27), Ch('x')}));
}

// Unlike a lone ESC, which becomes a key when its time is up, an unfinished "[1" yields no event
// at all.
TEST(KeyDecoder, SequenceThatStopsArrivingIsDroppedAndInputGoesOn) {
  Recorder r;
  KeyDecoder d(r, 80);
  d.Feed("\x1b[1", 0);
  d.Feed("5~", 200);  // too late to finish the F5 sequence: plain text now
  EXPECT_EQ(r.events, (Events{Ch('5'), Ch('~')}));
}

// In one feed CR LF counts as a single Enter. The decoder may swallow a line feed only shortly
// after the carriage return; here 500 is well past the timeout of 80, so it is a key press of its
// own.
TEST(KeyDecoder, LineFeedLongAfterCarriageReturnIsItsOwnEnter) {
  Recorder r;
  KeyDecoder d(r, 80);
  d.Feed("\r", 0);
  d.Feed("\n", 500);
  EXPECT_EQ(r.events, (Events{Ch(13), Ch(13)}));
}

// The "A" comes at time 1, well inside the timeout, so without the reset it would complete "ESC [
// A" and be reported as the Up key.
TEST(KeyDecoder, ResetForgetsAPendingSequence) {
  Recorder r;
  KeyDecoder d(r, 80);
  d.Feed("\x1b[", 0);
  d.Reset();
  d.Feed("A", 1);
  EXPECT_EQ(r.events, Events{Ch('A')});
  EXPECT_EQ(d.Deadline(), std::nullopt);
}

// Over a million bytes arrive at time 0, so no timeout can end the sequence. The decoder has to
// keep consuming it until the final byte "A", which is dropped with it; "z" is the first byte that
// counts as text.
TEST(KeyDecoder, EndlessSequenceIsDroppedWhole) {
  Recorder r;
  KeyDecoder d(r, 80);
  d.Feed("\x1b[", 0);
  const std::string chunk(4096, '7');
  // Pieces with an even index end in ";", so the flood has both very long numbers and far more
  // parameters than a key sequence takes.
  for (int i = 0; i < 256; ++i) d.Feed(i % 2 ? chunk : chunk + ";", 0);
  d.Feed("A", 0);
  d.Feed("z", 0);
  EXPECT_EQ(r.events, Events{Ch('z')});
}

// Code 0 and scan code 0 stand for no key, so the decoder must not report them. The texts must
// match what Describe prints; mouse entries pass.
bool ValidKey(const std::string& e) {
  return e != "scan 00" && e != "scan 00 alt" && e != "ch 0";
}

// The seed is fixed, so a failure comes back with the same bytes on the next run.
TEST(KeyDecoder, RandomFloodStaysSaneAndRecovers) {
  Recorder r;
  KeyDecoder d(r, 80);
  std::mt19937 rng(1234);
  // Bytes skewed towards the ones that start and shape sequences.
  const std::string interesting = "\x1b[O<;0123456789~MmA\r\n\x7f\xc3\xa9\xe2";
  std::int64_t now = 0;
  for (int round = 0; round < 4000; ++round) {
    // The length runs from 0 to 63, so empty feeds occur too.
    std::string chunk(rng() % 64, '\0');
    for (char& c : chunk) {
      c = rng() % 2 ? interesting[rng() % interesting.size()] : static_cast<char>(rng() % 256);
    }
    // About one step in three moves the clock by 100, past the timeout of 80, so pending sequences
    // expire in some rounds and continue across feeds in others.
    now += rng() % 3 == 0 ? 100 : 1;
    d.Feed(chunk, now);
  }
  d.Flush(now + 1000);
  for (const std::string& e : r.events) ASSERT_TRUE(ValidKey(e)) << e;
  r.events.clear();
  // After the flush nothing of the flood may linger: a plain Up sequence has to give exactly one
  // key.
  d.Feed("\x1b[A", now + 2000);
  d.Flush(now + 3000);
  EXPECT_EQ(r.events, Events{Key(scan::kUp)});
}

}  // namespace
}  // namespace quorven::host::terminal
