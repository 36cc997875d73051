// The virtual modem over real loopback sockets, its timers on virtual time: ringing,
// answering, data both ways, carrier loss, DTR, busy, the escape to command mode,
// result code formats and pacing.
#include "host/line/virtual_modem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "host/line/pacer.h"
#include "tests/line/loopback.h"

namespace quorven::host {
namespace {

using testing::ProgramSide;
using testing::TcpCaller;

constexpr ComSpecParts kCom1 = testing::VirtualTimeModem::kPort;

VirtualModemOptions Raw(VirtualModemOptions o = {}) {
  o.raw = true;
  return o;
}

class VirtualModemTest : public ::testing::Test, public testing::VirtualTimeModem {
 protected:
  explicit VirtualModemTest(VirtualModemOptions o = Raw()) : VirtualTimeModem(o) {}
};

TEST_F(VirtualModemTest, CallRingsInTheCadenceUntilAnsweredThenConnectsWithCarrier) {
  EXPECT_FALSE(modem.Signals().ring);
  TcpCaller caller(modem.ListeningPort());
  ASSERT_TRUE(program.Sees("\r\nRING\r\n"));
  EXPECT_FALSE(modem.Signals().carrier);
  EXPECT_TRUE(modem.Signals().ring);
  clock.Advance(options.ringOnMs - 1);
  EXPECT_TRUE(modem.Signals().ring);
  clock.Advance(1);
  EXPECT_FALSE(modem.Signals().ring) << "the ring indicator is up for ringOnMs of each period";
  clock.Advance(options.ringPeriodMs - options.ringOnMs - 1);
  EXPECT_EQ(program.Take(), "\r\nRING\r\n");
  clock.Advance(1);
  EXPECT_TRUE(modem.Signals().ring);
  EXPECT_EQ(program.Take(), "\r\nRING\r\n");
  modem.Write("ATA\r");
  EXPECT_FALSE(modem.Signals().ring);
  clock.Advance(options.answerMs);
  ASSERT_TRUE(program.Sees("ATA\r\r\nCONNECT 38400\r\n"));
  const LineSignals s = modem.Signals();
  EXPECT_TRUE(s.carrier);
  EXPECT_FALSE(s.ring);
  EXPECT_TRUE(s.dtr);
}

bool Readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1;
}

// Each ring of the cadence raises the ring event once, also in quiet mode where no
// result code wakes the program's side; reading the signals clears it.
TEST_F(VirtualModemTest, EachRingRaisesTheRingEventUntilTheSignalsAreRead) {
  modem.Write("ATQ1\r");
  ASSERT_TRUE(program.Sees("ATQ1\r"));
  EXPECT_FALSE(Readable(modem.RingFd(), 0));
  TcpCaller caller(modem.ListeningPort());
  ASSERT_TRUE(Readable(modem.RingFd(), testing::kTimeoutMs));
  EXPECT_TRUE(Readable(modem.RingFd(), 0)) << "it stays raised until the signals are read";
  EXPECT_TRUE(modem.Signals().ring);
  EXPECT_FALSE(Readable(modem.RingFd(), 0));
  EXPECT_EQ(modem.BytesWaiting(), 0u) << "quiet: no RING for the program";
  clock.Advance(options.ringOnMs);
  EXPECT_FALSE(modem.Signals().ring);
  EXPECT_FALSE(Readable(modem.RingFd(), 0)) << "the ring going off raises nothing";
  clock.Advance(options.ringPeriodMs - options.ringOnMs);
  EXPECT_TRUE(Readable(modem.RingFd(), 0)) << "the next ring";
  EXPECT_TRUE(modem.Signals().ring);
  EXPECT_FALSE(Readable(modem.RingFd(), 0));
}

TEST_F(VirtualModemTest, DataFlowsBothWaysOnLine) {
  TcpCaller caller(modem.ListeningPort());
  Answer(caller);
  modem.Write("Welcome\r\n");
  EXPECT_TRUE(caller.Sees("Welcome\r\n"));
  caller.Send("hello");
  EXPECT_TRUE(program.Sees("hello"));
}

TEST_F(VirtualModemTest, CallerHangingUpDropsCarrierWithNoCarrier) {
  auto caller = std::make_unique<TcpCaller>(modem.ListeningPort());
  Answer(*caller);
  caller.reset();
  ASSERT_TRUE(program.Sees("\r\nNO CARRIER\r\n"));
  EXPECT_FALSE(modem.Signals().carrier);
}

TEST_F(VirtualModemTest, DroppingDtrClosesTheCall) {
  TcpCaller caller(modem.ListeningPort());
  Answer(caller);
  modem.Close(false);
  EXPECT_FALSE(modem.Signals().carrier);
  EXPECT_FALSE(modem.Signals().dtr);
  EXPECT_TRUE(caller.SeesClose());
}

TEST_F(VirtualModemTest, KeptDtrKeepsTheCall) {
  TcpCaller caller(modem.ListeningPort());
  Answer(caller);
  modem.Close(true);
  EXPECT_TRUE(modem.Signals().carrier);
  EXPECT_TRUE(modem.Signals().dtr);
  modem.Open(kCom1);
  modem.Write("still here");
  EXPECT_TRUE(caller.Sees("still here"));
}

// What dropping DTR does under each &D setting in each state of the line. &D0 ignores
// it, &D1 returns to command mode holding the call, &D2 hangs up, &D3 hangs up and
// restores the factory settings (here: echo back on). A ringing call rings on.
enum class LineState { kIdle, kOffHook, kRinging, kAnswering, kOnLine, kHeld };
enum class After { kNothing, kFreed, kStillBusy, kRingsOn, kCallEnded, kOnLine, kHeld };

struct DtrCase {
  LineState state;
  int mode;  // &Dn
  After after;
};

constexpr DtrCase kDtrCases[] = {
    {LineState::kIdle, 0, After::kNothing},        {LineState::kIdle, 1, After::kNothing},
    {LineState::kIdle, 2, After::kNothing},        {LineState::kIdle, 3, After::kNothing},
    {LineState::kOffHook, 0, After::kStillBusy},   {LineState::kOffHook, 1, After::kStillBusy},
    {LineState::kOffHook, 2, After::kFreed},       {LineState::kOffHook, 3, After::kFreed},
    {LineState::kRinging, 0, After::kRingsOn},     {LineState::kRinging, 1, After::kRingsOn},
    {LineState::kRinging, 2, After::kRingsOn},     {LineState::kRinging, 3, After::kRingsOn},
    {LineState::kAnswering, 0, After::kOnLine},    {LineState::kAnswering, 1, After::kOnLine},
    {LineState::kAnswering, 2, After::kCallEnded}, {LineState::kAnswering, 3, After::kCallEnded},
    {LineState::kOnLine, 0, After::kOnLine},       {LineState::kOnLine, 1, After::kHeld},
    {LineState::kOnLine, 2, After::kCallEnded},    {LineState::kOnLine, 3, After::kCallEnded},
    {LineState::kHeld, 0, After::kHeld},           {LineState::kHeld, 1, After::kHeld},
    {LineState::kHeld, 2, After::kCallEnded},      {LineState::kHeld, 3, After::kCallEnded},
};

class DtrModeTest : public VirtualModemTest, public ::testing::WithParamInterface<DtrCase> {
 protected:
  // Echo off and the &D setting, then the line brought into the state.
  void Enter(LineState state, int mode) {
    modem.Write("ATE0&D" + std::to_string(mode) + "\r");
    if (state == LineState::kOffHook) modem.Write("ATH1\r");
    if (state >= LineState::kRinging) {
      caller = std::make_unique<TcpCaller>(modem.ListeningPort());
      ASSERT_TRUE(program.Sees("\r\nRING\r\n"));
    }
    if (state >= LineState::kAnswering) modem.Write("ATA\r");
    if (state >= LineState::kOnLine) {
      clock.Advance(options.answerMs);
      ASSERT_TRUE(program.Sees("CONNECT"));
    }
    if (state == LineState::kHeld) Escape();
    program.Take();
  }
  // In command mode: the echo of a command line shows whether the factory settings
  // came back.
  void ExpectCommandMode(bool reset) {
    modem.Write("AT\r");
    EXPECT_EQ(program.Take(), reset ? "AT\r\r\nOK\r\n" : "\r\nOK\r\n");
  }
  void ExpectDataBothWays() {
    modem.Write("to the caller");
    EXPECT_TRUE(caller->Sees("to the caller"));
    caller->Send("to the program");
    EXPECT_TRUE(program.Sees("to the program"));
  }
  // A new caller is answered with a ring, or with BUSY.
  void ExpectNextCaller(bool rings) {
    TcpCaller next(modem.ListeningPort());
    if (rings) {
      EXPECT_TRUE(program.Sees("\r\nRING\r\n"));
    } else {
      EXPECT_TRUE(next.Sees("\r\nBUSY\r\n"));
    }
  }

