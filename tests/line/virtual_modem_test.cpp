// The virtual modem over real loopback sockets: ringing, answering, data both ways,
// carrier loss, DTR, busy, the escape to command mode and result code formats.
#include "host/line/virtual_modem.h"

#include <gtest/gtest.h>

#include "tests/line/loopback.h"

namespace quorven::host {
namespace {

using testing::FastOptions;
using testing::PauseMs;
using testing::ProgramSide;
using testing::TcpCaller;

constexpr ComSpecParts kCom1{1, 38400, 0, false};

class VirtualModemTest : public ::testing::Test {
 protected:
  explicit VirtualModemTest(VirtualModemOptions options = Raw(FastOptions()))
      : modem(options), program(modem) {
    modem.Open(kCom1);
  }
  static VirtualModemOptions Raw(VirtualModemOptions o) {
    o.raw = true;
    return o;
  }
  // A caller rings and the program answers.
  void Answer(TcpCaller& caller) {
    ASSERT_TRUE(caller.connected());
    ASSERT_TRUE(program.Sees("\r\nRING\r\n"));
    modem.Write("ATA\r");
    ASSERT_TRUE(program.Sees("\r\nCONNECT 38400\r\n"));
    program.Take();
  }
  void Escape() {
    PauseMs(80);
    modem.Write("+++");
    ASSERT_TRUE(program.Sees("\r\nOK\r\n"));
    program.Take();
  }

