// The music macro language: strings in, notes and rests (frequency, duration) out.
#include "frontend/sound/music_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace quorven::frontend {
namespace {

struct Event {
  double hz;  // 0 for a rest
  double seconds;
};

// Records what the parser reports in one list, with a rest stored as 0 Hz, so a test can check the
// order of notes and rests as well as their values.
class Collect : public MusicEvents {
 public:
  void Note(double hz, double seconds) override { events.push_back({hz, seconds}); }
  void Rest(double seconds) override { events.push_back({0.0, seconds}); }
  std::vector<Event> events;
};

// Reference pitches from the timer divisors: 1193182 / (divisor / 2^octave).
constexpr double kC0 = 66.0;
constexpr double kA2 = 440.0;
// Equal temperament would give about 466.2 Hz here and 740.0 for the F sharp below; the 0.1 Hz
// tolerance tells these apart from the timer's pitches.
constexpr double kASharp2 = 467.0;
constexpr double kA3 = 880.0;
constexpr double kB3 = 990.0;
constexpr double kFSharp3 = 748.0;
constexpr double kA4 = 1760.0;
constexpr double kA6 = 7040.1;
constexpr double kA0 = 110.0;

// All strings of a case go to one parser in order, so settings made by one string act on the next.
struct Case {
  const char* name;
  std::vector<std::string> strings;
  std::vector<Event> expected;
};

const std::vector<Case> kCases = {
    {"defaults_octave4_quarter_normal", {"A"}, {{kA4, 0.4375}, {0, 0.0625}}},
    {"a_of_octave2_is_440", {"O2A"}, {{kA2, 0.4375}, {0, 0.0625}}},
    {"ring_tune", {"T120L16MLO3BF#"}, {{kB3, 0.125}, {kFSharp3, 0.125}}},
    {"note_lengths", {"MLO2A8A1L2A"}, {{kA2, 0.25}, {kA2, 2.0}, {kA2, 1.0}}},
    {"tempo", {"MLT60O2AT240A"}, {{kA2, 1.0}, {kA2, 0.25}}},
    {"dots_add_halves", {"MLO2A.A..A..."}, {{kA2, 0.75}, {kA2, 0.875}, {kA2, 0.9375}}},
    {"staccato", {"MSO2A"}, {{kA2, 0.375}, {0, 0.125}}},
    {"normal_after_legato", {"MLO2AMNA"}, {{kA2, 0.5}, {kA2, 0.4375}, {0, 0.0625}}},
    {"pauses", {"P4P8.L2P"}, {{0, 0.5}, {0, 0.375}, {0, 1.0}}},
    {"lower_case", {"t60l8mlo2a"}, {{kA2, 0.5}}},
    {"blanks_ignored", {" M L O 2 A 8 "}, {{kA2, 0.25}}},
    {"sharps_and_flats", {"MLO2A#B-A+"}, {{kASharp2, 0.5}, {kASharp2, 0.5}, {kASharp2, 0.5}}},
    {"flat_below_octave0_stays_on_lowest", {"MLO0C-"}, {{kC0, 0.5}}},
    {"octave_shift", {"MLO2>A<<<<A"}, {{kA3, 0.5}, {kA0, 0.5}}},
    {"note_number", {"MLN34N0"}, {{kA2, 0.5}, {0, 0.5}}},
    {"unknown_elements_skipped", {"XZ;!Q9MLO2A"}, {{kA2, 0.5}}},
    {"lone_m_skipped", {"MQMLO2A"}, {{kA2, 0.5}}},
    {"bad_length_keeps_default", {"L0L65MLO2A"}, {{kA2, 0.5}}},
    {"bad_tempo_keeps_tempo", {"T31T256MLO2A"}, {{kA2, 0.5}}},
    {"octave_clamped", {"MLO9A"}, {{kA6, 0.5}}},
    {"note_with_bad_length_skipped", {"MLO2A0A65A"}, {{kA2, 0.5}}},
    {"huge_numbers", {"L99999999999999999999T999999999999999999999MLO99999999999A"}, {{kA6, 0.5}}},
    {"octave_without_number_skipped", {"MLO2OA"}, {{kA2, 0.5}}},
    {"state_persists_across_strings",
     {"O2L8MLT60", "A", "MS", "A"},
     {{kA2, 0.5}, {kA2, 0.375}, {0, 0.125}}},
    {"empty_string", {""}, {}},
};

class MusicCase : public ::testing::TestWithParam<Case> {};

TEST_P(MusicCase, PlaysExpectedEvents) {
  const Case& c = GetParam();
  MusicParser parser;
  Collect out;
  for (const auto& s : c.strings) parser.Play(s, out);
  // Must stop the test on a mismatch, since the loop below indexes both lists by the expected
  // size.
  ASSERT_EQ(out.events.size(), c.expected.size());
  for (size_t i = 0; i < c.expected.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_NEAR(out.events[i].hz, c.expected[i].hz, 0.1);
    EXPECT_NEAR(out.events[i].seconds, c.expected[i].seconds, 1e-9);
  }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique,
// which binds the name field of each table entry.
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
  return param.param.name;
}
INSTANTIATE_TEST_SUITE_P(Strings, MusicCase, ::testing::ValuesIn(kCases), CaseName);

TEST(MusicParser, OctaveDivisorsMatchTheTimerTable) {
  // The arguments are the octave and the semitone above C, so 9 is A and 11 is B; one octave up
  // doubles the pitch.
  EXPECT_NEAR(NoteFrequency(0, 0), 66.0, 0.05);
  EXPECT_NEAR(NoteFrequency(0, 11), 123.7, 0.05);
  EXPECT_NEAR(NoteFrequency(2, 9), 440.0, 0.01);
  EXPECT_NEAR(NoteFrequency(3, 9), 880.0, 0.02);
}

TEST(MusicParser, StateKeptAndReset) {
  MusicParser parser;
  Collect out;
  // Sets all four values away from their defaults, so that Reset has to restore each one. Settings
  // alone must produce no events, which the last check confirms.
  parser.Play("O1L16T200MS", out);
  EXPECT_EQ(parser.state().octave, 1);
  EXPECT_EQ(parser.state().length, 16);
  EXPECT_EQ(parser.state().tempo, 200);
  EXPECT_EQ(parser.state().style, MusicStyle::kStaccato);
  parser.Reset();
  EXPECT_EQ(parser.state().octave, 4);
  EXPECT_EQ(parser.state().length, 4);
  EXPECT_EQ(parser.state().tempo, 120);
  EXPECT_EQ(parser.state().style, MusicStyle::kNormal);
  EXPECT_TRUE(out.events.empty());
}

// Any bytes at all give only audible notes and positive, bounded durations.
TEST(MusicParser, ArbitraryBytesStayInBounds) {
  // The fixed seed repeats the same strings on every run with a given standard library, so a
  // failure can be reproduced.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> byte(0, 255);
  // One parser serves all rounds, so odd settings left by one string carry over into the next.
  MusicParser parser;
  Collect out;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // Gives 0 to 39 characters, so empty strings occur too.
    const int size = byte(random) % 40;
    for (int i = 0; i < size; ++i) {
      // Mostly the language's own characters, so that notes actually form.
      const int b = byte(random);
      static const std::string kAlphabet = "ABCDEFGNPOLTM<>#+-.0123456789 abcg";
      // 200 of the 256 values, about 78 percent, pick from the alphabet; the rest go in raw as
      // bytes 200 to 255, which are negative where char is signed.
      text += b < 200 ? kAlphabet[static_cast<size_t>(b) % kAlphabet.size()] : static_cast<char>(b);
    }
    parser.Play(text, out);
  }
  // Without any event the loop below would pass having checked nothing.
  ASSERT_FALSE(out.events.empty());
  for (const Event& e : out.events) {
    ASSERT_TRUE(std::isfinite(e.seconds));
    ASSERT_GT(e.seconds, 0.0);
    // Tempo 32 is the slowest accepted (T31 is ignored above), so a whole note lasts 7.5 s. Added
    // dots approach twice that but do not exceed it: three give 14.0625 s, under the limit of 15.
    ASSERT_LE(e.seconds, 240.0 / 32.0 * 2.0);  // a whole note at the slowest tempo, dotted
    if (e.hz != 0.0) {
      // The lowest C is 66 Hz, and B in the top octave 6 is about 123.7 * 64 = 7917 Hz, so both
      // ends leave a small margin.
      ASSERT_GE(e.hz, 65.0);
      ASSERT_LE(e.hz, 8000.0);
    }
  }
}

}  // namespace
}  // namespace quorven::frontend