  std::unique_ptr<TcpCaller> caller;
};

TEST_P(DtrModeTest, DroppingDtr) {
  const DtrCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Enter(c.state, c.mode));
  modem.Close(false);
  const bool callKept = c.after == After::kOnLine || c.after == After::kHeld;
  EXPECT_FALSE(modem.Signals().dtr);
  EXPECT_EQ(modem.Signals().carrier, callKept && c.state != LineState::kAnswering);
  modem.Open(kCom1);
  if (c.state == LineState::kAnswering) {
    clock.Advance(options.answerMs);
    EXPECT_EQ(program.Take(), callKept ? "\r\nCONNECT 38400\r\n" : "");
  }
  const bool reset = c.mode == 3;
  switch (c.after) {
    case After::kNothing:
    case After::kFreed:
      ExpectCommandMode(reset);
      ExpectNextCaller(true);
      break;
    case After::kStillBusy:
      ExpectCommandMode(reset);
      ExpectNextCaller(false);
      break;
    case After::kRingsOn:
      ExpectCommandMode(reset);
      clock.Advance(options.ringPeriodMs);
      EXPECT_EQ(program.Take(), "\r\nRING\r\n");
      break;
    case After::kCallEnded:
      EXPECT_TRUE(caller->SeesClose());
      EXPECT_FALSE(modem.Signals().carrier);
      ExpectCommandMode(reset);
      ExpectNextCaller(true);
      break;
    case After::kOnLine:
      EXPECT_TRUE(modem.Signals().carrier);
      ExpectDataBothWays();
      break;
    case After::kHeld:
      EXPECT_TRUE(modem.Signals().carrier);
      ExpectCommandMode(reset);
      modem.Write("ATO\r");
      EXPECT_EQ(program.Take(), "\r\nCONNECT 38400\r\n");
      ExpectDataBothWays();
      break;
  }
}

