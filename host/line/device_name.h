// The text that names the device behind a COM port (the value of QUORVEN_COMn):
// "modem:[ADDRESS:]PORT[,raw][,pace][,hunt][,utf8|,cp437][,ssh=[ADDRESS:]PORT]" for the
// built-in modem (ssh= adds an SSH front door to the same line), "serial:DEVICE" for a
// real serial port.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/line/call_charset.h"

namespace quorven::host {

// Where the modem's SSH front door listens.
struct SshEndpoint {
  std::string address;  // the modem's own address unless the option names one
  int port = 0;
  bool operator==(const SshEndpoint&) const = default;
};

struct ModemDevice {
  std::string address = "127.0.0.1";
  int port = 0;  // 0 lets the system choose (useful for tests)
  bool raw = false;
  bool pace = false;
  bool hunt = false;                         // one port for the nodes of a hunt group
  CharsetMode charset = CharsetMode::kAuto;  // ,utf8 or ,cp437 force it
  std::optional<SshEndpoint> ssh;            // callers by SSH as well as by telnet
  bool operator==(const ModemDevice&) const = default;
};

struct SerialDevice {
  std::string device;
  bool operator==(const SerialDevice&) const = default;
};

using DeviceName = std::variant<ModemDevice, SerialDevice>;

// The forms a device name takes, as told to a sysop whose name cannot be read.
inline constexpr char kDeviceNameForms[] =
    "the forms are modem:PORT, modem:ADDRESS:PORT or modem:[IPV6-ADDRESS]:PORT (each may "
    "end in ,raw, ,pace, ,hunt, one of ,utf8 and ,cp437, and ,ssh=PORT or ,ssh=ADDRESS:PORT "
    "for SSH callers) and serial:DEVICE";

// nullopt when the text is not of either form. An IPv6 address is written in
// brackets ("modem:[::1]:2323").
std::optional<DeviceName> ParseDeviceName(std::string_view text);

// The device used when QUORVEN_COMn is unset: the modem on loopback, port 2322 + node.
std::string DefaultDeviceName(int node);

}  // namespace quorven::host
