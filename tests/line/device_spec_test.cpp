// Parsing the texts that name the device behind a COM port.
#include "host/line/device_spec.h"

#include <gtest/gtest.h>

namespace quorven::host {
namespace {

// The unnamed namespace keeps this Case and the kCases below local, so another test source can use
// the same names in the same program.
struct Case {
  const char* text;
  std::optional<DeviceSpec> spec;
};

// The expected values name address, port, raw and pace in that order. "pace,raw" and "raw,pace"
// both set the two flags, so the order of options does not matter. The refused rows each break one
// thing, such as the port, an option, the brackets or the prefix.
const std::vector<Case> kCases = {
    {"modem:2323", ModemSpec{"127.0.0.1", 2323, false, false}},
    {"modem:0.0.0.0:2323", ModemSpec{"0.0.0.0", 2323, false, false}},
    {"modem:localhost:23,raw", ModemSpec{"localhost", 23, true, false}},
    {"modem:127.0.0.1:2323,pace", ModemSpec{"127.0.0.1", 2323, false, true}},
    {"modem:127.0.0.1:2323,raw,pace", ModemSpec{"127.0.0.1", 2323, true, true}},
    {"modem:[::1]:2323,pace,raw", ModemSpec{"::1", 2323, true, true}},
    {"serial:/dev/ttyS0", SerialSpec{"/dev/ttyS0"}},
    {"modem:", std::nullopt},
    {"modem:abc", std::nullopt},
    {"modem:127.0.0.1:70000", std::nullopt},
    {"modem:127.0.0.1:2323,fast", std::nullopt},
    {"modem:127.0.0.1:2323,", std::nullopt},
    {"modem:::1:2323", std::nullopt},
    {"modem:[::1]2323", std::nullopt},
    {"serial:", std::nullopt},
    {"tcp:2323", std::nullopt},
    {"", std::nullopt},
};

TEST(ParseDeviceSpec, Table) {
  for (const Case& c : kCases) EXPECT_EQ(ParseDeviceSpec(c.text), c.spec) << c.text;
}

// The result is text in the full "modem:address:port" form that the table above parses, not a
// DeviceSpec.
TEST(DefaultDeviceSpec, LoopbackModemPerNode) {
  EXPECT_EQ(DefaultDeviceSpec(1), "modem:127.0.0.1:2323");
  EXPECT_EQ(DefaultDeviceSpec(3), "modem:127.0.0.1:2325");
}

}  // namespace
}  // namespace quorven::host
