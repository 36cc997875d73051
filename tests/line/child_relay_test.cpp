// A child program on the virtual modem's pseudo-terminal, run by the real child
// runner, with a loopback caller on the other end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "host/child_runner.h"
#include "host/line/virtual_modem.h"
#include "tests/line/loopback.h"

namespace quorven::host {
namespace {

using testing::AllByteValues;
using testing::TcpCaller;
using testing::TelnetEncoded;
using testing::TempDir;

constexpr ComSpecParts kCom1{1, 38400, 0, false};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ChildRelayTest : public ::testing::Test, public testing::VirtualTimeModem {
 protected:
  ChildRelayTest() : VirtualTimeModem(Options()), caller(modem.ListeningPort()) {}
  static VirtualModemOptions Options() {
    VirtualModemOptions o;
    o.raw = true;
    return o;
  }
  void SetUp() override { Answer(caller); }
  // Starts a shell script as the child on the line's terminal.
  std::future<int> Start(const std::string& script) {
    ChildRequest request;
    request.argv = {"/bin/sh", "-c", script};
    request.terminalPath = modem.BeginChildSession();
    return std::async(std::launch::async, [this, request] { return runner.Run(request); });
  }
  static bool Ends(std::future<int>& child) {
    return child.wait_for(std::chrono::milliseconds(testing::kTimeoutMs)) ==
           std::future_status::ready;
  }

  TcpCaller caller;
  RealChildRunner runner;
  TempDir dir;
};

TEST_F(ChildRelayTest, ChildThatCooksItsLineReadsALine) {
  // As the demo batch files do before a shell read.
  auto child = Start("stty sane -isig; echo hello; read line; echo \"got:$line\"; exit 6");
  EXPECT_TRUE(caller.Sees("hello\r\n"));
  caller.Send("abc\r");
  EXPECT_TRUE(caller.Sees("got:abc\r\n"));
  ASSERT_TRUE(Ends(child));
  EXPECT_EQ(child.get(), 6);
  modem.EndChildSession();
  EXPECT_TRUE(modem.Signals().carrier);
  modem.Write("back to the program");
  EXPECT_TRUE(caller.Sees("back to the program"));
}

// The caller's escape sequence and signal keys are data for the child: the terminal
// neither echoes "+++" back into the modem nor turns Ctrl-C or Ctrl-\ into signals.
TEST_F(ChildRelayTest, EscapeAndSignalKeysFromTheCallerReachTheChildAsData) {
  const std::string keys = dir.path + "/keys";
  // The child says when it has the escape: an echo of it by the terminal would have
  // reached the modem before that word, so the guard time after it is a fair test.
  auto child = Start("printf ready; head -c 3 > '" + keys + "'; printf got; head -c 5 >> '" + keys +
                     "'; printf done; exit 0");
  ASSERT_TRUE(caller.Sees("ready"));
  clock.Advance(options.guardMs);
  caller.Send("+++");
  ASSERT_TRUE(caller.Sees("readygot"));
  clock.Advance(options.guardMs);
  caller.Send(
      "\x03\x1c"
      "abc");
  ASSERT_TRUE(caller.Sees("done"));
  ASSERT_TRUE(Ends(child));
  EXPECT_EQ(child.get(), 0);
  EXPECT_EQ(Slurp(keys),
            "+++\x03\x1c"
            "abc");
  EXPECT_EQ(caller.received(), "readygotdone");
  modem.EndChildSession();
  EXPECT_TRUE(modem.Signals().carrier);
  modem.Write("still online");  // in command mode this would be a command
  EXPECT_TRUE(caller.Sees("still online"));
  EXPECT_EQ(program.Take(), "");
}

TEST_F(ChildRelayTest, CallerHangingUpEndsAChildReadingItsTerminal) {
  auto child = Start("echo ready; while read line; do :; done; exit 3");
  ASSERT_TRUE(caller.Sees("ready"));
  caller.Close();
  ASSERT_TRUE(Ends(child));
  const int status = child.get();
  EXPECT_TRUE(status == 128 + SIGHUP || status == 3) << status;
  modem.EndChildSession();
  EXPECT_TRUE(program.Sees("NO CARRIER"));
  EXPECT_FALSE(modem.Signals().carrier);
}

// A door that ignores the hang-up does not keep the line: once the caller is gone it is
// ended after the grace, and the modem is free for the next call.
TEST_F(ChildRelayTest, CallerHangingUpEndsAChildThatIgnoresTheHangUp) {
  RealChildRunner ending({}, ChildEndTimes{50, 50, 50});
  ChildRequest request;
  request.argv = {"/bin/sh", "-c", "trap '' HUP; echo ready; while :; do sleep 1; done"};
  request.terminalPath = modem.BeginChildSession();
  std::string told;
  request.tell = [&told](const std::string& text) { told += text; };
  auto child = std::async(std::launch::async, [&] { return ending.Run(request); });
  ASSERT_TRUE(caller.Sees("ready"));
  caller.Close();
  ASSERT_TRUE(Ends(child));
  EXPECT_EQ(child.get(), 128 + SIGTERM);
  EXPECT_EQ(told,
            "the process group of /bin/sh went on after its terminal hung up: ended with SIGTERM");
  modem.EndChildSession();
  EXPECT_TRUE(program.Sees("NO CARRIER"));
  EXPECT_FALSE(modem.Signals().carrier);
}

TEST_F(ChildRelayTest, ChildEscapesAndHangsUp) {
  clock.Advance(options.guardMs);  // before the escape
  auto child = Start("printf '+++'; read blank; read result; printf 'ATH0\\r'; read more; exit 5");
  EXPECT_TRUE(caller.Sees("+++"));
  clock.Advance(options.guardMs);  // after it: the child reads the OK and hangs up
  EXPECT_TRUE(caller.SeesClose());
  ASSERT_TRUE(Ends(child));
  const int status = child.get();
  EXPECT_TRUE(status == 128 + SIGHUP || status == 5) << status;
  EXPECT_FALSE(modem.Signals().carrier);
  modem.EndChildSession();
  EXPECT_EQ(caller.received(), "+++");
}

TEST_F(ChildRelayTest, DevicePathIsTheTerminalDuringTheSession) {
  const std::string idle = modem.DevicePath();
  const std::string tty = modem.BeginChildSession();
  EXPECT_EQ(modem.DevicePath(), tty);
  EXPECT_EQ(tty.rfind("/dev/pts/", 0), 0u);
  modem.EndChildSession();
  EXPECT_EQ(modem.DevicePath(), idle);
}

}  // namespace
}  // namespace quorven::host

