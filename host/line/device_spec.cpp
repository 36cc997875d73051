// Parsing of device spec texts; see device_spec.h.
#include "host/line/device_spec.h"

#include <charconv>

namespace quorven::host {

namespace {

// Reads a device text into a ModemSpec or a SerialSpec, chosen by its prefix. For a modem the
// address and port before the first comma are parsed straight into the spec, then the option loop
// sets its flags. A failure at any step gives nullopt, and the partly filled spec is dropped.
constexpr std::string_view kModem = "modem:";
constexpr std::string_view kSerial = "serial:";

bool ParsePort(std::string_view text, int& port) {
  if (text.empty()) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), port);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && port >= 0 && port <= 65535;
}

bool ParseAddressPort(std::string_view text, ModemSpec& spec) {
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return false;
    // For "[::1]:2323" close is 4, so the address is the three characters "::1" and the port text
    // starts at 6. "[]:2323" gives an empty address and fails.
    spec.address = std::string(text.substr(1, close - 1));
    return !spec.address.empty() && ParsePort(text.substr(close + 2), spec.port);
  }
  const std::size_t colon = text.rfind(':');
  // A bare port leaves the spec's default address, loopback, in place.
  if (colon == std::string_view::npos) return ParsePort(text, spec.port);
  spec.address = std::string(text.substr(0, colon));
  if (spec.address.empty() || spec.address.find(':') != std::string::npos) return false;
  return ParsePort(text.substr(colon + 1), spec.port);
}

std::optional<DeviceSpec> ParseModem(std::string_view text) {
  ModemSpec spec;
  const std::size_t comma = text.find(',');
  // Without a comma, substr takes the whole text.
  if (!ParseAddressPort(text.substr(0, comma), spec)) return std::nullopt;
  if (comma == std::string_view::npos) return spec;
  std::string_view rest = text.substr(comma + 1);
  while (true) {
    const std::size_t next = rest.find(',');
    const std::string_view option = rest.substr(0, next);
    if (option == "raw") {
      spec.raw = true;
    } else if (option == "pace") {
      spec.pace = true;
    } else {
      // Unknown and empty options end here, so "2323,raw," is refused; repeating raw or pace
      // changes nothing.
      return std::nullopt;
    }
    if (next == std::string_view::npos) return spec;
    rest.remove_prefix(next + 1);
  }
}

}  // namespace

std::optional<DeviceSpec> ParseDeviceSpec(std::string_view text) {
  if (text.starts_with(kModem)) return ParseModem(text.substr(kModem.size()));
  if (text.starts_with(kSerial)) {
    const std::string_view device = text.substr(kSerial.size());
    if (device.empty()) return std::nullopt;
    return SerialSpec{std::string(device)};
  }
  return std::nullopt;
}

std::string DefaultDeviceSpec(int node) {
  return "modem:127.0.0.1:" + std::to_string(2322 + node);
}

}  // namespace quorven::host