std::string DtrCaseName(const ::testing::TestParamInfo<DtrCase>& info) {
  static const char* const kStates[] = {"Idle",      "OffHook", "Ringing",
                                        "Answering", "OnLine",  "Held"};
  return std::string(kStates[static_cast<int>(info.param.state)]) + "D" +
         std::to_string(info.param.mode);
}

INSTANTIATE_TEST_SUITE_P(EachStateAndSetting, DtrModeTest, ::testing::ValuesIn(kDtrCases),
                         DtrCaseName);

TEST_F(VirtualModemTest, SecondCallerIsBusyAndFirstCallUntouched) {
  TcpCaller first(modem.ListeningPort());
  Answer(first);
  TcpCaller second(modem.ListeningPort());
  EXPECT_TRUE(second.Sees("BUSY"));
  EXPECT_TRUE(second.SeesClose());
  EXPECT_TRUE(modem.Signals().carrier);
  modem.Write("for the first");
  EXPECT_TRUE(first.Sees("for the first"));
  first.Send("from the first");
  EXPECT_TRUE(program.Sees("from the first"));
  EXPECT_EQ(modem.Stats().busyRejected, 1u);
}

// A connection handed over by another front door rings like one on the modem's port, is
// raw even on a telnet modem (its bytes, 0xFF among them, pass as they are), reports its
// peer, and is busy while the line is in use.
TEST(VirtualModemOffered, OfferedConnectionRingsAnswersAndIsBusyWhileTheLineIsInUse) {
  testing::VirtualTimeModem line{VirtualModemOptions{}};
  int first[2];
  int second[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, first), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, second), 0);
  TcpCaller caller(TcpCaller::Adopt{first[1]});
  line.modem.OfferConnection({first[0], "192.0.2.7:4000", true});
  line.Answer(caller);
  EXPECT_EQ(line.modem.PeerAddress(), "192.0.2.7:4000");
  line.modem.Write("art\xff\xfe");
  EXPECT_TRUE(caller.Sees("art\xff\xfe"));
  caller.Send("key\xff");
  EXPECT_TRUE(line.program.Sees("key\xff"));
  TcpCaller late(TcpCaller::Adopt{second[1]});
  line.modem.OfferConnection({second[0], "192.0.2.8:4001", true});
  EXPECT_TRUE(late.Sees("BUSY"));
  EXPECT_TRUE(late.SeesClose());
  EXPECT_EQ(line.modem.Stats().busyRejected, 1u);
  EXPECT_TRUE(line.modem.Signals().carrier);
  caller.Close();
  EXPECT_TRUE(line.program.Sees("NO CARRIER"));
}

