// Parsing the texts that name the device behind a COM port.
#include "host/line/device_name.h"

#include <gtest/gtest.h>

namespace quorven::host {
namespace {

// One row of the table: the text as given and the device it must parse to. An empty optional means
// that ParseDeviceName must refuse the text, so good and bad texts share one loop.
struct Case {
  const char* text;
  std::optional<DeviceName> device;
};

// A modem device with the fields given in their order, the rest left as they default.
ModemDevice Modem(std::string address, int port, bool raw = false, bool pace = false,
                  bool hunt = false, CharsetMode charset = CharsetMode::kAuto,
                  std::optional<SshEndpoint> ssh = std::nullopt) {
  ModemDevice d;
  d.address = std::move(address);
  d.port = port;
  d.raw = raw;
  d.pace = pace;
  d.hunt = hunt;
  d.charset = charset;
  d.ssh = std::move(ssh);
  return d;
}

// A bare port means 127.0.0.1. An IPv6 address needs brackets, which are not part of the stored
// address; without them "::1:2323" is refused because its colons are ambiguous. Options may come
// in either order and are matched by exact case, and an empty one after a trailing comma is
// refused. A second character set is refused even if it repeats the first. An ssh option without
// an address takes the modem's own: "[::]:2323,raw,ssh=2222" gives "::" and 2222. Port 70000 is
// over the 65535 that TCP allows.
const std::vector<Case> kCases = {
    {"modem:2323", Modem("127.0.0.1", 2323, false, false)},
    {"modem:0.0.0.0:2323", Modem("0.0.0.0", 2323, false, false)},
    {"modem:localhost:23,raw", Modem("localhost", 23, true, false)},
    {"modem:127.0.0.1:2323,pace", Modem("127.0.0.1", 2323, false, true)},
    {"modem:127.0.0.1:2323,raw,pace", Modem("127.0.0.1", 2323, true, true)},
    {"modem:[::1]:2323,pace,raw", Modem("::1", 2323, true, true)},
    {"modem:0.0.0.0:23,hunt", Modem("0.0.0.0", 23, false, false, true)},
    {"modem:[::]:23,raw,hunt", Modem("::", 23, true, false, true)},
    {"modem:2323,utf8", Modem("127.0.0.1", 2323, false, false, false, CharsetMode::kUtf8)},
    {"modem:2323,raw,cp437", Modem("127.0.0.1", 2323, true, false, false, CharsetMode::kCp437)},
    {"modem:2323,utf8,cp437", std::nullopt},
    {"modem:2323,utf8,utf8", std::nullopt},
    {"modem:2323,UTF8", std::nullopt},
    {"modem:2323,ssh=2222", Modem("127.0.0.1", 2323, false, false, false, CharsetMode::kAuto,
                                  SshEndpoint{"127.0.0.1", 2222})},
    {"modem:0.0.0.0:2323,ssh=127.0.0.1:22,pace",
     Modem("0.0.0.0", 2323, false, true, false, CharsetMode::kAuto, SshEndpoint{"127.0.0.1", 22})},
    {"modem:[::]:2323,raw,ssh=2222",
     Modem("::", 2323, true, false, false, CharsetMode::kAuto, SshEndpoint{"::", 2222})},
    {"modem:2323,ssh=[::1]:2222",
     Modem("127.0.0.1", 2323, false, false, false, CharsetMode::kAuto, SshEndpoint{"::1", 2222})},
    {"serial:/dev/ttyS0", SerialDevice{"/dev/ttyS0"}},
    {"modem:", std::nullopt},
    {"modem:abc", std::nullopt},
    {"modem:127.0.0.1:70000", std::nullopt},
    {"modem:127.0.0.1:2323,fast", std::nullopt},
    {"modem:127.0.0.1:2323,hunts", std::nullopt},
    {"modem:127.0.0.1:2323,", std::nullopt},
    {"modem:::1:2323", std::nullopt},
    {"modem:[::1]2323", std::nullopt},
    {"modem:2323,ssh=", std::nullopt},
    {"modem:2323,ssh", std::nullopt},
    {"modem:2323,ssh=70000", std::nullopt},
    {"modem:2323,ssh=::1:2222", std::nullopt},
    {"modem:2323,ssh=2222,ssh=2223", std::nullopt},
    {"ssh:2222", std::nullopt},
    {"serial:", std::nullopt},
    {"tcp:2323", std::nullopt},
    {"", std::nullopt},
};

TEST(ParseDeviceName, Table) {
  // EXPECT_EQ goes on after a mismatch, so one run shows the failing rows, each named by its text.
  for (const Case& c : kCases) EXPECT_EQ(ParseDeviceName(c.text), c.device) << c.text;
}

// The port goes up with the node, so that nodes on one machine do not collide: node 1 gets 2323
// and node 3 gets 2325, which is 2322 plus the node.
TEST(DefaultDeviceName, LoopbackModemPerNode) {
  EXPECT_EQ(DefaultDeviceName(1), "modem:127.0.0.1:2323");
  EXPECT_EQ(DefaultDeviceName(3), "modem:127.0.0.1:2325");
}

}  // namespace
}  // namespace quorven::host
