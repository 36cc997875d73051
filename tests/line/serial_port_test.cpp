// The serial port device over a pseudo-terminal pair: the test holds the master side and
// plays the modem; the port opens the slave side by path.
#include "host/line/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "host/error.h"
#include "host/line/serial_handle.h"
#include "tests/line/loopback.h"

namespace quorven::host {
namespace {

using namespace std::chrono_literals;
using testing::AllByteValues;

constexpr int kWaitMs = 2000;  // bound for bytes to cross the pty; normally immediate

// A pseudo-terminal pair. The slave is named through /proc so that the path opens on
// hosts whose /dev/pts does not show the pair.
class PtyPair {
 public:
  PtyPair() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) std::abort();
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    path_ = "/proc/self/fd/" + std::to_string(slave_);
  }
  ~PtyPair() {
    close(master_);
    close(slave_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& path() const { return path_; }
  int slave() const { return slave_; }
  void ToPort(const std::string& bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads from the master until `count` bytes came or the bound passed.
  std::string FromPort(std::size_t count) const {
    std::string got;
    char buffer[512];
    while (got.size() < count) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, kWaitMs) <= 0) break;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  termios SlaveSettings() const {
    termios t{};
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    return t;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

ComSpecParts Spec(long speed) {
  ComSpecParts spec;
  spec.port = 1;
  spec.speed = speed;
  return spec;
}

// Reads from the port until `count` bytes came or the bound passed.
std::string ReadPort(SerialPort& port, std::size_t count) {
  std::string got;
  while (got.size() < count) {
    pollfd p{port.WaitFd(), POLLIN, 0};
    if (poll(&p, 1, kWaitMs) <= 0) break;
    got += port.Read(port.BytesWaiting() + 1);
  }
  return got;
}

void ExpectDataBothWays(SerialPort& port, const PtyPair& pty) {
  const std::string bytes = AllByteValues();
  port.Write("ATZ\r\n\r" + bytes);
  EXPECT_EQ(pty.FromPort(bytes.size() + 6), "ATZ\r\n\r" + bytes);
  pty.ToPort("OK\r\n" + bytes);
  EXPECT_EQ(ReadPort(port, bytes.size() + 4), "OK\r\n" + bytes);
  EXPECT_EQ(port.BytesWaiting(), 0u);
}

int OpenErrorOf(const std::string& device, long speed = 2400) {
  SerialPort port(device);
  try {
    port.Open(Spec(speed));
  } catch (const HostError& e) {
    return e.code();
  }
  return 0;
}

TEST(SerialPort, CarriesEveryByteBothWaysAtTheConfiguredSpeed) {
  const struct {
    long speed;
    speed_t code;
  } cases[] = {{2400, B2400}, {38400, B38400}, {115200, B115200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    PtyPair pty;
    SerialPort port(pty.path());
    port.Open(Spec(c.speed));
    const termios t = pty.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&t), c.code);
    EXPECT_EQ(cfgetispeed(&t), c.code);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    ExpectDataBothWays(port, pty);
  }
}

TEST(SerialPort, ReadsNothingWithoutBlockingWhenNoBytesWait) {
  PtyPair pty;
  SerialPort port(pty.path());
  port.Open(Spec(38400));
  EXPECT_EQ(port.BytesWaiting(), 0u);
  EXPECT_EQ(port.Read(64), "");
  pty.ToPort("RING\r\n");
  EXPECT_EQ(ReadPort(port, 3).substr(0, 3), "RIN");
}

TEST(SerialPort, DeviceThatCannotBeOpenedGivesTheDeviceError) {
  char file[] = "/tmp/quorven-serial-XXXXXX";
  const int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);
  PtyPair pty;
  const struct {
    std::string device;
    long speed;
    int code;
  } cases[] = {
      {"/dev/quorven-no-such-port", 2400, code::kDeviceUnavailable},
      {"/nonexistent-dir/ttyS9", 2400, code::kDeviceUnavailable},
      {file, 2400, code::kUnableToOpen},         // a file, not a terminal
      {"/dev/null", 2400, code::kUnableToOpen},  // a device, not a terminal
      {pty.path(), 12345, code::kUnableToOpen},  // a speed no terminal offers
  };
  for (const auto& c : cases) EXPECT_EQ(OpenErrorOf(c.device, c.speed), c.code) << c.device;
  unlink(file);
}

TEST(SerialPort, SecondPortOnTheSameDeviceIsRefusedWhileTheFirstHoldsIt) {
  PtyPair pty;
  SerialPort first(pty.path());
  first.Open(Spec(2400));
  EXPECT_EQ(OpenErrorOf(pty.path()), code::kDeviceUnavailable);
  ExpectDataBothWays(first, pty);
  first.Close(false);
  EXPECT_EQ(OpenErrorOf(pty.path()), 0);
}

TEST(SerialPort, PtySignalsAreAbsentWithOneNotice) {
  PtyPair pty;
  SerialPort port(pty.path());
  EXPECT_EQ(port.SignalNotice(), "");
  port.Open(Spec(2400));
  const LineSignals s = port.Signals();
  EXPECT_FALSE(s.carrier);
  EXPECT_FALSE(s.ring);
  EXPECT_TRUE(s.clearToSend);
  EXPECT_TRUE(s.dtr);
  const std::string notice = port.SignalNotice();
  EXPECT_NE(notice.find(pty.path()), std::string::npos) << notice;
  EXPECT_NE(notice.find("no modem lines"), std::string::npos) << notice;
  EXPECT_EQ(port.SignalNotice(), "");
  port.Close(false);
  port.Open(Spec(2400));
  port.Signals();
  EXPECT_EQ(port.SignalNotice(), "");  // once for the device, not once per open
}

TEST(SerialPort, CloseKeepsDtrOnlyWhenAskedAndThePortReopens) {
  const struct {
    bool keepDtr;
    bool hangUpOnClose;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keepDtr);
    PtyPair pty;
    SerialPort port(pty.path());
    port.Open(Spec(9600));
    port.Close(c.keepDtr);
    EXPECT_EQ((pty.SlaveSettings().c_cflag & HUPCL) != 0, c.hangUpOnClose);
    const LineSignals closed = port.Signals();
    EXPECT_EQ(closed.dtr, c.keepDtr);
    EXPECT_FALSE(closed.carrier);
    EXPECT_EQ(port.WaitFd(), -1);
    EXPECT_EQ(port.BytesWaiting(), 0u);
    EXPECT_EQ(port.Read(8), "");
    port.Close(c.keepDtr);  // closing a closed port does nothing
    port.Open(Spec(9600));
    EXPECT_TRUE(port.Signals().dtr);
    ExpectDataBothWays(port, pty);
  }
}

// A modem with its control lines, over a pty's terminal: it drops carrier only some looks
// after DTR has dropped, as a real one does once it has noticed.
struct ModemLines {
  bool carrier = true;
  bool dtr = false;
  int looksUntilCarrierDrops = 0;
};

class ModemLineHandle : public SerialHandle {
 public:
  ModemLineHandle(std::unique_ptr<SerialHandle> tty, ModemLines& modem)
      : tty_(std::move(tty)), modem_(modem) {}
  int Fd() const override { return tty_->Fd(); }
  void Configure(long speed) override { tty_->Configure(speed); }
  std::optional<LineSignals> ReadSignals() override {
    if (!modem_.dtr && modem_.carrier && --modem_.looksUntilCarrierDrops <= 0) {
      modem_.carrier = false;
    }
    return LineSignals{modem_.carrier, false, true, modem_.dtr};
  }
  bool SetDtr(bool on) override {
    modem_.dtr = on;
    return true;
  }