TEST_F(VirtualModemTest, OffHookLineIsBusy) {
  modem.Write("ATH1\r");
  ASSERT_TRUE(program.Sees("OK\r\n"));
  TcpCaller caller(modem.ListeningPort());
  EXPECT_TRUE(caller.Sees("BUSY"));
  EXPECT_TRUE(caller.SeesClose());
  modem.Write("ATH0\r");
  ASSERT_TRUE(program.Sees("ATH0\r\r\nOK\r\n"));
  TcpCaller next(modem.ListeningPort());
  EXPECT_TRUE(program.Sees("RING"));
}

// Going off hook while a caller rings takes the line: the caller is told the line is
// busy, the ringing stops, and callers stay busy until the line is on hook again.
TEST_F(VirtualModemTest, GoingOffHookWhileACallerRingsTellsItBusy) {
  TcpCaller caller(modem.ListeningPort());
  ASSERT_TRUE(program.Sees("\r\nRING\r\n"));
  program.Take();
  modem.Write("ATH1\r");
  EXPECT_EQ(program.Take(), "ATH1\r\r\nOK\r\n");
  EXPECT_FALSE(modem.Signals().ring);
  EXPECT_FALSE(modem.Signals().carrier);
  EXPECT_TRUE(caller.Sees("\r\nBUSY\r\n"));
  EXPECT_TRUE(caller.SeesClose());
  EXPECT_EQ(modem.Stats().busyRejected, 1u);
  clock.Advance(options.ringPeriodMs);
  EXPECT_EQ(program.Take(), "") << "no more rings, no NO CARRIER for a call never answered";
  TcpCaller second(modem.ListeningPort());
  EXPECT_TRUE(second.Sees("BUSY"));
  EXPECT_EQ(modem.Stats().busyRejected, 2u);
  modem.Write("ATH0\r");
  TcpCaller third(modem.ListeningPort());
  EXPECT_TRUE(program.Sees("\r\nRING\r\n"));
}

