// The serial driver: open texts, the COM port to device mapping through the
// environment, record ends, DTR on close, and devices kept across re-opens.
#include "host/line/serial_driver.h"

#include <gtest/gtest.h>

#include <map>

#include "host/error.h"
#include "host/line/device_name.h"
#include "tests/line/loopback.h"

namespace quorven::host {
namespace {

using testing::FastOptions;
using testing::ProgramSide;
using testing::TcpCaller;

// A device that records what the driver does with it.
class RecordingDevice : public LineDevice {
 public:
  // The speeds are kept in the order of the opens, so a test can tell a device that was opened
  // twice from two devices opened once each.
  void Open(const ComSpecParts& spec) override {
    opened.push_back(spec.speed);
    dtr = true;
  }
  void Close(bool keepDtr) override {
    ++closes;
    if (!keepDtr) dtr = false;
  }
  std::size_t BytesWaiting() override { return 0; }
  std::string Read(std::size_t) override { return ""; }
  void Write(std::string_view data) override { written += data; }
  // Ring and clear-to-send are reported as on even after a close, so a test that sees them off on
  // a closed line knows that the driver masked them.
  LineSignals Signals() override { return {carrier, true, true, dtr}; }
  int WaitFd() const override { return -1; }
  std::string DevicePath() const override { return "/dev/recorded"; }
  std::string BeginChildSession() override { return "/dev/recorded"; }
  void EndChildSession() override {}

  std::vector<long> opened;
  int closes = 0;
  bool dtr = false;
  bool carrier = true;
  std::string written;
};

class SerialDriverTest : public ::testing::Test {
 protected:
  SerialDriverTest()
      : devices_(
            [this](const std::string& device) -> std::unique_ptr<LineDevice> {
              // Noted before the missing-device check, so a failed attempt counts as an open too.
              serialOpens.push_back(device);
              if (device == "/dev/missing") return nullptr;
              auto d = std::make_unique<RecordingDevice>();
              last = d.get();
              return d;
            },
            FastOptions()) {}

  // Drivers made here share the fixture's device cache, so a device can outlive the driver that
  // opened it. The environment is looked up when the driver asks, so a variable set after this
  // call still takes effect.
  SerialDriver Driver(int node = 1) {
    return SerialDriver(
        [this](const std::string& name) -> std::optional<std::string> {
          auto it = env.find(name);
          // An unset variable is told apart from an empty one; the node's loopback port is used
          // for the unset case.
          if (it == env.end()) return std::nullopt;
          return it->second;
        },
        node, devices_);
  }

  std::map<std::string, std::string> env;
  std::vector<std::string> serialOpens;
  // Not owned: the cache holds the device, and this points to the one the factory made last. It
  // stays null until a serial device has been made.
  RecordingDevice* last = nullptr;
  LineDeviceCache devices_;
};

// Gives 0 when the action throws nothing; an exception other than HostError passes through and
// fails the test.
int ErrorCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const HostError& e) {
    return e.code();
  }
  return 0;
}

TEST_F(SerialDriverTest, OpenFailures) {
  env["QUORVEN_COM1"] = "serial:/dev/missing";
  env["QUORVEN_COM2"] = "nonsense";
  env["QUORVEN_COM3"] = "modem:127.0.0.1:99999";
  struct Case {
    const char* comSpec;
    int code;
  };
  // Only the first case has a well-formed text and mapping, so its failure is the device's own.
  // The others fail on the text: an unknown kind of line, a TCP port above 65535, a speed that is
  // no number, and a port that is not a COM port.
  for (const Case& c :
       {Case{"COM1:38400,N,8,1", code::kDeviceUnavailable},
        Case{"COM2:38400,N,8,1", code::kUnableToOpen},
        Case{"COM3:38400,N,8,1", code::kUnableToOpen}, Case{"COM1:fast", code::kUnableToOpen},
        Case{"LPT1:38400,N,8,1", code::kUnableToOpen}}) {
    SerialDriver line = Driver();
    EXPECT_EQ(ErrorCode([&] { line.Open(c.comSpec); }), c.code) << c.comSpec;
    EXPECT_FALSE(line.IsOpen());
  }
}

TEST_F(SerialDriverTest, PortInUseIsUnavailable) {
  // This modem must live until the open below has failed, because it is what holds the port.
  VirtualModem other(FastOptions());
  env["QUORVEN_COM1"] = "modem:127.0.0.1:" + std::to_string(other.ListeningPort());
  SerialDriver line = Driver();
  EXPECT_EQ(ErrorCode([&] { line.Open("COM1:38400,N,8,1"); }), code::kDeviceUnavailable);
}

TEST_F(SerialDriverTest, SerialDeviceFromEnvironmentKeptAcrossOpens) {
  env["QUORVEN_COM2"] = "serial:/dev/ttyS1";
  {
    SerialDriver line = Driver();
    line.Open("COM2:2400,N,8,1,IR5");
    line.Close();
  }
  SerialDriver again = Driver();
  again.Open("COM2:38400,N,8,1");
  // One factory call but two recorded speeds: the second driver got the first one's device from
  // the cache.
  EXPECT_EQ(serialOpens, std::vector<std::string>{"/dev/ttyS1"});
  EXPECT_EQ(last->opened, (std::vector<long>{2400, 38400}));
}

TEST_F(SerialDriverTest, RecordEndIsOneCr) {
  env["QUORVEN_COM1"] = "serial:/dev/ttyS0";
  SerialDriver line = Driver();
  line.Open("COM1:38400,N,8,1");
  // The text's own CR LF goes out untouched and the record end adds a single CR, giving "ATZ", CR,
  // LF, CR. With false nothing is added, so "+++" follows directly.
  line.Write("ATZ\r\n", true);
  line.Write("+++", false);
  EXPECT_EQ(last->written, "ATZ\r\n\r+++");
}