  VirtualModem modem;
  ProgramSide program;
};

TEST_F(VirtualModemTest, CallRingsUntilAnsweredThenConnectsWithCarrier) {
  TcpCaller caller(modem.ListeningPort());
  EXPECT_FALSE(modem.Signals().carrier);
  ASSERT_TRUE(program.Sees("\r\nRING\r\n"));
  ASSERT_TRUE(program.Sees("RING\r\n\r\nRING\r\n")) << "rings repeat in the cadence";
  modem.Write("ATA\r");
  ASSERT_TRUE(program.Sees("ATA\r\r\nCONNECT 38400\r\n"));
  const LineSignals s = modem.Signals();
  EXPECT_TRUE(s.carrier);
  EXPECT_FALSE(s.ring);
  EXPECT_TRUE(s.dtr);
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

TEST_F(VirtualModemTest, PlusesWithoutGuardTimeAreData) {
  TcpCaller caller(modem.ListeningPort());
  Answer(caller);
  modem.Write("a+++b");
  PauseMs(80);
  modem.Write("c+++");
  modem.Write("d");
  EXPECT_TRUE(caller.Sees("a+++bc+++d"));
  PauseMs(80);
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
  ASSERT_TRUE(program.Sees("17\r"));
  caller.Close();
  ASSERT_TRUE(program.Sees("3\r"));
}

TEST_F(VirtualModemTest, AutoAnswerAfterS0Rings) {
  modem.Write("ATS0=2\r");
  ASSERT_TRUE(program.Sees("OK"));
  program.Take();
  TcpCaller caller(modem.ListeningPort());
  ASSERT_TRUE(program.Sees("\r\nRING\r\n\r\nRING\r\n\r\nCONNECT 38400\r\n"));
  EXPECT_TRUE(modem.Signals().carrier);
}

TEST_F(VirtualModemTest, CallerGivingUpWhileRingingLowersRing) {
  auto caller = std::make_unique<TcpCaller>(modem.ListeningPort());
  ASSERT_TRUE(program.Sees("RING"));
  caller.reset();
  ASSERT_TRUE(testing::Eventually([&] { return modem.Stats().callerClosed == 1; }));
  TcpCaller next(modem.ListeningPort());
  program.Take();
  ASSERT_TRUE(program.Sees("RING"));
  modem.Write("ATA\r");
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
  PauseMs(30);
  EXPECT_EQ(modem.BytesWaiting(), 0u);
  modem.Open(kCom1);
  ASSERT_TRUE(program.Sees("RING"));
}

TEST_F(VirtualModemTest, DataAfterOnLineCommandInTheSameWrite) {
  TcpCaller caller(modem.ListeningPort());
  Answer(caller);
  Escape();
  modem.Write("ATO\rafter ATO");
  EXPECT_TRUE(caller.Sees("after ATO"));
  EXPECT_TRUE(program.Sees("CONNECT 38400"));
}

class AnswerDelayTest : public VirtualModemTest {
 protected:
  static VirtualModemOptions Options() {
    VirtualModemOptions o = Raw(FastOptions());
    o.answerMs = 500;
    return o;
  }
  AnswerDelayTest() : VirtualModemTest(Options()) {}
};

// The echo of the answer command and the CONNECT come apart, as from a real modem, and
// the line ends after the command are neither echoed nor sent to the caller.
TEST_F(AnswerDelayTest, ConnectFollowsTheHandshake) {
  TcpCaller caller(modem.ListeningPort());
  ASSERT_TRUE(program.Sees("RING"));
  program.Take();
  const std::int64_t start = testing::SteadyMs();
  modem.Write("ATA\r\n\r");
  EXPECT_EQ(program.Take(), "ATA\r");
  EXPECT_FALSE(modem.Signals().carrier);
  ASSERT_TRUE(program.Sees("\r\nCONNECT 38400\r\n"));
  EXPECT_GE(testing::SteadyMs() - start, 500);
  EXPECT_TRUE(modem.Signals().carrier);
  EXPECT_EQ(program.Take(), "\r\nCONNECT 38400\r\n");
  modem.Write("x");
  EXPECT_TRUE(caller.Sees("x"));
  EXPECT_EQ(caller.received(), "x");
}

TEST_F(AnswerDelayTest, CallerLeavingDuringTheHandshakeGivesNoCarrier) {
  auto caller = std::make_unique<TcpCaller>(modem.ListeningPort());
  ASSERT_TRUE(program.Sees("RING"));
  modem.Write("ATA\r");
  caller.reset();
  ASSERT_TRUE(program.Sees("NO CARRIER"));
  EXPECT_EQ(program.Take().find("CONNECT"), std::string::npos);
  EXPECT_FALSE(modem.Signals().carrier);
}

class LongLingerTest : public VirtualModemTest {
 protected:
  static VirtualModemOptions Options() {
    VirtualModemOptions o = Raw(FastOptions());
    o.closeLingerMs = 60000;
    return o;
  }
  LongLingerTest() : VirtualModemTest(Options()) {}
};

// A hang-up flushes what the program sent and closes at once, without waiting for the
// caller to close first.
TEST_F(LongLingerTest, HangUpFlushesThenClosesAtOnce) {
  TcpCaller caller(modem.ListeningPort());
  Answer(caller);
  modem.Write("Goodbye!\r\n");
  modem.Close(false);
  EXPECT_TRUE(caller.SeesClose(testing::kTimeoutMs));
  EXPECT_EQ(caller.received(), "Goodbye!\r\n");
}

class RingCadenceTest : public VirtualModemTest {
 protected:
  static VirtualModemOptions Options() {
    VirtualModemOptions o = Raw(FastOptions());
    o.ringOnMs = 10000;
    o.ringPeriodMs = 20000;
    return o;
  }
  RingCadenceTest() : VirtualModemTest(Options()) {}
};

TEST_F(RingCadenceTest, RingIndicatorIsUpWhileRinging) {
  EXPECT_FALSE(modem.Signals().ring);
  TcpCaller caller(modem.ListeningPort());
  ASSERT_TRUE(program.Sees("RING"));
  EXPECT_TRUE(modem.Signals().ring);
  modem.Write("ATA\r");
  ASSERT_TRUE(program.Sees("CONNECT"));
  EXPECT_FALSE(modem.Signals().ring);
}

class NoAnswerTest : public VirtualModemTest {
 protected:
  static VirtualModemOptions Options() {
    VirtualModemOptions o = Raw(FastOptions());
    o.maxRings = 3;
    return o;
  }
  NoAnswerTest() : VirtualModemTest(Options()) {}
};

TEST_F(NoAnswerTest, UnansweredCallerIsToldAndClosed) {
  TcpCaller caller(modem.ListeningPort());
  EXPECT_TRUE(caller.Sees("NO ANSWER"));
  EXPECT_TRUE(caller.SeesClose());
  EXPECT_EQ(program.Take(), "\r\nRING\r\n\r\nRING\r\n\r\nRING\r\n");
  EXPECT_FALSE(modem.Signals().ring);
  EXPECT_EQ(modem.Stats().unanswered, 1u);
}

}  // namespace
}  // namespace quorven::host

namespace quorven::host {
namespace {

// Pacing: data to the caller at no more than speed / 10 bytes per second.
TEST(VirtualModemPacing, PacedDataTakesItsTime) {
  VirtualModemOptions o = testing::FastOptions();
  o.raw = true;
  o.pace = true;
  VirtualModem modem(o);
  modem.Open({1, 19200, 0, false});  // 1920 bytes per second
  testing::ProgramSide program(modem);
  testing::TcpCaller caller(modem.ListeningPort());
  ASSERT_TRUE(program.Sees("RING"));
  modem.Write("ATA\r");
  ASSERT_TRUE(program.Sees("CONNECT 19200"));
  const std::string text(960, 'p');
  const std::int64_t start = testing::SteadyMs();
  modem.Write(text);
  ASSERT_TRUE(caller.Sees(text)) << caller.received().size();
  const std::int64_t elapsed = testing::SteadyMs() - start;
  // 960 bytes minus one burst of 38 bytes at 1920 bytes per second: at least 480 ms.
  EXPECT_GE(elapsed, 470);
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
  EXPECT_EQ(fast.sendStallMs, o.sendStallMs);
  EXPECT_EQ(fast.maxRings, o.maxRings);
  EXPECT_TRUE(fast.pace);
  EXPECT_EQ(ScaleModemTimes(o, 1e9).guardMs, 1);
  EXPECT_EQ(ScaleModemTimes(o, 0).guardMs, o.guardMs);
}

}  // namespace
}  // namespace quorven::host