TEST_F(VirtualModemTest, EscapeHoldsTheCallThenHangUpOrReturn) {
  TcpCaller caller(modem.ListeningPort());
  Answer(caller);
  Escape();
  EXPECT_TRUE(modem.Signals().carrier) << "the call is held in command mode";
  modem.Write("ATO\r");
  ASSERT_TRUE(program.Sees("CONNECT 38400"));
  modem.Write("back on line");
  EXPECT_TRUE(caller.Sees("back on line"));
  Escape();
  modem.Write("ATH0\r");
  ASSERT_TRUE(program.Sees("ATH0\r\r\nOK\r\n"));
  EXPECT_FALSE(modem.Signals().carrier);
  EXPECT_TRUE(caller.SeesClose());
}

// The escape needs a guard time without data before the first escape character and
// after the last; S12 sets the guard time in fiftieths of a second.
TEST_F(VirtualModemTest, EscapeTakesTheGuardTimeOnBothSides) {
  modem.Write("ATS12=25\r");  // half a second
  TcpCaller caller(modem.ListeningPort());
  Answer(caller);
  const int guard = options.guardMs / 2;
  clock.Advance(guard - 1);
  modem.Write("+++");
  clock.Advance(guard);
  EXPECT_EQ(program.Take(), "") << "too soon after the last data";
  clock.Advance(1);
  modem.Write("+++");
  clock.Advance(guard - 1);
  EXPECT_EQ(program.Take(), "");
  modem.Write("x");
  clock.Advance(guard);
  EXPECT_EQ(program.Take(), "") << "data before the guard time after ended the sequence";
  EXPECT_TRUE(caller.Sees("++++++x"));
  clock.Advance(guard);
  modem.Write("+++");
  clock.Advance(guard - 1);
  EXPECT_EQ(program.Take(), "");
  clock.Advance(1);
  EXPECT_EQ(program.Take(), "\r\nOK\r\n");
  EXPECT_TRUE(modem.Signals().carrier);
}

TEST_F(VirtualModemTest, PlusesWithoutGuardTimeAreData) {
  TcpCaller caller(modem.ListeningPort());
  Answer(caller);
  modem.Write("a+++b");
  clock.Advance(2 * options.guardMs);
  modem.Write("c+++");
  modem.Write("d");
  EXPECT_TRUE(caller.Sees("a+++bc+++d"));
  clock.Advance(2 * options.guardMs);
  modem.Write("e");
  EXPECT_TRUE(caller.Sees("de"));
  EXPECT_EQ(program.Take(), "");
}

TEST_F(VirtualModemTest, NumericResultCodesWithV0) {
  modem.Write("ATE0V0\r");
  ASSERT_TRUE(program.Sees("0\r"));
  program.Take();
  TcpCaller caller(modem.ListeningPort());
  ASSERT_TRUE(program.Sees("2\r"));
  modem.Write("ATA\r");
  clock.Advance(options.answerMs);
  ASSERT_TRUE(program.Sees("17\r"));
  caller.Close();
  ASSERT_TRUE(program.Sees("3\r"));
}

TEST_F(VirtualModemTest, AutoAnswerAfterS0Rings) {
  modem.Write("ATS0=2\r");
  ASSERT_TRUE(program.Sees("OK"));
  program.Take();
  TcpCaller caller(modem.ListeningPort());
  ASSERT_TRUE(program.Sees("\r\nRING\r\n"));
  clock.Advance(options.ringPeriodMs);
  EXPECT_EQ(program.Take(), "\r\nRING\r\n\r\nRING\r\n");
  EXPECT_FALSE(modem.Signals().carrier) << "answering";
  clock.Advance(options.answerMs);
  EXPECT_EQ(program.Take(), "\r\nCONNECT 38400\r\n");
  EXPECT_TRUE(modem.Signals().carrier);
}

