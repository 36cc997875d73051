// The shell request for a batch file, and the speed text cut to its digits.
#include "frontend/caller/batch_request.h"

#include <gtest/gtest.h>

namespace quorven::frontend {
namespace {

// The digits are taken from the first one up to the first character that is not a digit, past a
// leading space: " 9600" gives "9600" and "14400;rm -rf /" gives "14400". With no digit to start
// from, as in "" or "ARQ", the result is "0", so the batch file still gets its speed argument.
TEST(SpeedDigits, KeepsOnlyTheLeadingDigits) {
  struct Case {
    const char* speed;
    const char* digits;
  } cases[] = {
      {"38400", "38400"}, {"2400/", "2400"}, {" 9600", "9600"}, {"14400;rm -rf /", "14400"},
      {"", "0"},          {"ARQ", "0"},      {"0", "0"},        {"1200 $(id)", "1200"}};
  for (const auto& c : cases) EXPECT_EQ(SpeedDigits(c.speed), c.digits) << c.speed;
}

TEST(BatchRequest, ArgumentsAreSeparateWordsWithTheNodeEnvironment) {
  const BatchJob job{"BAT\\BBS2.BAT", "2", "2400"};
  EXPECT_EQ(job.CommandText(), "BAT\\BBS2.BAT 2 2400");
  const auto r = BuildBatchRequest(job, "/srv/bbs/BAT/BBS2.BAT", "/srv/bbs", "/dev/ttyS0",
                                   "/dev/pts/7", {"[2001:db8::5]:40022", "1", "utf8"});
  // The script is the resolved host path, while CommandText keeps the DOS one. Node and speed stay
  // separate words, so the shell does not parse them as command text.
  EXPECT_EQ(r.argv, (std::vector<std::string>{"/bin/sh", "/srv/bbs/BAT/BBS2.BAT", "2", "2400"}));
  EXPECT_EQ(r.env, (std::vector<std::pair<std::string, std::string>>{
                       {"QUORVEN_NODE", "2"},
                       {"QUORVEN_BAUD", "2400"},
                       {"QUORVEN_LINE", "/dev/ttyS0"},
                       {"QUORVEN_CALLER_ADDRESS", "[2001:db8::5]:40022"},
                       {"QUORVEN_ANSI", "1"},
                       {"QUORVEN_CHARSET", "utf8"}}));
  EXPECT_EQ(r.terminalPath, "/dev/pts/7");
  EXPECT_EQ(r.workingDirectory, "/srv/bbs");
}

}  // namespace
}  // namespace quorven::frontend
