// The text that names the device behind a COM port (the value of QUORVEN_COMn):
// "modem:[ADDRESS:]PORT[,raw][,pace]" for the built-in modem, "serial:DEVICE" for a
// real serial port.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorven::host {

struct ModemSpec {
  std::string address = "127.0.0.1";
  int port = 0;  // 0 lets the system choose (useful for tests)
  bool raw = false;
  bool pace = false;
  bool operator==(const ModemSpec&) const = default;
};

struct SerialSpec {
  std::string device;
  bool operator==(const SerialSpec&) const = default;
};

using DeviceSpec = std::variant<ModemSpec, SerialSpec>;

// nullopt when the text is not of either form. An IPv6 address is written in
// brackets ("modem:[::1]:2323").
std::optional<DeviceSpec> ParseDeviceSpec(std::string_view text);

// The spec used when QUORVEN_COMn is unset: the modem on loopback, port 2322 + node.
std::string DefaultDeviceSpec(int node);

}  // namespace quorven::host
