// The AT command reader as a table of cases, each fed whole and split at every byte.
#include "host/line/at_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorven::host {
namespace {

// All three callbacks write to one list, so a case also checks the order between kinds of event,
// as in "too long" followed by "line:Z".
class Recorder : public AtReaderEvents {
 public:
  void OnCommandLine(std::string_view body) override {
    // The view is copied into a string because the events are compared only after Feed has
    // returned.
    events.push_back("line:" + std::string(body));
  }
  void OnLineTooLong() override { events.push_back("too long"); }
  void OnRepeatLast() override { events.push_back("repeat"); }
  std::vector<std::string> events;
};

struct Case {
  const char* name;
  std::string input;
  std::vector<std::string> events;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
  // raw bytes of the struct.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// The limit counts the "AT" but not the CR: Long(253) makes 255 characters and passes, Long(254)
// makes 256 and is too long.
std::string Long(std::size_t bodyLength) {
  return "AT" + std::string(bodyLength, 'E') + "\r";
}

// Expected bodies lack the "AT" and the CR and keep their case. "A/" has no CR in its input, so
// the repeat must fire on the slash itself.
const std::vector<Case> kCases = {
    {"plain", "ATZ\r", {"line:Z"}},
    {"lower and mixed case", "at&f\raTe0\rAtV1\r", {"line:&f", "line:e0", "line:V1"}},
    {"stray LF and CR after a command", "ATZ\r\n\r", {"line:Z"}},
    {"command, CR LF CR LF CR", "ATH0\r\n\r\n\r", {"line:H0"}},
    {"empty line", "AT\r", {"line:"}},
    {"several commands", "ATE0 V1 S0=2\r", {"line:E0 V1 S0=2"}},
    {"noise before AT", "xyz\x01+AT\r", {"line:"}},
    {"A A T", "AAT\r", {"line:"}},
    {"repeat", "A/", {"repeat"}},
    {"repeat lower case", "a/", {"repeat"}},
    {"backspace edits", "ATEX\b0\r", {"line:E0"}},
    {"controls ignored", "ATE\n0\r", {"line:E0"}},
    {"255 characters is fine", Long(253), {"line:" + std::string(253, 'E')}},
    {"256 characters is too long", Long(254), {"too long"}},
    {"very long", Long(5000) + "ATZ\r", {"too long", "line:Z"}},
    {"no end yet", "ATZ", {}},
};

class AtReaderTest : public ::testing::TestWithParam<Case> {};

TEST_P(AtReaderTest, Whole) {
  Recorder r;
  AtReader reader(r);
  reader.Feed(GetParam().input);
  EXPECT_EQ(r.events, GetParam().events);
}

TEST_P(AtReaderTest, SplitAtEveryByte) {
  const std::string& in = GetParam().input;
  // Both pieces are non-empty, and each cut gets a fresh reader so that no state carries over;
  // "A/" has the single cut 1.
  for (std::size_t cut = 1; cut < in.size(); ++cut) {
    Recorder r;
    AtReader reader(r);
    reader.Feed(std::string_view(in).substr(0, cut));
    reader.Feed(std::string_view(in).substr(cut));
    EXPECT_EQ(r.events, GetParam().events) << "split at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AtReaderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           std::string n = p.param.name;
                           // Test names may hold only letters, digits and underscores, so "A A T"
                           // becomes A_A_T. Case names must still differ after this.
                           for (char& c : n) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

TEST(AtReaderControlChars, EndCharacterFollowsS3) {
  Recorder r;
  AtReader reader(r);
  reader.SetControlChars('#', '\b');
  // With '#' as the end character, the CR no longer ends the line and is dropped like other
  // controls, leaving one body, ZE1.
  reader.Feed("ATZ\rE1#");
  EXPECT_EQ(r.events, std::vector<std::string>{"line:ZE1"});
}

}  // namespace
}  // namespace quorven::host
