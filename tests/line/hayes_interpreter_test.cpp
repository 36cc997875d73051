// The Hayes command interpreter against a recording host: echo, result formats,
// S registers and what each command asks of the modem.
#include "host/line/hayes_interpreter.h"

#include <gtest/gtest.h>

namespace quorven::host {
namespace {

// Stands in for the modem and records what the interpreter does with it. Tests set the public
// flags to choose what the modem answers, then compare the text sent to the program and the
// actions asked for.
class FakeHost : public HayesHost {
 public:
  void ToProgram(std::string_view bytes) override { out += bytes; }
  bool Answer() override {
    actions += "A";
    return ringing;
  }
  void HangUp() override { actions += "H"; }
  void GoOffHook() override { actions += "K"; }
  bool ReturnOnline() override {
    actions += "O";
    return held;
  }
  // A fixed speed, so that a connect result is predictable: "CONNECT 38400" in words, 17 as a
  // number.
  long ConnectSpeed() const override { return 38400; }
  bool EchoAllowed() const override { return echoAllowed; }
  bool AcceptsCommands() const override { return acceptsCommands; }

  std::string out;
  // One letter for each request, in the order they came: ATH, ATH0 and ATH1 leave "HHK".
  std::string actions;
  // What Answer returns. While it is false, ATA ends in NO CARRIER; held does the same for ATO.
  bool ringing = false;
  bool held = false;
  bool echoAllowed = true;
  bool acceptsCommands = true;
};

struct Case {
  const char* name;
  std::string input;
  std::string output;
  std::string actions;
  // GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
  // row.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// Echo is part of the output, so most rows send ATE0 first: that line is still echoed, later ones
// are not. An error drops the rest of its line: in "ATH1Y H0" only H1 runs, leaving "K". "AT" and
// 254 blanks make 256 characters, too many for a line. A/ acts at once without a line end. S3=35
// makes '#' the line end, already in the reply to the command that sets it, and then "AT#" is a
// whole line.
const std::vector<Case> kCases = {
    {"ok", "AT\r", "AT\r\r\nOK\r\n", ""},
    {"configured command with CR LF and the driver's CR", "ATZ\r\n\r", "ATZ\r\r\nOK\r\n\n\r", "H"},
    {"echo off stops echo after it", "ATE0\rATV0\r", "ATE0\r\r\nOK\r\n0\r", ""},
    {"numeric codes", "ATE0V0\rAT\rATX9\r", "ATE0V0\r0\r0\r4\r", ""},
    {"quiet", "ATE0Q1\rAT\rATX9\r", "ATE0Q1\r", ""},
    {"unknown command", "ATE0\rATY\r", "ATE0\r\r\nOK\r\n\r\nERROR\r\n", ""},
    {"dialling is not supported", "ATE0\rATDT123\r", "ATE0\r\r\nOK\r\n\r\nERROR\r\n", ""},
    {"value out of range", "ATE0\rATE2\r", "ATE0\r\r\nOK\r\n\r\nERROR\r\n", ""},
    {"error stops the rest of the line", "ATE0\rATH1Y H0\r", "ATE0\r\r\nOK\r\n\r\nERROR\r\n", "K"},
    {"line too long", "ATE0\rAT" + std::string(254, ' ') + "\r", "ATE0\r\r\nOK\r\n\r\nERROR\r\n",
     ""},
    {"hang up and off hook", "ATE0\rATH\rATH0\rATH1\r",
     "ATE0\r\r\nOK\r\n\r\nOK\r\n\r\nOK\r\n\r\nOK\r\n", "HHK"},
    {"answer without a ring", "ATE0\rATA\r", "ATE0\r\r\nOK\r\n\r\nNO CARRIER\r\n", "A"},
    {"online without a call", "ATE0\rATO\r", "ATE0\r\r\nOK\r\n\r\nNO CARRIER\r\n", "O"},
    {"registers", "ATE0\rATS0=3S0?\r", "ATE0\r\r\nOK\r\n\r\n003\r\n\r\nOK\r\n", ""},
    {"register defaults", "ATE0\rATS2?S12?\r", "ATE0\r\r\nOK\r\n\r\n043\r\n\r\n050\r\n\r\nOK\r\n",
     ""},
    {"register out of range", "ATE0\rATS40=1\r", "ATE0\r\r\nOK\r\n\r\nERROR\r\n", ""},
    {"reset restores defaults", "ATE0V0\rATZ\rAT\r", "ATE0V0\r0\r\r\nOK\r\nAT\r\r\nOK\r\n", "H"},
    {"factory settings", "ATE0\rAT&F\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n", "H"},
    {"identification", "ATE0\rATI\r", "ATE0\r\r\nOK\r\n\r\nQuorven Virtual Modem\r\n\r\nOK\r\n",
     ""},
    {"repeat last line", "ATE0\rATS0?\rA/",
     "ATE0\r\r\nOK\r\n\r\n000\r\n\r\nOK\r\n\r\n000\r\n\r\nOK\r\n", ""},
    {"common init string", "ATE0\rAT&C1&D2&K3M1L2X4\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n", ""},
    {"S3 changes the line end", "ATE0\rATS3=35\rAT#", "ATE0\r\r\nOK\r\n#\nOK#\n#\nOK#\n", ""},
};

class HayesInterpreterTest : public ::testing::TestWithParam<Case> {};

TEST_P(HayesInterpreterTest, Dialogue) {
  FakeHost host;
  HayesInterpreter hayes(host);
  hayes.Feed(GetParam().input);
  EXPECT_EQ(host.out, GetParam().output);
  EXPECT_EQ(host.actions, GetParam().actions);
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// row names must still differ once blanks and signs have become underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HayesInterpreterTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           std::string n = p.param.name;
                           for (char& c : n) {
                             // The cast is needed because isalnum is undefined for a negative
                             // char.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

TEST(HayesInterpreter, AnswerStopsTheLineAndLeavesConnectToTheModem) {
  FakeHost host;
  host.ringing = true;
  HayesInterpreter hayes(host);
  // H1 behind the A must not run, or the actions would read "AK". Nothing is printed for the
  // successful answer until the modem calls Report.
  hayes.Feed("ATE0\rATAH1\r");
  EXPECT_EQ(host.out, "ATE0\r\r\nOK\r\n");
  EXPECT_EQ(host.actions, "A");
  hayes.Report(HayesResult::kConnect);
  EXPECT_EQ(host.out, "ATE0\r\r\nOK\r\n\r\nCONNECT 38400\r\n");
}

// Feed returns how many bytes it took, so its caller can treat the rest as data.
TEST(HayesInterpreter, FeedStopsWhenCommandModeEnds) {
  FakeHost host;
  HayesInterpreter hayes(host);
  EXPECT_EQ(hayes.Feed("AT\r\n"), 4u);
  host.acceptsCommands = false;
  // The host is out of command mode from the start here, yet the first byte is still taken: the
  // result is 1, and the rest of the input stays with the caller.
  EXPECT_EQ(hayes.Feed("ATO\r\n\rdata"), 1u);
}

TEST(HayesInterpreter, NumericConnectCodes) {
  EXPECT_EQ(ConnectCode(2400), 10);
  EXPECT_EQ(ConnectCode(38400), 17);
  EXPECT_EQ(ConnectCode(300), 1);
  FakeHost host;
  host.ringing = true;
  HayesInterpreter hayes(host);
  // V0 turns results into numbers ended by CR alone, so OK is "0\r" and the connect at 38400 is
  // "17\r".
  hayes.Feed("ATE0V0\r");
  hayes.Report(HayesResult::kConnect);
  EXPECT_EQ(host.out, "ATE0V0\r0\r17\r");
}

// Echo is on by default, but the host can veto it; only the echo goes, the result is still sent.
TEST(HayesInterpreter, NoEchoWhereTheTerminalEchoes) {
  FakeHost host;
  host.echoAllowed = false;
  HayesInterpreter hayes(host);
  hayes.Feed("AT\r");
  EXPECT_EQ(host.out, "\r\nOK\r\n");
}

TEST(HayesInterpreter, DtrAndCarrierOptions) {
  FakeHost host;
  HayesInterpreter hayes(host);
  // These are the defaults before any command; both must change together below, from two options
  // on one line.
  EXPECT_EQ(hayes.DtrMode(), 2);
  EXPECT_EQ(hayes.CarrierMode(), 1);
  hayes.Feed("AT&D0&C0\r");
  EXPECT_EQ(hayes.DtrMode(), 0);
  EXPECT_EQ(hayes.CarrierMode(), 0);
  hayes.Feed("AT&D3&D\r");
  EXPECT_EQ(hayes.DtrMode(), 0);
  EXPECT_EQ(hayes.AutoAnswerRings(), 0);
}

}  // namespace
}  // namespace quorven::host
