// The telnet command tracker behind the data fast path, as a table of streams, fed
// whole and split at every byte.
#include "host/line/telnet_shadow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorven::host {
namespace {

struct Case {
  const char* name;
  std::string stream;
  // The answer expected at the end of the stream: false while an IAC sequence is still open, and
  // also after a protocol error.
  bool betweenCommands;
};

// Some literals are cut in two because a hex escape takes in every hex digit after it: \xff
// followed directly by b would be read as one escape.
const std::vector<Case> kCases = {
    {"plain data", "hello", true},
    {"escaped 255",
     "a\xff\xff"
     "b",
     true},
    {"lone IAC", "a\xff", false},
    {"two-byte command", "\xff\xf1", true},
    {"option without its code", "\xff\xfd", false},
    {"option complete", "\xff\xfd\x01", true},
    {"sub-negotiation open", "\xff\xfa\x18\x00xterm", false},
    {"sub-negotiation with escaped 255", "\xff\xfa\x18\xff\xff\xff\xf0", true},
    {"sub-negotiation ending in IAC", "\xff\xfa\x18x\xff", false},
    {"sub-negotiation complete",
     "\xff\xfa\x18x\xff\xf0"
     "data",
     true},
    {"protocol error inside a sub-negotiation",
     "\xff\xfa\x18x\xff\xf1\xff\xf0"
     "data",
     false},
};

TEST(TelnetShadow, Table) {
  for (const Case& c : kCases) {
    TelnetShadow whole;
    whole.Scan(c.stream);
    EXPECT_EQ(whole.BetweenCommands(), c.betweenCommands) << c.name;
    // Both parts hold at least one byte, so the tracker must carry a half-read command from one
    // Scan to the next: FF F1 cut at 1 leaves a lone IAC for the second call to finish.
    for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
      TelnetShadow split;
      split.Scan(std::string_view(c.stream).substr(0, cut));
      split.Scan(std::string_view(c.stream).substr(cut));
      EXPECT_EQ(split.BetweenCommands(), c.betweenCommands) << c.name << " split at " << cut;
    }
  }
}

// How far one command reaches from the front of a stream between commands.
TEST(TelnetShadow, ScanCommandStopsWhereTheCommandEnds) {
  struct Reach {
    const char* name;
    std::string stream;
    std::size_t used;
    bool betweenCommands;
  };
  // The sub-negotiation uses 3 opening bytes, 2 of text, 2 for the escaped 255 and 2 for the end,
  // 9 in all, and leaves "rest" unread. The protocol error also gives 9, but there that is the
  // whole stream, "rest" included.
  const std::vector<Reach> reaches = {
      {"two-byte command", "\xff\xf1rest", 2, true},
      {"option", "\xff\xfd\x01rest", 3, true},
      {"sub-negotiation",
       "\xff\xfa\x18"
       "ab\xff\xff\xff\xf0rest",
       9, true},
      {"option without its code", "\xff\xfd", 2, false},
      {"a data byte", "rest", 1, true},
      {"protocol error: the rest is the parser's", "\xff\xfa\x18\xff\xf1rest", 9, false},
  };
  for (const Reach& r : reaches) {
    TelnetShadow shadow;
    EXPECT_EQ(shadow.ScanCommand(r.stream), r.used) << r.name;
    EXPECT_EQ(shadow.BetweenCommands(), r.betweenCommands) << r.name;
  }
}

TEST(TelnetShadow, GivingUpLastsForever) {
  TelnetShadow shadow;
  shadow.GiveUp();
  // A complete command and plain data would leave a fresh tracker between commands, so the false
  // below comes from GiveUp alone.
  shadow.Scan("\xff\xf1 plain");
  EXPECT_FALSE(shadow.BetweenCommands());
}

}  // namespace
}  // namespace quorven::host