namespace quorven::host {
namespace {

// The relay keeps the telnet rules: telnet newlines become one CR before the child's
// terminal sees them, IAC from the child is doubled, negotiation never reaches it.
TEST(ChildRelayTelnet, TelnetRulesHoldThroughTheTerminal) {
  testing::VirtualTimeModem m({});
  VirtualModem& modem = m.modem;
  testing::TcpCaller caller(modem.ListeningPort());
  m.Answer(caller);
  RealChildRunner runner;
  ChildRequest request;
  // Raw terminal input so the child sees exactly the bytes the modem relays.
  request.argv = {"/bin/sh", "-c",
                  "stty raw -echo; printf 'go\\377'; "
                  "dd bs=1 count=5 2>/dev/null | od -An -c > \"$OUT\""};
  char pattern[] = "/tmp/quorven-relay-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  request.env = {{"OUT", dir + "/keys"}};
  request.terminalPath = modem.BeginChildSession();
  auto child = std::async(std::launch::async, [&] { return runner.Run(request); });
  ASSERT_TRUE(caller.Sees("go\xff\xff"));
  caller.Send(
      "\xff\xfb\x18"
      "a\r\nb\r");  // IAC WILL TTYPE, then two telnet newlines
  caller.Send(std::string("\0c", 2));
  ASSERT_EQ(child.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(child.get(), 0);
  modem.EndChildSession();
  std::ifstream in(dir + "/keys");
  std::string keys((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string compact;
  for (char c : keys) {
    if (c != ' ' && c != '\n') compact += c;
  }
  EXPECT_EQ(compact, "a\\rb\\rc");
  std::filesystem::remove_all(dir);
}

// Every byte value through a child both ways, byte for byte, with nothing added or
// echoed: the child sends them all, then reads them back from the caller.
class ChildLineRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(ChildLineRoundTrip, EveryByteValueBothWays) {
  const bool raw = GetParam();
  VirtualModemOptions options = testing::FastOptions();
  options.raw = raw;
  VirtualModem modem(options);
  modem.Open({1, 38400, 0, false});
  testing::ProgramSide program(modem);
  testing::TcpCaller caller(modem.ListeningPort());
  ASSERT_TRUE(program.Sees("RING"));
  modem.Write("ATA\r");
  ASSERT_TRUE(program.Sees("CONNECT 38400"));
  TempDir dir;
  const std::string all = AllByteValues();
  std::ofstream(dir.path + "/all", std::ios::binary) << all;
  RealChildRunner runner;
  ChildRequest request;
  request.argv = {"/bin/sh", "-c", "printf go; cat all; head -c 256 > keys; printf end"};
  request.workingDirectory = dir.path;
  request.terminalPath = modem.BeginChildSession();
  auto child = std::async(std::launch::async, [&] { return runner.Run(request); });
  const std::string fromChild = raw ? all : TelnetEncoded(all, false);
  ASSERT_TRUE(caller.Sees("go" + fromChild));
  caller.Send(raw ? all : TelnetEncoded(all, true));
  ASSERT_TRUE(caller.Sees("end"));
  ASSERT_EQ(child.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(child.get(), 0);
  modem.EndChildSession();
  EXPECT_EQ(Slurp(dir.path + "/keys"), all);
  const std::string& got = caller.received();
  EXPECT_EQ(got.substr(got.find("go")), "go" + fromChild + "end");
}

INSTANTIATE_TEST_SUITE_P(Modes, ChildLineRoundTrip, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                           return mode.param ? "Raw" : "Telnet";
                         });

// A caller resetting the connection while a child runs: the child gets the hang-up and
// the modem goes quiet.
TEST(ChildRelayTelnet, ResetDuringAChildSession) {
  testing::VirtualTimeModem m({});
  VirtualModem& modem = m.modem;
  testing::ProgramSide& program = m.program;
  auto caller = std::make_unique<testing::TcpCaller>(modem.ListeningPort());
  m.Answer(*caller);
  RealChildRunner runner;
  ChildRequest request;
  request.argv = {"/bin/sh", "-c", "echo ready; while :; do read line || exit 9; done"};
  request.terminalPath = modem.BeginChildSession();
  auto child = std::async(std::launch::async, [&] { return runner.Run(request); });
  ASSERT_TRUE(caller->Sees("ready"));
  caller->Reset();
  ASSERT_EQ(child.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  const int status = child.get();
  EXPECT_TRUE(status == 128 + SIGHUP || status == 9) << status;
  modem.EndChildSession();
  ASSERT_TRUE(program.Sees("NO CARRIER"));
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  testing::PauseMs(500);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  const double usedMs =
      static_cast<double>((after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1000000 +
                          (after.ru_utime.tv_usec - before.ru_utime.tv_usec) +
                          (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1000000 +
                          (after.ru_stime.tv_usec - before.ru_stime.tv_usec)) /
      1000.0;
  EXPECT_LT(usedMs, 5.0) << "below 1% of 500 ms";
}

}  // namespace
}  // namespace quorven::host
