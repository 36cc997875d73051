// The watch for the program's cursor-position query, which runs over every byte a call's
// program sends until the question comes: wherever the question lies in a write and
// however the writes cut it, the modem waits for the answer exactly when a write ends
// with it, and near misses never start the wait.
#include "host/line/call_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorven::host {
namespace {

constexpr std::string_view kQuery = "\x1b[6n";
constexpr CharsetTimes kTimes{};

class Recorder : public CallCharsetEvents {
 public:
  void CharsetToCaller(std::string_view bytes) override { caller += bytes; }
  void CharsetToProgram(std::string_view bytes) override { program += bytes; }
  std::string caller;
  std::string program;
};

// Whether the charset waits for the caller's answer after the program wrote `writes`.
bool WaitsForAnswer(const std::vector<std::string>& writes) {
  Recorder events;
  CallCharset charset(events, CharsetMode::kAuto, kTimes);
  std::string sent;
  for (const std::string& w : writes) {
    if (w.empty()) continue;  // the modem hands on no empty write
    charset.FromProgram(w, 0);
    sent += w;
  }
  EXPECT_EQ(events.caller, sent) << "the watch passes every byte as it is";
  return charset.Deadline() == kTimes.answerMs;
}

// Text around the question: art with its escapes, so that the question can stand at
// every place of an eight-byte word and after ESCs that begin other sequences.
std::string Art(std::size_t size) {
  static const std::string kPiece = "\x1b[1;33;44m\xdb\xdb\xb0\x1b[2C\x1b[6m\x1b\x1b[6";
  std::string out;
  while (out.size() < size) out += kPiece;
  out.resize(size);
  return out;
}

TEST(CallCharsetQuery, SeenWhereverItStandsAndHoweverItIsCut) {
  for (std::size_t before = 0; before < 80; ++before) {
    const std::string stream = Art(before) + std::string(kQuery);
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
      EXPECT_TRUE(WaitsForAnswer({stream.substr(0, cut), stream.substr(cut)}))
          << "question after " << before << " bytes, cut at " << cut;
    }
    // Every byte a write of its own.
    std::vector<std::string> bytes;
    for (char c : stream) bytes.emplace_back(1, c);
    EXPECT_TRUE(WaitsForAnswer(bytes)) << "question after " << before << " bytes, bytewise";
  }
}

TEST(CallCharsetQuery, NearMissesAndQuestionsFollowedByMoreDoNotWait) {
  const std::vector<std::vector<std::string>> cases = {
      {Art(200)},
      {"\x1b[6m", "n"},
      {"\x1b[", "5n"},
      {"\x1b", "\x1b[6"},
      {"\x1b[6\x1bn"},
      {"\x1b[6n!"},                           // the program went on in the same write
      {"\x1b[6n", "more"},                    // and in the next one
      {Art(13) + "\x1b[6n" + Art(20)},        // mid-write
      {"\x1b[6n" + Art(30) + "\x1b[", "6n"},  // settled by the first: no probe
  };
  for (const auto& writes : cases) {
    std::string shown;
    for (const std::string& w : writes) shown += w + " | ";
    EXPECT_FALSE(WaitsForAnswer(writes)) << shown;
  }
}

TEST(CallCharsetQuery, TheLastOfSeveralQuestionsCounts) {
  EXPECT_TRUE(WaitsForAnswer({Art(9) + "\x1b[6n" + Art(17) + "\x1b[6n"}));
  EXPECT_TRUE(WaitsForAnswer({"\x1b[6n\x1b[6n"}));
}

}  // namespace
}  // namespace quorven::host
