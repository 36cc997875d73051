// The front end's modem operations against the scripted modem: the open text, the
// commands and their bytes, answering, the connect speed, and hanging up.
#include "frontend/line/modem_control.h"

#include <gtest/gtest.h>

#include "frontend/node.h"
#include "frontend/startup/startup.h"
#include "tests/sim/sim.h"

namespace quorven::frontend {
namespace {

TEST(ComSpec, Table) {
  struct Case {
    const char* port;
    const char* speed;
    const char* irq;
    const char* spec;
  } cases[] = {{"2", "38400", "3", "COM2:38400,N,8,1"},   {"2", "38400", "4", "COM2:38400,N,8,1"},
               {"2", "38400", "5", "COM2:38400,N,8,1,IR5"}, {"1", "115200", "4", "COM1:11520,N,8,1"},
               {"3", "2400", "", "COM3:2400,N,8,1,IR0"}};
  for (const auto& c : cases) {
    sim::Sim s;
    s.WriteConfig({{4, c.port}, {5, c.speed}, {6, c.irq}});
    Node& node = s.DirectNode();
    common::LoadConfig(node.term, "QUORVEN.CFG", node.config);
    node.startup().ApplySettings();
    EXPECT_EQ(node.modem().BuildComSpec(), c.spec);
  }
}

TEST(ConnectSpeed, Table) {
  struct Case {
    const char* input;
    const char* speed;
  } cases[] = {{"CONNECT 38400", "38400"},   {"CONNECT 38400/ARQ", "38400"}, {"CONNECT 1200", "19200"},
               {"CONNECT", "19200"},         {"38400", "38400"},             {"1200", "19200"},
               {"2400", "2400"},             {"115200", "11520"},            {"ATA\r\n\r\nCONNECT 9600\r\n", "9600"},
               {"  CONNECT 14400  ", "14400"}};
  for (const auto& c : cases) {
    std::string maxBaud = "old";
    ModemControl::ConnectSpeed("ATA\r\n", c.input, maxBaud, "19200");
    EXPECT_EQ(maxBaud, c.speed) << c.input;
  }
}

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
  EXPECT_TRUE(s.RunUntilCallerReceived("\x1b[6n", 10));
}

TEST(AnswerCall, EscapeDuringMakingConnectionReturnsAtOnce) {
  sim::Sim s;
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
  for (size_t i = commands; i < s.modem.commands.size(); ++i) EXPECT_NE(s.modem.commands[i], "ATH0");
}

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