TEST_F(VirtualModemTest, CallerGivingUpWhileRingingLowersRing) {
  auto caller = std::make_unique<TcpCaller>(modem.ListeningPort());
  ASSERT_TRUE(program.Sees("RING"));
  caller.reset();
  ASSERT_TRUE(testing::Eventually([&] { return modem.Stats().callerClosed == 1; }));
  EXPECT_FALSE(modem.Signals().ring);
  program.Take();  // before the next call: its first ring may come at once
  TcpCaller next(modem.ListeningPort());
  ASSERT_TRUE(program.Sees("RING"));
  modem.Write("ATA\r");
  clock.Advance(options.answerMs);
  ASSERT_TRUE(program.Sees("CONNECT"));
  EXPECT_EQ(modem.Stats().busyRejected, 0u);
  EXPECT_EQ(program.Take().find("NO CARRIER"), std::string::npos);
}

TEST_F(VirtualModemTest, ProgramCommandLinesWithStrayLineEndsGiveOneResultEach) {
  modem.Write("ATZ\r\n\r");
  modem.Write("AT&C1&D2\r\n\r");
  ASSERT_TRUE(program.Sees("AT&C1&D2\r\r\nOK\r\n\n\r"));
  EXPECT_EQ(program.Take(), "ATZ\r\r\nOK\r\n\n\rAT&C1&D2\r\r\nOK\r\n\n\r");
}

TEST_F(VirtualModemTest, BytesForAClosedPortAreDropped) {
  modem.Close(true);
  TcpCaller caller(modem.ListeningPort());
  ASSERT_TRUE(testing::Eventually([&] { return modem.Stats().calls == 1; }));
  EXPECT_TRUE(modem.Signals().ring);
  EXPECT_EQ(modem.BytesWaiting(), 0u);
  modem.Open(kCom1);
  clock.Advance(options.ringPeriodMs);
  EXPECT_EQ(program.Take(), "\r\nRING\r\n");
}

TEST_F(VirtualModemTest, DataAfterOnLineCommandInTheSameWrite) {
  TcpCaller caller(modem.ListeningPort());
  Answer(caller);
  Escape();
  modem.Write("ATO\rafter ATO");
  EXPECT_TRUE(caller.Sees("after ATO"));
  EXPECT_TRUE(program.Sees("CONNECT 38400"));
}

// The echo of the answer command and the CONNECT come apart, as from a real modem, and
// the line ends after the command are neither echoed nor sent to the caller.
TEST_F(VirtualModemTest, ConnectFollowsTheHandshake) {
  TcpCaller caller(modem.ListeningPort());
  ASSERT_TRUE(program.Sees("RING"));
  program.Take();
  modem.Write("ATA\r\n\r");
  EXPECT_EQ(program.Take(), "ATA\r");
  clock.Advance(options.answerMs - 1);
  EXPECT_EQ(program.Take(), "");
  EXPECT_FALSE(modem.Signals().carrier);
  clock.Advance(1);
  EXPECT_TRUE(modem.Signals().carrier);
  EXPECT_EQ(program.Take(), "\r\nCONNECT 38400\r\n");
  modem.Write("x");
  EXPECT_TRUE(caller.Sees("x"));
  EXPECT_EQ(caller.received(), "x");
}

TEST_F(VirtualModemTest, CallerLeavingDuringTheHandshakeGivesNoCarrier) {
  auto caller = std::make_unique<TcpCaller>(modem.ListeningPort());
  ASSERT_TRUE(program.Sees("RING"));
  modem.Write("ATA\r");
  caller.reset();
  ASSERT_TRUE(program.Sees("NO CARRIER"));
  clock.Advance(options.answerMs);
  EXPECT_EQ(program.Take().find("CONNECT"), std::string::npos);
  EXPECT_FALSE(modem.Signals().carrier);
}

// A hang-up flushes what the program sent and closes at once, without waiting for the
// caller to close first or for the linger time.
TEST_F(VirtualModemTest, HangUpFlushesThenClosesAtOnce) {
  TcpCaller caller(modem.ListeningPort());
  Answer(caller);
  modem.Write("Goodbye!\r\n");
  modem.Close(false);
  EXPECT_TRUE(caller.SeesClose());
  EXPECT_EQ(caller.received(), "Goodbye!\r\n");
}

