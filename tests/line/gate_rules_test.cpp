// The caller gate's rules: the file's lines, what is left out and said, the built-in
// rules, and which list wins for an address on both.
#include "host/line/gate_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorven::host {
namespace {

// The text mixes what an edited file may hold: comments on their own line and behind a rule, CR
// LF, leading and repeated blanks, a tab and an empty line. None of these may end up in the
// problems.
TEST(GateRules, FileLinesSetListsAndLimits) {
  const GateRules r = ParseGateRules(
      "# the board's gate\n"
      "deny 203.0.113.0/24\r\n"
      "  allow   192.0.2.10   # the sysop at work\n"
      "allow 2001:db8::/32\n"
      "\n"
      "per-minute 30\n"
      "at-once\t1\n");
  EXPECT_TRUE(r.problems.empty());
  // ASSERT, because indexing an empty list on the next line would be undefined.
  ASSERT_EQ(r.deny.size(), 1u);
  EXPECT_EQ(r.deny[0], *ParseIpNetwork("203.0.113.0/24"));
  ASSERT_EQ(r.allow.size(), 2u);
  // The lists keep the order of the lines: the single address on the earlier allow line is entry
  // 0.
  EXPECT_EQ(r.allow[1], *ParseIpNetwork("2001:db8::/32"));
  EXPECT_EQ(r.perMinute, 30);
  EXPECT_EQ(r.atOnce, 1);
}

TEST(GateRules, LinesNotUnderstoodAreLeftOutAndNamed) {
  const GateRules r = ParseGateRules(
      "deny 203.0.113.0/33\n"
      "permit 192.0.2.1\n"
      "per-minute many\n"
      "at-once -1\n"
      "deny\n"
      "deny 198.51.100.0/24\n");
  EXPECT_EQ(r.problems, (std::vector<std::string>{
                            "line 1: deny 203.0.113.0/33", "line 2: permit 192.0.2.1",
                            "line 3: per-minute many", "line 4: at-once -1", "line 5: deny"}));
  ASSERT_EQ(r.deny.size(), 1u);
  EXPECT_EQ(r.perMinute, kDefaultPerMinute);
  EXPECT_EQ(r.atOnce, kDefaultAtOnce);
}

TEST(GateRules, ListedTable) {
  const GateRules r = ParseGateRules(
      "deny 10.0.0.0/8\n"
      "allow 10.1.2.3\n"
      "allow 192.0.2.0/24\n"
      "deny 192.0.2.0/24\n"
      "deny 2001:db8::/32\n"
      "allow 2001:db8:1::/48\n");
  struct Case {
    const char* address;
    ListVerdict verdict;
  };
  const std::vector<Case> cases = {
      {"10.9.9.9", ListVerdict::kDenied},
      {"10.1.2.3", ListVerdict::kAllowed},  // the longer match wins
      {"192.0.2.5", ListVerdict::kDenied},  // a tie goes to deny
      {"198.51.100.1", ListVerdict::kNone},
      {"2001:db8:2::1", ListVerdict::kDenied},
      {"2001:db8:1::1", ListVerdict::kAllowed},
      {"::ffff:10.1.2.3", ListVerdict::kAllowed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Listed(r, *ParseIpAddress(c.address)), c.verdict) << c.address;
  }
}

TEST(GateRules, BuiltInRulesLetLoopbackThroughAndAFileDoesNot) {
  const GateRules builtIn = BuiltInGateRules();
  EXPECT_EQ(Listed(builtIn, *ParseIpAddress("127.0.0.2")), ListVerdict::kAllowed);
  EXPECT_EQ(Listed(builtIn, *ParseIpAddress("::1")), ListVerdict::kAllowed);
  EXPECT_EQ(Listed(builtIn, *ParseIpAddress("192.0.2.1")), ListVerdict::kNone);
  EXPECT_EQ(builtIn.perMinute, kDefaultPerMinute);
  // A parsed file does not add to the built-in rules. Even one that sets a limit alone leaves
  // loopback unlisted, so a file that wants loopback let through has to allow it itself.
  EXPECT_EQ(Listed(ParseGateRules("per-minute 5\n"), *ParseIpAddress("127.0.0.1")),
            ListVerdict::kNone);
}

}  // namespace
}  // namespace quorven::host
