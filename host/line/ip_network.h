// Addresses and networks for the caller gate: an IPv4 or IPv6 address held as 16 bytes
// (IPv4 as the IPv4-mapped IPv6 address ::ffff:a.b.c.d, so that a caller reaching a
// dual-stack listener matches the same IPv4 networks), and a network in CIDR notation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorven::host {

struct IpAddress {
  std::array<std::uint8_t, 16> bytes{};
  bool operator==(const IpAddress&) const = default;
};

struct IpNetwork {
  IpAddress base;  // host bits cleared
  int prefix = 0;  // 0-128, counted on the 16-byte form (an IPv4 /24 is 120)
  bool operator==(const IpNetwork&) const = default;
  bool Contains(const IpAddress& address) const;
};

// "192.0.2.1" or "2001:db8::1"; nullopt for anything else.
std::optional<IpAddress> ParseIpAddress(std::string_view text);
// "ADDRESS" (one host) or "ADDRESS/PREFIX" (0-32 for IPv4, 0-128 for IPv6); bits
// below the prefix may be set ("192.0.2.7/24" is 192.0.2.0/24).
std::optional<IpNetwork> ParseIpNetwork(std::string_view text);
// The address of a peer as the modem reports it: "192.0.2.1:4000" or "[2001:db8::1]:4000".
std::optional<IpAddress> PeerIpAddress(std::string_view peer);
// The address as text: dotted for IPv4 (mapped ones too), else the IPv6 form.
std::string IpAddressText(const IpAddress& address);

}  // namespace quorven::host