// A hang-up while a long write is still going out (a send in flight on the modem's
// thread, more queued behind it): the caller gets what the modem took of the write, every
// byte once and in order with IACs doubled on a telnet call, then the close.
TEST(VirtualModemHangUp, HangUpDuringALongWriteEndsTheDataWhole) {
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  const std::string offers = "\xff\xfb\x01\xff\xfb\x03";  // a telnet call's first bytes
  for (const bool raw : {true, false}) {
    for (std::size_t round = 1; round <= 8; ++round) {
      testing::VirtualTimeModem line(raw ? Raw() : VirtualModemOptions{});
      TcpCaller caller(line.modem.ListeningPort());
      line.Answer(caller);
      std::thread program([&] { line.modem.Write(data); });
      // The hang-up comes while the caller is still reading.
      while (caller.received().size() < round * data.size() / 10) caller.Sees("not in the data", 1);
      line.modem.Close(false);
      EXPECT_TRUE(caller.SeesClose(20000));
      program.join();
      const std::size_t taken = data.size() - line.modem.Stats().droppedForCaller;
      std::string expected = raw ? "" : offers;
      for (const char c : std::string_view(data).substr(0, taken)) {
        expected.append(!raw && c == '\xff' ? 2 : 1, c);
      }
      ASSERT_EQ(caller.received().size(), expected.size()) << "raw " << raw << " round " << round;
      EXPECT_TRUE(caller.received() == expected) << "raw " << raw << " round " << round;
    }
  }
}

// Ten rings without an answer: the caller is told and the line is free again.
TEST_F(VirtualModemTest, UnansweredCallerIsToldAfterTheLastRing) {
  TcpCaller caller(modem.ListeningPort());
  ASSERT_TRUE(program.Sees("\r\nRING\r\n"));
  for (int ring = 2; ring <= options.maxRings; ++ring) clock.Advance(options.ringPeriodMs);
  std::string rings;
  for (int ring = 1; ring <= options.maxRings; ++ring) rings += "\r\nRING\r\n";
  EXPECT_EQ(program.Take(), rings);
  EXPECT_EQ(modem.Stats().unanswered, 0u);
  clock.Advance(options.ringPeriodMs - 1);
  EXPECT_EQ(modem.Stats().unanswered, 0u);
  clock.Advance(1);
  EXPECT_TRUE(caller.Sees("\r\nNO ANSWER\r\n"));
  EXPECT_TRUE(caller.SeesClose());
  EXPECT_EQ(program.Take(), "");
  EXPECT_FALSE(modem.Signals().ring);
  EXPECT_EQ(modem.Stats().unanswered, 1u);
  TcpCaller next(modem.ListeningPort());
  EXPECT_TRUE(program.Sees("\r\nRING\r\n"));
}

// Pacing: data to the caller at no more than speed / 10 bytes per second, in the pacer's
// bursts.
TEST(VirtualModemPacing, PacedDataTakesItsTime) {
  VirtualModemOptions o = Raw();
  o.pace = true;
  testing::VirtualTimeModem m(o);
  m.modem.Open({1, 19200, 0, false});  // 1920 bytes per second
  constexpr std::size_t kBurst = 1920 / Pacer::kBurstsPerSecond;
  testing::TcpCaller caller(m.modem.ListeningPort());
  ASSERT_TRUE(m.program.Sees("RING"));
  m.modem.Write("ATA\r");
  m.clock.Advance(o.answerMs);
  ASSERT_TRUE(m.program.Sees("CONNECT 19200"));
  const std::string text(960, 'p');
  m.modem.Write(text);
  ASSERT_TRUE(caller.Sees(text.substr(0, kBurst)));
  // Each step, once the modem has sent what it may, nothing more leaves until time moves;
  // what may go goes at the latest a burst later.
  // All 960 bytes may have gone once the rest after the first burst has had its time.
  constexpr int kAllMs = static_cast<int>((960 - kBurst) * 1000 / 1920);
  int ms = 0;
  for (; ms + 10 < kAllMs; ms += 10) {
    m.clock.Advance(10);
    const std::size_t due = kBurst + (ms + 10) * 1920 / 1000;
    ASSERT_TRUE(caller.Sees(text.substr(0, due - kBurst))) << ms + 10 << " ms";
    EXPECT_LE(caller.received().size(), due + 1) << ms + 10 << " ms";
  }
  EXPECT_FALSE(caller.Sees(text, 20)) << "all 960 bytes only after " << kAllMs << " ms";
  m.clock.Advance(20);
  EXPECT_TRUE(caller.Sees(text));
}