 private:
  std::unique_ptr<SerialHandle> tty_;
  ModemLines& modem_;
};

// A hang-up drops DTR by closing the port and waits for the carrier to go: the closed
// port still shows the modem's carrier until the modem lets it go, and DTR stays low
// until the port is opened again.
TEST(SerialPort, ClosedPortShowsTheCarrierUntilTheModemDropsIt) {
  PtyPair pty;
  ModemLines modem;
  SerialPort port(
      pty.path(),
      [&modem](const std::string& path) -> std::unique_ptr<SerialHandle> {
        return std::make_unique<ModemLineHandle>(OpenTerminalDevice(path), modem);
      },
      10s);
  port.Open(Spec(2400));
  EXPECT_TRUE(port.Signals().carrier);
  modem.looksUntilCarrierDrops = 3;
  port.Close(false);
  EXPECT_FALSE(modem.dtr);
  int looks = 0;
  while (port.Signals().carrier && looks < 10) ++looks;
  EXPECT_EQ(looks, 2);
  EXPECT_FALSE(port.Signals().dtr);
  EXPECT_FALSE(modem.dtr);
  EXPECT_EQ(port.WaitFd(), -1);
  port.Open(Spec(2400));
  EXPECT_TRUE(modem.dtr);
  ExpectDataBothWays(port, pty);
}

TEST(SerialPort, WriteWhileClosedIsADeviceError) {
  PtyPair pty;
  SerialPort port(pty.path());
  try {
    port.Write("ATZ\r");
    FAIL() << "write on a closed port succeeded";
  } catch (const HostError& e) {
    EXPECT_EQ(e.code(), code::kDeviceIo);
  }
}

TEST(SerialPort, OpeningAnOpenPortReopensIt) {
  PtyPair pty;
  SerialPort port(pty.path());
  port.Open(Spec(2400));
  port.Open(Spec(19200));
  const termios t = pty.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  ExpectDataBothWays(port, pty);
}

TEST(SerialPort, WriteThatTheDeviceNeverTakesTimesOut) {
  PtyPair pty;  // nobody reads the master, so the pty's buffer fills
  SerialPort port(pty.path(), 20ms);
  port.Open(Spec(38400));
  try {
    port.Write(std::string(4 << 20, 'x'));
    FAIL() << "write into a full device succeeded";
  } catch (const HostError& e) {
    EXPECT_EQ(e.code(), code::kDeviceTimeout);
  }
}

TEST(SerialPort, ChildSessionGetsTheDeviceAndWatchesCarrierMeanwhile) {
  PtyPair pty;
  auto device = OpenSerialPort(pty.path());
  EXPECT_EQ(device->DevicePath(), pty.path());
  device->Open(Spec(2400));
  EXPECT_NE(pty.SlaveSettings().c_cflag & CLOCAL, 0u);
  EXPECT_EQ(device->BeginChildSession(), pty.path());
  EXPECT_EQ(pty.SlaveSettings().c_cflag & CLOCAL, 0u);
  device->EndChildSession();
  EXPECT_NE(pty.SlaveSettings().c_cflag & CLOCAL, 0u);
}

// The child finds the port 8-bit clean with reads that wait for a byte; whatever mode it
// leaves behind, the front end gets the port raw again.
TEST(SerialPort, ChildGetsARawLineAndThePortIsRawAgainAfterIt) {
  PtyPair pty;
  SerialPort port(pty.path());
  port.Open(Spec(2400));
  port.BeginChildSession();
  const termios child = pty.SlaveSettings();
  EXPECT_EQ(child.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(child.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
  EXPECT_EQ(child.c_oflag & OPOST, 0u);
  EXPECT_EQ(child.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(child.c_cc[VMIN], 1);
  EXPECT_EQ(cfgetospeed(&child), static_cast<speed_t>(B2400));
  termios cooked = child;  // what `stty sane` in a batch file leaves
  cooked.c_lflag |= ECHO | ICANON | ISIG;
  cooked.c_iflag |= ICRNL;
  cooked.c_oflag |= OPOST | ONLCR;
  ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &cooked), 0);
  port.EndChildSession();
  const termios after = pty.SlaveSettings();
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(after.c_oflag & OPOST, 0u);
  ExpectDataBothWays(port, pty);
}

TEST(SerialPort, HangUpDuringAChildSessionLeavesAWorkingPortAfterIt) {
  PtyPair pty;
  SerialPort port(pty.path());
  port.Open(Spec(2400));
  port.BeginChildSession();
  if (ioctl(pty.slave(), TIOCVHANGUP) != 0) GTEST_SKIP() << "hang-up needs CAP_SYS_ADMIN";
  port.EndChildSession();
  const int fresh = open(pty.path().c_str(), O_RDWR | O_NOCTTY);  // the test's fd hung up too
  ASSERT_GE(fresh, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fresh, &t), 0);
  EXPECT_EQ(t.c_lflag & ICANON, 0u);  // settings applied again after the hang-up
  EXPECT_NE(t.c_cflag & CLOCAL, 0u);
  close(fresh);
  ExpectDataBothWays(port, pty);
}

TEST(SerialPort, HangUpOutsideAChildSessionIsADeviceErrorUntilReopened) {
  PtyPair pty;
  SerialPort port(pty.path());
  port.Open(Spec(2400));
  if (ioctl(pty.slave(), TIOCVHANGUP) != 0) GTEST_SKIP() << "hang-up needs CAP_SYS_ADMIN";
  for (auto io : {+[](SerialPort& p) { p.Read(8); }, +[](SerialPort& p) { p.Write("AT\r"); }}) {
    try {
      io(port);
      ADD_FAILURE() << "I/O on a hung-up port succeeded";
    } catch (const HostError& e) {
      EXPECT_EQ(e.code(), code::kDeviceIo);
    }
  }
  port.Open(Spec(2400));
  ExpectDataBothWays(port, pty);
}

// Runs against a real serial port when QUORVEN_TEST_SERIAL names one (for example a USB
// adaptor with a modem attached): the port must open and report its modem lines.
TEST(SerialPort, RealPortNamedByTheEnvironmentReportsItsModemLines) {
  const char* device = std::getenv("QUORVEN_TEST_SERIAL");
  if (device == nullptr || *device == '\0') GTEST_SKIP() << "QUORVEN_TEST_SERIAL not set";
  SerialPort port(device);
  port.Open(Spec(38400));
  EXPECT_TRUE(port.Signals().dtr);
  EXPECT_EQ(port.SignalNotice(), "");
  port.Close(false);
  EXPECT_FALSE(port.Signals().dtr);
}

}  // namespace
}  // namespace quorven::host
