// Splitting Hayes command line bodies into commands, as a table of cases.
#include "host/line/at_command.h"

#include <gtest/gtest.h>

namespace quorven::host {
namespace {

struct Case {
  const char* body;
  // nullopt means the whole body is rejected; an empty vector is a valid body without commands, as
  // for "".
  std::optional<std::vector<AtCommand>> commands;
};

// Each command lists prefix (0 or '&'), letter in upper case, number, then for S registers the
// operator and value. A missing number is -1 in "Z", but a missing value after '=' is 0 in "s12=".
const std::vector<Case> kCases = {
    {"", std::vector<AtCommand>{}},
    {"Z", std::vector<AtCommand>{{0, 'Z', -1}}},
    {"e0v1", std::vector<AtCommand>{{0, 'E', 0}, {0, 'V', 1}}},
    {"&C1&d2", std::vector<AtCommand>{{'&', 'C', 1}, {'&', 'D', 2}}},
    {" H 0 ", std::vector<AtCommand>{{0, 'H', 0}}},
    {"S0=2", std::vector<AtCommand>{{0, 'S', 0, '=', 2}}},
    {"s12=", std::vector<AtCommand>{{0, 'S', 12, '=', 0}}},
    {"S0?Q1", std::vector<AtCommand>{{0, 'S', 0, '?'}, {0, 'Q', 1}}},
    {"I", std::vector<AtCommand>{{0, 'I', -1}}},
    {"H255", std::vector<AtCommand>{{0, 'H', 255}}},
    {"H256", std::nullopt},
    {"S0", std::nullopt},
    {"S=1", std::nullopt},
    {"S0=300", std::nullopt},
    {"&", std::nullopt},
    {"E0!", std::nullopt},
    {"1", std::nullopt},
};

TEST(SplitAtCommands, Table) {
  for (const Case& c : kCases) {
    // One bad part voids the commands before it: "E0!" must give nullopt, not a list holding E0.
    EXPECT_EQ(SplitAtCommands(c.body), c.commands) << "body \"" << c.body << "\"";
  }
}

}  // namespace
}  // namespace quorven::host
