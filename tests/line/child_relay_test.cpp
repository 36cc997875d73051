// A child program on the virtual modem's pseudo-terminal, run by the real child
// runner, with a loopback caller on the other end.
#include <gtest/gtest.h>
#include <signal.h>

#include <future>

#include "host/child_runner.h"
#include "host/line/virtual_modem.h"
#include "tests/line/loopback.h"

namespace quorven::host {
namespace {

using testing::FastOptions;
using testing::PauseMs;
using testing::ProgramSide;
using testing::TcpCaller;

constexpr ComSpecParts kCom1{1, 38400, 0, false};

class ChildRelayTest : public ::testing::Test {
 protected:
  ChildRelayTest() : modem(Options()), program(modem), caller(modem.ListeningPort()) {
    modem.Open(kCom1);
  }
  static VirtualModemOptions Options() {
    VirtualModemOptions o = FastOptions();
    o.raw = true;
    return o;
  }
  void SetUp() override {
    ASSERT_TRUE(program.Sees("RING"));
    modem.Write("ATA\r");
    ASSERT_TRUE(program.Sees("CONNECT 38400\r\n"));
    program.Take();
  }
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

  VirtualModem modem;
  ProgramSide program;
  TcpCaller caller;
  RealChildRunner runner;
};

TEST_F(ChildRelayTest, OutputReachesTheCallerAndKeysReachTheChild) {
  auto child = Start("echo hello; read line; echo \"got:$line\"; exit 6");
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

TEST_F(ChildRelayTest, ChildEscapesAndHangsUp) {
  PauseMs(80);  // the guard time before the escape
  auto child = Start("printf '+++'; read blank; read result; printf 'ATH0\\r'; read more; exit 5");
  EXPECT_TRUE(caller.Sees("+++"));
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
