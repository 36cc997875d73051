// The built-in modem's character set over real sockets, its timers on virtual time:
// the UTF-8 probe after the program's cursor-position query answered by a UTF-8 or a
// byte terminal, late or never; a caller without ANSI untouched; the forcing device
// options; pacing of what is actually sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/line/virtual_modem.h"
#include "tests/line/loopback.h"

namespace quorven::host {
namespace {

using testing::TcpCaller;

constexpr char kQuery[] = "\x1b[6n";
// The probe at row 5, column 1: U+00A2, the modem's question, the two cells blanked.
constexpr char kProbeAt5_1[] = "\xC2\xA2\x1b[6n\x1b[5;1H  \x1b[5;1H";
constexpr char kMenu[] = "\x1b[2J\xC9\xCD\xBB Main \x01\r\n";
constexpr char kMenuUtf8[] = "\x1b[2J╔═╗ Main ☺\r\n";

VirtualModemOptions Options(CharsetMode mode = CharsetMode::kAuto, bool raw = true) {
  VirtualModemOptions o;
  o.raw = raw;
  o.charset = mode;
  return o;
}

class ModemCharsetTest : public ::testing::Test, public testing::VirtualTimeModem {
 protected:
  explicit ModemCharsetTest(VirtualModemOptions o = Options()) : VirtualTimeModem(o) {}