TEST_F(SerialDriverTest, CloseDropsDtrUnlessDt) {
  env["QUORVEN_COM1"] = "serial:/dev/ttyS0";
  SerialDriver line = Driver();
  line.Open("COM1:38400,N,8,1");
  EXPECT_TRUE(line.Signals().carrier);
  line.Close();
  // The modem's carrier shows until it lets the call go; nothing else does.
  const LineSignals closed = line.Signals();
  EXPECT_TRUE(closed.carrier);
  EXPECT_FALSE(closed.ring || closed.clearToSend || closed.dtr);
  last->carrier = false;
  EXPECT_FALSE(line.Signals().carrier);
  EXPECT_FALSE(last->dtr);
  line.Open("COM1:38400,N,8,1,DT");
  line.Close();
  EXPECT_TRUE(last->dtr);
  const LineSignals kept = line.Signals();
  EXPECT_TRUE(kept.dtr);
  // The carrier was lowered on the device above and stays low here; ring and clear-to-send are
  // still on there, so the driver has to hide them.
  EXPECT_FALSE(kept.carrier || kept.ring || kept.clearToSend);
  EXPECT_EQ(line.BytesWaiting(), 0u);
  EXPECT_EQ(line.WaitFd(), -1);
}

TEST_F(SerialDriverTest, ReopenWithDtKeepsDtrThroughout) {
  env["QUORVEN_COM1"] = "serial:/dev/ttyS0";
  SerialDriver line = Driver();
  line.Open("COM1:38400,N,8,1");
  // A baseline, so that only closes made by the Reopen are counted.
  const int closesBefore = last->closes;
  line.Reopen("COM1:38400,N,8,1,DT");
  EXPECT_EQ(last->closes, closesBefore);  // never closed, so DTR never dropped
  EXPECT_TRUE(last->dtr);
  line.Close();
  EXPECT_TRUE(last->dtr);  // and the DT option holds at the close
  env["QUORVEN_COM2"] = "serial:/dev/ttyS1";
  line.Open("COM1:38400,N,8,1");
  line.Reopen("COM2:38400,N,8,1");  // another device: closed and opened
  EXPECT_EQ(serialOpens.back(), "/dev/ttyS1");
}

TEST_F(SerialDriverTest, ModemKeepsListeningWhileClosedAndAcrossDrivers) {
  env["QUORVEN_COM1"] = "modem:127.0.0.1:0";
  VirtualModem* modem = nullptr;
  {
    SerialDriver line = Driver();
    line.Open("COM1:38400,N,8,1");
    line.Close();
    // Asking the cache with the same text, port 0 included, finds the modem the driver opened. The
    // fixture's cache owns it, so the pointer outlasts the driver's block.
    modem = dynamic_cast<VirtualModem*>(&devices_.Device("modem:127.0.0.1:0"));
    ASSERT_NE(modem, nullptr);
  }
  // The caller connects while no driver has the line open; the RING read later shows that the
  // modem kept the call.
  TcpCaller caller(modem->ListeningPort());
  SerialDriver line = Driver();
  line.Open("COM1:38400,N,8,1");
  ProgramSide program(*modem);
  ASSERT_TRUE(program.Sees("RING"));
  line.Write("ATA", true);
  ASSERT_TRUE(program.Sees("CONNECT 38400"));
  EXPECT_TRUE(line.Signals().carrier);
  EXPECT_EQ(line.DevicePath(), "modem:127.0.0.1:" + std::to_string(modem->ListeningPort()));
}

// The line moved to another port (the configuration screen's COM port): the modem
// given up stops listening, so that its callers are refused instead of answered by
// nobody, and the port is free for another node.
TEST_F(SerialDriverTest, AModemGivenUpForAnotherLineStopsListening) {
  env["QUORVEN_COM1"] = "modem:127.0.0.1:0";
  env["QUORVEN_COM2"] = "serial:/dev/ttyS1";
  SerialDriver line = Driver();
  line.Open("COM1:38400,N,8,1");
  auto* modem = dynamic_cast<VirtualModem*>(&devices_.Device("modem:127.0.0.1:0"));
  ASSERT_NE(modem, nullptr);
  // Copied now, so that the later connection attempt need not touch the modem once the driver has
  // given it up.
  const int port = modem->ListeningPort();
  EXPECT_TRUE(TcpCaller(port).connected());
  line.Reopen("COM2:38400,N,8,1");
  EXPECT_EQ(line.DevicePath(), "/dev/recorded");
  EXPECT_FALSE(TcpCaller(port).connected());
  line.Reopen("COM2:2400,N,8,1");  // the same line again: nothing is given up
  // Still one: the second Reopen reused the device, and the modem was not made by this factory.
  EXPECT_EQ(serialOpens.size(), 1u);
}

TEST_F(SerialDriverTest, UnsetVariableUsesTheNodesLoopbackPort) {
  // Finds a free port and picks the node number that maps to it.
  int port = 0;
  {
    // The probe must be gone before the driver opens, or the port would still be taken.
    VirtualModem probe(FastOptions());
    port = probe.ListeningPort();
  }
  // The default port is 2322 plus the node number: node 1 gets 2323, and a free port of 40000
  // calls for node 37678.
  SerialDriver line = Driver(port - 2322);
  line.Open("COM1:38400,N,8,1");
  EXPECT_EQ(line.DevicePath(), "modem:127.0.0.1:" + std::to_string(port));
  TcpCaller caller(port);
  EXPECT_TRUE(caller.connected());
}

}  // namespace
}  // namespace quorven::host
