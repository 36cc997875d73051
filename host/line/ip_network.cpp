// Parsing and matching of addresses and networks; see ip_network.h.
#include "host/line/ip_network.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace quorven::host {

namespace {

// Turns address and network text into one 16-byte form and back, and tests whether an address lies
// in a network. ParseIpNetwork builds on ParseIpAddress and clears the bits below the prefix,
// which Contains relies on. Text that does not parse gives nullopt, and no state is kept between
// calls.
constexpr int kMappedPrefix = 96;  // the ::ffff:0:0/96 part of a mapped IPv4 address

bool IsMapped(const IpAddress& a) {
  for (int i = 0; i < 10; ++i) {
    if (a.bytes[i] != 0) return false;
  }
  return a.bytes[10] == 0xff && a.bytes[11] == 0xff;
}

// The mask of a byte with bits (clamped to 0-8) leading ones.
std::uint8_t Mask(int bits) {
  if (bits >= 8) return 0xff;
  if (bits <= 0) return 0;
  return static_cast<std::uint8_t>((0xff << (8 - bits)) & 0xff);
}

// inet_pton takes a NUL-terminated string; the text is copied into a small buffer.
template <int Family, std::size_t Size>
bool Convert(std::string_view text, std::uint8_t (&out)[Size]) {
  char buffer[64];
  if (text.empty() || text.size() >= sizeof buffer) return false;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return inet_pton(Family, buffer, out) == 1;
}

}  // namespace

bool IpNetwork::Contains(const IpAddress& address) const {
  int bits = prefix;
  for (std::size_t i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    if ((address.bytes[i] & Mask(bits)) != base.bytes[i]) return false;
  }
  return true;
}

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
  IpAddress address;
  std::uint8_t v4[4];
  if (text.find(':') == std::string_view::npos) {
    if (!Convert<AF_INET>(text, v4)) return std::nullopt;
    address.bytes[10] = 0xff;
    address.bytes[11] = 0xff;
    std::memcpy(&address.bytes[12], v4, 4);
    return address;
  }
  std::uint8_t v6[16];
  if (!Convert<AF_INET6>(text, v6)) return std::nullopt;
  std::memcpy(address.bytes.data(), v6, 16);
  return address;
}

std::optional<IpNetwork> ParseIpNetwork(std::string_view text) {
  const std::size_t slash = text.find('/');
  const auto address = ParseIpAddress(text.substr(0, slash));
  if (!address) return std::nullopt;
  const bool v4 = text.substr(0, slash).find(':') == std::string_view::npos;
  const int most = v4 ? 32 : 128;
  int prefix = most;
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    // from_chars stops at the first non-digit, so the end check refuses "24x"; it accepts a minus
    // sign, hence the test below zero.
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() ||
        prefix < 0 || prefix > most) {
      return std::nullopt;
    }
  }
  IpNetwork network;
  network.prefix = v4 ? kMappedPrefix + prefix : prefix;
  int bits = network.prefix;
  // An IPv4 /20 is 116 here: bytes 0 to 13 stay whole, byte 14 is masked with 0xf0, and byte 15
  // has bits at -4, which Mask turns into 0.
  for (std::size_t i = 0; i < 16; ++i, bits -= 8) {
    network.base.bytes[i] = address->bytes[i] & Mask(bits);
  }
  return network;
}

std::optional<IpAddress> PeerIpAddress(std::string_view peer) {
  if (peer.starts_with('[')) {
    const std::size_t close = peer.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return ParseIpAddress(peer.substr(1, close - 1));
  }
  // The last colon starts the port; without a colon, the whole text is parsed.
  return ParseIpAddress(peer.substr(0, peer.rfind(':')));
}

std::string IpAddressText(const IpAddress& address) {
  char buffer[INET6_ADDRSTRLEN];
  if (IsMapped(address)) {
    inet_ntop(AF_INET, &address.bytes[12], buffer, sizeof buffer);
  } else {
    inet_ntop(AF_INET6, address.bytes.data(), buffer, sizeof buffer);
  }
  return buffer;
}

}  // namespace quorven::host
