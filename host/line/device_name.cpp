// Parsing of device names; see device_name.h.
#include "host/line/device_name.h"

#include <charconv>

namespace quorven::host {

namespace {

// Turns the text of a device setting into a ModemDevice or a SerialDevice. The prefix picks the
// form; modem text is cut at its first comma, the address and port are read from the part before
// it, and the options after it are then applied one by one to the same ModemDevice. Any part that
// cannot be read makes the whole result nullopt, so a half-read device is never handed out.
constexpr std::string_view kModem = "modem:";
constexpr std::string_view kSerial = "serial:";

bool ParsePort(std::string_view text, int& port) {
  if (text.empty()) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), port);
  // The end check refuses trailing text such as "23x". The range check comes after port is
  // written, so "70000" returns false with 70000 already stored.
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && port >= 0 && port <= 65535;
}

// "[ADDRESS:]PORT"; address is left as it was when the text names none.
bool ParseAddressPort(std::string_view text, std::string& address, int& port) {
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return false;
    address = std::string(text.substr(1, close - 1));
    return !address.empty() && ParsePort(text.substr(close + 2), port);
  }
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return ParsePort(text, port);
  address = std::string(text.substr(0, colon));
  // A colon still in the address means IPv6 without brackets: "::1:2323" splits into "::1" and
  // "2323" and is refused.
  if (address.empty() || address.find(':') != std::string::npos) return false;
  return ParsePort(text.substr(colon + 1), port);
}

constexpr std::string_view kSshOption = "ssh=";

// ",ssh=[ADDRESS:]PORT": the door listens on the modem's address unless it names one.
bool ParseSshOption(std::string_view text, ModemDevice& modem) {
  if (modem.ssh) return false;
  // Relies on ParseModem having read the modem's address before any option. Filling a local copy
  // keeps modem.ssh unset when the text is bad.
  SshEndpoint ssh{modem.address, 0};
  if (!ParseAddressPort(text, ssh.address, ssh.port)) return false;
  modem.ssh = std::move(ssh);
  return true;
}

std::optional<DeviceName> ParseModem(std::string_view text) {
  ModemDevice modem;
  const std::size_t comma = text.find(',');
  if (!ParseAddressPort(text.substr(0, comma), modem.address, modem.port)) return std::nullopt;
  if (comma == std::string_view::npos) return modem;
  std::string_view rest = text.substr(comma + 1);
  while (true) {
    const std::size_t next = rest.find(',');
    const std::string_view option = rest.substr(0, next);
    if (option == "raw") {
      modem.raw = true;
    } else if (option == "pace") {
      modem.pace = true;
    } else if (option == "hunt") {
      // The kAuto test lets a charset be chosen once; a second one, even the same, falls through
      // to the refusal below.
      modem.hunt = true;
    } else if ((option == "utf8" || option == "cp437") && modem.charset == CharsetMode::kAuto) {
      modem.charset = option == "utf8" ? CharsetMode::kUtf8 : CharsetMode::kCp437;
    } else if (option.starts_with(kSshOption)) {
      if (!ParseSshOption(option.substr(kSshOption.size()), modem)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (next == std::string_view::npos) return modem;
    // After a trailing comma this leaves an empty option, which the next round refuses.
    rest.remove_prefix(next + 1);
  }
}

}  // namespace

std::optional<DeviceName> ParseDeviceName(std::string_view text) {
  if (text.starts_with(kModem)) return ParseModem(text.substr(kModem.size()));
  if (text.starts_with(kSerial)) {
    const std::string_view device = text.substr(kSerial.size());
    if (device.empty()) return std::nullopt;
    return SerialDevice{std::string(device)};
  }
  return std::nullopt;
}

std::string DefaultDeviceName(int node) {
  return "modem:127.0.0.1:" + std::to_string(2322 + node);
}

}  // namespace quorven::host
