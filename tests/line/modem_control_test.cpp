// The front end's modem operations against the scripted modem: the open text, the
// commands and their bytes, answering, the connect speed, and hanging up.
#include "frontend/line/modem_control.h"

#include <gtest/gtest.h>

#include "frontend/node.h"
#include "frontend/startup/startup.h"
#include "tests/sim/sim.h"

namespace quorven::frontend {
namespace {

// An IRQ of 3 or 4 adds nothing to the spec in these rows, while 5 is appended as IR5 and an empty
// setting as IR0. A speed of 115200 comes out as 11520, its first five characters.
TEST(ComSpec, Table) {
  struct Case {
    const char* port;
    const char* speed;
    const char* irq;
    const char* spec;
  } cases[] = {{"2", "38400", "3", "COM2:38400,N,8,1"},
               {"2", "38400", "4", "COM2:38400,N,8,1"},
               {"2", "38400", "5", "COM2:38400,N,8,1,IR5"},
               {"1", "115200", "4", "COM1:11520,N,8,1"},
               {"3", "2400", "", "COM3:2400,N,8,1,IR0"}};
  for (const auto& c : cases) {
    sim::Sim s;
    s.WriteConfig({{4, c.port}, {5, c.speed}, {6, c.irq}});
    Node& node = s.DirectNode();
    // The order matters: the file is loaded into node.config, ApplySettings carries that into the
    // node's state, and only then can BuildComSpec give a spec that reflects this row.
    common::LoadConfig(node.term, "QUORVEN.CFG", node.config);
    node.startup().ApplySettings();
    EXPECT_EQ(node.modem().BuildComSpec(), c.spec);
  }
}

// The last argument, 19200, is the fallback: it is the result when the text holds no speed and
// also when it says 1200, while 2400 is kept. As with the port spec, 115200 becomes 11520. The ATA
// row shows that an echoed command and line ends before CONNECT do not disturb the result.
TEST(ConnectSpeed, Table) {
  struct Case {
    const char* input;
    const char* speed;
  } cases[] = {{"CONNECT 38400", "38400"},
               {"CONNECT 38400/ARQ", "38400"},
               {"CONNECT 1200", "19200"},
               {"CONNECT", "19200"},
               {"38400", "38400"},
               {"1200", "19200"},
               {"2400", "2400"},
               {"115200", "11520"},
               {"ATA\r\n\r\nCONNECT 9600\r\n", "9600"},
               {"  CONNECT 14400  ", "14400"}};
  for (const auto& c : cases) {
    // Starts as a value no row expects, so a call that leaves it unset fails.
    std::string maxBaud = "old";
    ModemControl::ConnectSpeed("ATA\r\n", c.input, maxBaud, "19200");
    EXPECT_EQ(maxBaud, c.speed) << c.input;
  }
}

// CR and LF each turn into a space and stay at the end, so "OK\r\n" gives "OK" and two spaces.
// Leading spaces are removed, and the 40-digit row is cut to 35 characters.
TEST(CleanResponse, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"OK\r\n", "OK  "},
               {"CONNECT 2400\r\n", "CONNECT 2400  "},
               {"x", "x"},
               {"", ""},
               {"   RING", "RING"},
               {"0123456789012345678901234567890123456789", "01234567890123456789012345678901234"}};
  for (const auto& c : cases) {
    std::string text = c.in;
    ModemControl::CleanResponse(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(InitModem, SendsTheCommandsWithTheirLineEnds) {
  sim::Sim s;
  s.WriteConfig({{12, "ATZ"}, {15, "ATH1"}});
  s.Start();
  ASSERT_TRUE(s.RunUntilScreenShows("Modem Activity:"));
  s.RunFor(1);
  EXPECT_NE(s.line.sent.find("ATZ\r\n\r"), std::string::npos);
  EXPECT_EQ(s.line.opens.back(), "COM1:38400,N,8,1");
  // ATZ is the latest command the modem has seen, so the configured ATH1 has not followed it at
  // this point.
  EXPECT_EQ(s.modem.commands.back(), "ATZ");
}

TEST(AnswerCall, RingAnswersAndConnects) {
  sim::Sim s;
  s.Start();
  ASSERT_TRUE(s.RunUntilScreenShows("Modem Activity:"));
  s.modem.Ring();
  ASSERT_TRUE(s.RunUntilScreenShows("Whoa! A call!", 10));
  ASSERT_TRUE(s.RunUntil([&] { return s.modem.connected(); }, 30));
  EXPECT_NE(s.line.sent.find("ATA\r\n\r"), std::string::npos);
  // The cursor-position query reaching the caller shows that the front end went on past the
  // connect to its terminal detection.
  EXPECT_TRUE(s.RunUntilCallerReceived("\x1b[6n", 10));
}

TEST(AnswerCall, EscapeDuringMakingConnectionReturnsAtOnce) {
  sim::Sim s;
  // Much longer than the 3 allowed after Escape below, so the message cannot vanish because the
  // call connected.
  s.modem.connectDelaySeconds = 20;
  s.Start();
  ASSERT_TRUE(s.RunUntilScreenShows("Modem Activity:"));
  s.modem.Ring();
  ASSERT_TRUE(s.RunUntilScreenShows("Making Connection...", 20));
  const auto commands = s.modem.commands.size();
  s.Press(host::KeyEvent::Char(27));
  ASSERT_TRUE(s.RunUntil([&] { return !s.ScreenShows("Making Connection..."); }, 3));
  EXPECT_FALSE(s.modem.connected());
  // Back at the idle screen the modem is set up again; no hang-up was sent for the call.
  for (size_t i = commands; i < s.modem.commands.size(); ++i)
    EXPECT_NE(s.modem.commands[i], "ATH0");
}

// The connect delay of 1000 outlasts the test, so only the front end's own limit can end the wait.
// 25 tries in 24000 to 27000 ms comes to about one second each.
TEST(AnswerCall, GivesUpAfter25TriesWithoutCarrier) {
  sim::Sim s;
  s.modem.connectDelaySeconds = 1000;
  s.Start();
  ASSERT_TRUE(s.RunUntilScreenShows("Modem Activity:"));
  s.modem.Ring();
  ASSERT_TRUE(s.RunUntilScreenShows("Making Connection...", 20));
  const auto start = s.clock.NowMs();
  ASSERT_TRUE(s.RunUntil([&] { return !s.ScreenShows("Making Connection..."); }, 60));
  const auto took = s.clock.NowMs() - start;
  EXPECT_GE(took, 24000);
  EXPECT_LE(took, 27000);
}

}  // namespace
}  // namespace quorven::frontend

namespace quorven::frontend {
namespace {

struct HangUpFixture {
  HangUpFixture() : node(s.DirectNode()) {
    common::LoadConfig(node.term, "QUORVEN.CFG", node.config);
    node.startup().ApplySettings();
    node.st.line.comSpec = node.modem().BuildComSpec();
    s.line.Open(node.st.line.comSpec);
    s.line.SetCarrier(true);
    // Empties the record of sent bytes, since a test below expects its text at the very start of
    // it.
    s.line.TakeSent();
    // A modem that hangs up when DTR drops.
    s.line.onClose = [this](bool keepDtr) {
      if (!keepDtr) s.line.SetCarrier(false);
    };
  }
  // Must stay declared before node: members are initialised in this order, and node refers to an
  // object obtained from s.
  sim::Sim s;
  Node& node;
};

TEST(HangUpCaller, SendsTheEscapeAndHangUpAndShowsSystemError) {
  HangUpFixture f;
  f.node.modem().HangUpCaller();
  const std::string sent = f.s.line.sent;
  // With a start position of 0, rfind matches only at the beginning, so the notice has to come
  // before the escape and ATH0.
  EXPECT_EQ(sent.rfind("System Error", 0), 0u) << sent;
  EXPECT_NE(sent.find("+++ATH0\r\n\r"), std::string::npos) << sent;
  EXPECT_FALSE(f.s.line.Signals().carrier);
  // Hanging up leaves the port open, ready for the next call, though the carrier is gone.
  EXPECT_TRUE(f.s.line.IsOpen());
}

TEST(HangUpCaller, CallerAskedHangUpSendsNoSystemError) {
  HangUpFixture f;
  f.node.st.session.wrongAnswers = 2;
  f.node.st.session.hangUpAsked = true;
  f.node.modem().HangUpCaller();
  EXPECT_EQ(f.s.line.sent.find("System Error"), std::string::npos);
  EXPECT_EQ(f.node.st.session.wrongAnswers, 0);
  EXPECT_FALSE(f.node.st.session.hangUpAsked);
}

TEST(HangUpCaller, WaitsForAModemThatKeepsCarrierButNotForEver) {
  HangUpFixture f;
  // The modem drops the carrier 3 s after the hang-up in one run, never in the other.
  const auto start = f.s.clock.NowMs();
  bool dropScheduled = false;
  // Replaces the fixture's handler, which would drop the carrier at the close itself. Here the
  // close only sets a flag, and the sleep hook drops the carrier once virtual time is also 3000 ms
  // past start.
  f.s.line.onClose = [&](bool) { dropScheduled = true; };
  f.s.clock.sleepHook = [&](std::int64_t deadline) {
    f.s.clock.AdvanceTo(deadline);
    if (dropScheduled && f.s.clock.NowMs() - start >= 3000) f.s.line.SetCarrier(false);
  };
  const auto opensBefore = f.s.line.opens.size();
  f.node.modem().HangUpCaller();
  EXPECT_GE(f.s.clock.NowMs() - start, 3000);
  // More opens than before means the line was opened again during the hang-up.
  EXPECT_GT(f.s.line.opens.size(), opensBefore);

  HangUpFixture g;
  const auto gStart = g.s.clock.NowMs();
  g.s.line.onClose = nullptr;  // carrier never drops
  g.node.modem().HangUpCaller();
  // With a carrier that stays up, the wait must end by its own limit, somewhere from 10 to 30
  // seconds of virtual time.
  EXPECT_GE(g.s.clock.NowMs() - gStart, 10000);
  EXPECT_LT(g.s.clock.NowMs() - gStart, 30000);
}

TEST(InitModem, DtrThatNeverRisesIsReported) {
  sim::Sim s;
  s.line.dtrOnOpen = false;
  s.Start();
  EXPECT_TRUE(s.RunUntilScreenShows("DTR Not Set!", 20));
  EXPECT_GE(s.speaker.notes.size(), 2u);  // two beeps
}

TEST(Overflow, ASettingTooLargeEndsWithTheSetupNotice) {
  sim::Sim s;
  s.WriteConfig({{8, "99999"}});
  s.Start();
  EXPECT_EQ(s.RunUntilExit(), 200);
  EXPECT_TRUE(s.ScreenShows("ERROR! Please run SETUP.EXE"));
  EXPECT_EQ(std::string(s.marker.area.begin(), s.marker.area.begin() + 9), "Hi there!");
}

TEST(Overflow, LargestSaverMinutesDoNotWrap) {
  sim::Sim s;
  s.WriteConfig({{7, "32767"}});
  Node& node = s.DirectNode();
  common::LoadConfig(node.term, "QUORVEN.CFG", node.config);
  node.startup().ApplySettings();
  // 32767 minutes are 1966020 seconds, far more than 16 bits can hold.
  EXPECT_EQ(node.st.settings.screenSaverLimit, 32767LL * 60);
  s.WriteConfig({{7, "0"}});
  common::LoadConfig(node.term, "QUORVEN.CFG", node.config);
  node.startup().ApplySettings();
  // Zero minutes gives a limit of 1, not 0, and replaces the large value left in the same node by
  // the first load.
  EXPECT_EQ(node.st.settings.screenSaverLimit, 1);
}

}  // namespace
}  // namespace quorven::frontend