  // The program asks as the front end's detection does; the caller's terminal answers
  // with the cursor at row 5, column 1, and that answer reaches the program whole.
  void AnsweredDetection(TcpCaller& caller) {
    Answer(caller);
    modem.Write(kQuery);
    ASSERT_TRUE(caller.Sees(kQuery));
    caller.Send("\x1b[5;1R");
    ASSERT_TRUE(program.Sees("\x1b[5;1R"));
    EXPECT_EQ(program.Take(), "\x1b[5;1R");
  }
  // The caller sends keys after the answer; the program gets them (as expected) and
  // nothing of the modem's answer.
  void ProgramGetsOnly(TcpCaller& caller, const std::string& keys, std::string expected = "") {
    if (expected.empty()) expected = keys;
    caller.Send(keys);
    ASSERT_TRUE(program.Sees(expected));
    EXPECT_EQ(program.Take(), expected);
  }
};

TEST_F(ModemCharsetTest, Utf8TerminalMovesOneColumnAndGetsUtf8BothWays) {
  TcpCaller caller(modem.ListeningPort());
  AnsweredDetection(caller);
  ASSERT_TRUE(caller.Sees(kProbeAt5_1));
  caller.Send("\x1b[5;2R");
  ProgramGetsOnly(caller, "k");
  EXPECT_EQ(modem.CallerCharset(), "utf8");
  caller.ClearReceived();
  modem.Write(kMenu);
  ASSERT_TRUE(caller.Sees(kMenuUtf8));
  EXPECT_EQ(caller.received(), kMenuUtf8);
  ProgramGetsOnly(caller, "é─€!", "\x82\xC4!");  // the euro sign has no form
}

TEST_F(ModemCharsetTest, ByteTerminalMovesTwoColumnsAndGetsCodePage437) {
  TcpCaller caller(modem.ListeningPort());
  AnsweredDetection(caller);
  ASSERT_TRUE(caller.Sees(kProbeAt5_1));
  caller.Send("\x1b[5;3R");
  ProgramGetsOnly(caller, "k");
  EXPECT_EQ(modem.CallerCharset(), "cp437");
  caller.ClearReceived();
  modem.Write(kMenu);
  ASSERT_TRUE(caller.Sees(kMenu));
  EXPECT_EQ(caller.received(), kMenu);
  ProgramGetsOnly(caller, "\xC3\xA9");
}

TEST_F(ModemCharsetTest, ProgramDataWaitsForTheAnswerThenGoesTranslated) {
  TcpCaller caller(modem.ListeningPort());
  AnsweredDetection(caller);
  ASSERT_TRUE(caller.Sees(kProbeAt5_1));
  caller.ClearReceived();
  modem.Write(kMenu);
  EXPECT_FALSE(caller.Sees("Main", 50)) << "held while the question is open";
  caller.Send("\x1b[5;2R");
  ASSERT_TRUE(caller.Sees(kMenuUtf8));
  EXPECT_EQ(caller.received(), kMenuUtf8);
}

TEST_F(ModemCharsetTest, LateAnswerLeavesCodePage437AndIsStillTakenOut) {
  TcpCaller caller(modem.ListeningPort());
  AnsweredDetection(caller);
  ASSERT_TRUE(caller.Sees(kProbeAt5_1));
  caller.ClearReceived();
  modem.Write(kMenu);
  clock.Advance(options.charsetHoldMs);
  ASSERT_TRUE(caller.Sees(kMenu)) << "no longer than the hold";
  EXPECT_EQ(caller.received(), kMenu);
  caller.Send("1\x1b[5;2");  // a key, then the answer in two pieces
  ASSERT_TRUE(program.Sees("1"));
  EXPECT_EQ(program.Take(), "1");
  caller.Send("R2");
  ProgramGetsOnly(caller, "3", "23");
  EXPECT_EQ(modem.CallerCharset(), "cp437");
  caller.ClearReceived();
  modem.Write("\xC4");
  ASSERT_TRUE(caller.Sees("\xC4"));
}

TEST_F(ModemCharsetTest, HangingUpWhileTheQuestionIsOpenStillSendsWhatWasWritten) {
  TcpCaller caller(modem.ListeningPort());
  AnsweredDetection(caller);
  ASSERT_TRUE(caller.Sees(kProbeAt5_1));
  modem.Write("Bye \xDB");
  modem.Close(false);  // DTR drops: the call ends
  ASSERT_TRUE(caller.SeesClose());
  EXPECT_NE(caller.received().find("Bye \xDB"), std::string::npos) << caller.received();
}

TEST_F(ModemCharsetTest, NeverAnsweredGivesUpAfterTheWaitAndKeysStillFlow) {
  TcpCaller caller(modem.ListeningPort());
  AnsweredDetection(caller);
  ASSERT_TRUE(caller.Sees(kProbeAt5_1));
  clock.Advance(options.charsetAnswerMs);
  EXPECT_EQ(modem.CallerCharset(), "cp437");
  // A lone ESC key is not kept waiting for the rest of a report that never comes.
  caller.Send("\x1b");
  clock.Advance(options.charsetHoldMs - 1);
  caller.Send("x");
  ASSERT_TRUE(program.Sees("\x1bx"));
  program.Take();
  caller.Send("\x1b");
  EXPECT_FALSE(program.Sees("\x1b", 50)) << "could be the start of the modem's answer";
  clock.Advance(options.charsetHoldMs);
  ASSERT_TRUE(program.Sees("\x1b"));
  caller.ClearReceived();
  modem.Write(kMenu);
  ASSERT_TRUE(caller.Sees(kMenu));
}

TEST_F(ModemCharsetTest, TheProgramsOwnLaterQueryGetsItsAnswer) {
  TcpCaller caller(modem.ListeningPort());
  AnsweredDetection(caller);
  ASSERT_TRUE(caller.Sees(kProbeAt5_1));
  clock.Advance(options.charsetAnswerMs);
  modem.Write(kQuery);  // a door asks, before the modem's answer ever came
  caller.Send("\x1b[9;9R");
  ASSERT_TRUE(program.Sees("\x1b[9;9R"));
}

TEST_F(ModemCharsetTest, CallerWithoutAnsiReceivesExactlyWhatTheProgramWrote) {
  struct Case {
    const char* name;
    std::string callerSends;  // during the detection's wait
  } cases[] = {
      {"no answer", ""}, {"a key instead of a report", "x\x1b[1;1R"}, {"ESC alone", "\x1b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::VirtualTimeModem m(Options());
    TcpCaller caller(m.modem.ListeningPort());
    m.Answer(caller);
    m.modem.Write(kQuery);
    ASSERT_TRUE(caller.Sees(kQuery));
    caller.Send(c.callerSends);
    ASSERT_TRUE(m.program.Sees(c.callerSends));
    m.clock.Advance(2000);
    m.modem.Write(kMenu);
    const std::string expected = std::string(kQuery) + kMenu;
    ASSERT_TRUE(caller.Sees(expected));
    EXPECT_EQ(caller.received(), expected);
    EXPECT_EQ(m.modem.CallerCharset(), "cp437");
  }
}

// The program's question in two writes, the caller's answer in three pieces.
TEST(ModemCharset, QuestionAndAnswerInPiecesStillLeadToTheProbe) {
  testing::VirtualTimeModem m(Options());
  TcpCaller caller(m.modem.ListeningPort());
  m.Answer(caller);
  m.modem.Write("\x1b[");
  m.modem.Write("6n");
  ASSERT_TRUE(caller.Sees(kQuery));
  for (const char* piece : {"\x1b", "[5;", "1R"}) {
    caller.Send(piece);
    ASSERT_TRUE(m.program.Sees(piece));
  }
  ASSERT_TRUE(caller.Sees(kProbeAt5_1));
  caller.Send("\x1b[5;2R");
  ASSERT_TRUE(testing::Eventually([&] { return m.modem.CallerCharset() == "utf8"; }));
  EXPECT_EQ(m.program.Take(), "\x1b[5;1R");
}

TEST(ModemCharset, ProbeAtTheLineEndIsDrawnAtTheRowStart) {
  testing::VirtualTimeModem m(Options());
  TcpCaller caller(m.modem.ListeningPort());
  m.Answer(caller);
  m.modem.Write(kQuery);
  ASSERT_TRUE(caller.Sees(kQuery));
  caller.Send("\x1b[24;80R");
  ASSERT_TRUE(caller.Sees("\x1b[24;1H\xC2\xA2\x1b[6n\x1b[24;1H  \x1b[24;80H"));
  caller.Send("\x1b[24;2R");
  ASSERT_TRUE(testing::Eventually([&] { return m.modem.CallerCharset() == "utf8"; }));
}

TEST(ModemCharset, ProbeWorksThroughTelnet) {
  testing::VirtualTimeModem m(Options(CharsetMode::kAuto, false));
  TcpCaller caller(m.modem.ListeningPort());
  m.Answer(caller);
  m.modem.Write(kQuery);
  ASSERT_TRUE(caller.Sees(kQuery));
  caller.Send("\x1b[3;7R");
  ASSERT_TRUE(caller.Sees("\xC2\xA2\x1b[6n\x1b[3;7H  \x1b[3;7H"));
  caller.Send("\x1b[3;8R");
  m.modem.Write("\xDB\xFF");  // a block and a no-break space: no IAC reaches the wire
  ASSERT_TRUE(caller.Sees("█\xC2\xA0"));
  EXPECT_EQ(m.modem.CallerCharset(), "utf8");
}

TEST(ModemCharset, DeviceOptionsForceTheCharsetWithoutAProbe) {
  struct Case {
    CharsetMode mode;
    std::string menu;
    const char* charset;
  } cases[] = {{CharsetMode::kUtf8, kMenuUtf8, "utf8"}, {CharsetMode::kCp437, kMenu, "cp437"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    testing::VirtualTimeModem m(Options(c.mode));
    TcpCaller caller(m.modem.ListeningPort());
    m.Answer(caller);
    m.modem.Write(kQuery);
    ASSERT_TRUE(caller.Sees(kQuery));
    caller.Send("\x1b[5;1R");
    ASSERT_TRUE(m.program.Sees("\x1b[5;1R"));
    m.modem.Write(kMenu);
    const std::string expected = std::string(kQuery) + c.menu;
    ASSERT_TRUE(caller.Sees(expected));
    EXPECT_EQ(caller.received(), expected) << "no probe";
    EXPECT_EQ(m.modem.CallerCharset(), c.charset);
  }
}

// Megabytes of malformed and overlong UTF-8 leave nothing for the program, drop nothing
// that fits, and the keys after them arrive.
TEST(ModemCharset, AFloodOfBadUtf8FromTheCallerLeavesTheCallServing) {
  testing::VirtualTimeModem m(Options(CharsetMode::kUtf8));
  TcpCaller caller(m.modem.ListeningPort());
  m.Answer(caller);
  std::string flood;
  while (flood.size() < 64 * 1024) flood += "\xC0\xAF\xE0\x80\xAF\xED\xA0\x80\xF8\x80\xBF\xE2\x94";
  for (int i = 0; i < 64; ++i) caller.Send(flood);
  caller.Send("\xE2\x95\x90ok");
  ASSERT_TRUE(m.program.Sees("ok"));
  EXPECT_EQ(m.program.Take(), "\xCDok");
  EXPECT_EQ(m.modem.Stats().droppedForProgram, 0u);
}

// Three UTF-8 bytes for each box character: the pacing is of those.
TEST(ModemCharset, PacingCountsTheTranslatedBytes) {
  VirtualModemOptions o = Options(CharsetMode::kUtf8);
  o.pace = true;
  testing::VirtualTimeModem m(o);
  m.modem.Open({1, 19200, 0, false});  // 1920 bytes per second
  TcpCaller caller(m.modem.ListeningPort());
  ASSERT_TRUE(m.program.Sees("RING"));
  m.modem.Write("ATA\r");
  m.clock.Advance(o.answerMs);
  ASSERT_TRUE(m.program.Sees("CONNECT 19200"));
  m.modem.Write(std::string(320, '\xC4'));  // 960 bytes once translated
  std::string expected;
  for (int i = 0; i < 320; ++i) expected += "─";
  ASSERT_TRUE(caller.Sees(expected.substr(0, 36))) << "the first burst, before time moves";
  for (int ms = 10; ms <= 400; ms += 10) {
    m.clock.Advance(10);
    ASSERT_TRUE(caller.Sees(expected.substr(0, 38 + ms * 1920 / 1000 - 1))) << ms << " ms";
  }
  EXPECT_LT(caller.received().size(), 960u) << "not all after 400 ms";
  for (int ms = 410; ms <= 500; ms += 10) {
    m.clock.Advance(10);
    ASSERT_TRUE(caller.Sees(expected.substr(0, std::min(38 + ms * 1920 / 1000 - 1, 960))));
  }
  EXPECT_EQ(caller.received(), expected);
}

}  // namespace
}  // namespace quorven::host