// A program that keeps the queue full, and time that moves in steps of one and a half
// bursts (as a sender on a busy machine wakes late): the caller still gets speed / 10
// bytes a second. Each step brings more than two bytes, so that seeing them shows the
// modem has served the step.
TEST(VirtualModemPacing, LateStepsKeepTheNominalRate) {
  constexpr int kStepMs = 3 * 1000 / (2 * Pacer::kBurstsPerSecond);
  for (const long speed : {1200L, 2400L, 38400L, 115200L}) {
    SCOPED_TRACE(speed);
    VirtualModemOptions o = Raw();
    o.pace = true;
    testing::VirtualTimeModem m(o);
    m.modem.Open({1, speed, 0, false});
    testing::TcpCaller caller(m.modem.ListeningPort());
    ASSERT_TRUE(m.program.Sees("RING"));
    m.modem.Write("ATA\r");
    m.clock.Advance(o.answerMs);
    ASSERT_TRUE(m.program.Sees("CONNECT " + std::to_string(speed)));
    const double rate = static_cast<double>(speed) / 10;
    const double burst = std::max(1.0, rate / Pacer::kBurstsPerSecond);
    std::string text(static_cast<std::size_t>(rate * 3 + burst + 64), 'p');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    m.modem.Write(text);
    ASSERT_TRUE(caller.Sees(text.substr(0, static_cast<std::size_t>(burst))));
    for (int step = 1; step * kStepMs <= 3000; ++step) {
      m.clock.Advance(kStepMs);
      const auto due = static_cast<std::size_t>(burst + rate * kStepMs / 1000.0 * step);
      ASSERT_TRUE(caller.Sees(text.substr(0, due - 1))) << step * kStepMs << " ms";
      ASSERT_LE(caller.received().size(), due + 1) << step * kStepMs << " ms";
    }
  }
}

}  // namespace
}  // namespace quorven::host

namespace quorven::host {
namespace {

TEST(ScaleModemTimes, DividesProtocolTimesOnly) {
  VirtualModemOptions o;
  o.pace = true;
  const VirtualModemOptions fast = ScaleModemTimes(o, 100);
  EXPECT_EQ(fast.ringOnMs, 20);
  EXPECT_EQ(fast.ringPeriodMs, 60);
  EXPECT_EQ(fast.guardMs, 10);
  EXPECT_EQ(fast.answerMs, 3);
  EXPECT_EQ(fast.closeLingerMs, 20);
  EXPECT_EQ(fast.charsetAnswerMs, 20);
  EXPECT_EQ(fast.charsetHoldMs, o.charsetHoldMs);
  EXPECT_EQ(fast.sendStallMs, o.sendStallMs);
  EXPECT_EQ(fast.maxRings, o.maxRings);
  EXPECT_TRUE(fast.pace);
  EXPECT_EQ(ScaleModemTimes(o, 1e9).guardMs, 1);
  EXPECT_EQ(ScaleModemTimes(o, 0).guardMs, o.guardMs);
}

}  // namespace
}  // namespace quorven::host
