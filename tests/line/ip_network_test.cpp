// Addresses and networks of the caller gate: parsing both families, the prefix rules,
// and which addresses a network holds.
#include "host/line/ip_network.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorven::host {
namespace {

// Runs tables of literal strings through the parsers and checks what comes back. A containment row
// needs both its strings to parse before membership is tested, while refused networks and unusable
// peers must give an empty optional. Rows share no state, so their order is free.
struct NetworkCase {
  const char* network;
  const char* address;
  bool contained;
};

// The /12 rows straddle a boundary inside the second byte: 31 (0001 1111) keeps the top four bits
// of 16, 32 (0010 0000) does not.
const std::vector<NetworkCase> kContains = {
    {"192.0.2.0/24", "192.0.2.77", true},
    {"192.0.2.0/24", "192.0.3.1", false},
    {"192.0.2.7/24", "192.0.2.200", true},  // host bits below the prefix are cleared
    {"10.0.0.0/8", "10.255.255.255", true},
    {"10.0.0.0/8", "11.0.0.0", false},
    {"172.16.0.0/12", "172.31.0.1", true},
    {"172.16.0.0/12", "172.32.0.1", false},
    {"192.0.2.9", "192.0.2.9", true},  // one host
    {"192.0.2.9", "192.0.2.8", false},
    {"0.0.0.0/0", "203.0.113.5", true},
    {"0.0.0.0/0", "2001:db8::1", false},  // an IPv4 network holds only IPv4 addresses
    {"::/0", "203.0.113.5", true},        // mapped IPv4 lies inside all of IPv6
    {"2001:db8::/32", "2001:db8:ffff::1", true},
    {"2001:db8::/32", "2001:db9::1", false},
    {"2001:db8::/127", "2001:db8::1", true},
    {"2001:db8::/127", "2001:db8::2", false},
    {"::1", "::1", true},
    {"192.0.2.0/24", "::ffff:192.0.2.5", true},  // a dual-stack peer
    {"127.0.0.0/8", "127.0.0.2", true},
};

TEST(IpNetwork, ContainsTable) {
  for (const NetworkCase& c : kContains) {
    const auto network = ParseIpNetwork(c.network);
    const auto address = ParseIpAddress(c.address);
    // Fatal, because the next line dereferences both optionals; a row that fails to parse also
    // keeps the later rows from running.
    ASSERT_TRUE(network && address) << c.network << " " << c.address;
    EXPECT_EQ(network->Contains(*address), c.contained) << c.network << " " << c.address;
  }
}

// The prefix limit depends on the family: 33 is one past IPv4's 32 bits, 129 one past IPv6's 128.
TEST(IpNetwork, RefusesWhatIsNotANetwork) {
  for (const char* text :
       {"", "/24", "192.0.2.0/", "192.0.2.0/33", "192.0.2.0/-1", "192.0.2/24", "192.0.2.0/24x",
        "2001:db8::/129", "example.org", "1.2.3.4.5", "2001:db8:::1", "192.0.2.0 /24"}) {
    EXPECT_EQ(ParseIpNetwork(text), std::nullopt) << text;
  }
}

TEST(IpNetwork, PeerAddressOfBothFamiliesAndItsText) {
  struct Case {
    const char* peer;
    // nullopt where the peer must yield no address, such as an unclosed bracket or a host name.
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"192.0.2.1:4000", "192.0.2.1"},
      {"[2001:db8::1]:23", "2001:db8::1"},
      {"[::ffff:192.0.2.1]:23", "192.0.2.1"},
      {"[::1]:5", "::1"},
      {"192.0.2.1", "192.0.2.1"},
      {"", std::nullopt},
      {"[2001:db8::1:23", std::nullopt},
      {"host.example:23", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto address = PeerIpAddress(c.peer);
    if (!c.text) {
      EXPECT_EQ(address, std::nullopt) << c.peer;
      continue;
    }
    ASSERT_TRUE(address) << c.peer;
    EXPECT_EQ(IpAddressText(*address), *c.text) << c.peer;
  }
}

}  // namespace
}  // namespace quorven::host
