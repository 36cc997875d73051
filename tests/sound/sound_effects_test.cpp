// The numbered effects on the virtual clock and the recording speaker: what sounds, for
// how long, and that a whole effect costs few waits however many tones it has.
#include "frontend/sound/sound_effects.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/sound/tunes.h"
#include "host/fake_console.h"
#include "host/speaker_wav.h"
#include "tests/sound/wav_reader.h"

namespace quorven::frontend {
namespace {

// Plays numbered effects and music strings through SoundEffects, then compares the notes a
// recording speaker received, and the time passed on a virtual clock, with values worked out in
// the tests. The fixture's hook turns a wait into a jump of the clock and counts it. Silence is
// recorded as a note of 0 Hz, so the recorded lengths add up to the whole effect and can be held
// against the clock. Music is checked against a separate MusicParser fed the same strings, and the
// last test sends its tones to a WAV file and measures the samples.
constexpr double kTick = 1.0 / 18.2;
// Shorter tones are lengthened to this, so a sweep lasts its number of steps times kUnit, whatever
// length its steps ask for.
constexpr double kUnit = ToneQueue::kShortestToneSeconds;
constexpr double kBeep = 0.2;  // the terminal's beep

using Note = host::RecordingSpeaker::Note;

class SoundEffectsTest : public ::testing::Test {
 protected:
  SoundEffectsTest() {
    // Moving the clock to the deadline is what ends a wait here; the count lets a test tell one
    // long wait from a wait per tone.
    clock.sleepHook = [this](std::int64_t deadline) {
      ++sleeps;
      clock.AdvanceTo(deadline);
    };
  }

  // Plays an effect and gives the time it took on the clock, in seconds.
  double Play(int number) {
    // The clock counts whole milliseconds, so the result can differ from the exact length by the
    // rounding of each wait.
    const auto start = clock.NowMs();
    sound.PlaySoundEffect(number);
    return static_cast<double>(clock.NowMs() - start) / 1000.0;
  }
  // Rests count as well, since they are stored as notes of 0 Hz. The sum is therefore the full
  // length of the effect, not just its audible part.
  double SoundedSeconds() const {
    double total = 0;
    for (const Note& n : speaker.notes) total += n.seconds;
    return total;
  }

  // Declaration order matters: keys is built from console, terminal from the clock, screen, keys
  // and speaker, and sound from terminal and speaker, so each must follow what it uses.
  host::VirtualClock clock;
  host::ScreenBuffer screen;
  host::FakeConsole console;
  common::KeyRouter keys{console};
  host::RecordingSpeaker speaker;
  common::Terminal terminal{clock, screen,   nullptr,
                            keys,  &speaker, std::filesystem::temp_directory_path()};
  SoundEffects sound{terminal, speaker};
  int sleeps = 0;
};

void ExpectNotes(const std::vector<Note>& actual, const std::vector<Note>& expected) {
  // Comparing the sizes first keeps the indexing below in range. A failed ASSERT leaves this
  // helper, not the test that called it.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("note " + std::to_string(i));
    EXPECT_DOUBLE_EQ(actual[i].hz, expected[i].hz);
    EXPECT_NEAR(actual[i].seconds, expected[i].seconds, 1e-12);
  }
}

struct Timing {
  int effect;
  double seconds;  // worked out from the effect's description
  int maxWaits;
};

// Effects 6, 7 and 15 are absent because they play music and have tests of their own. Effect 10
// may wait 19 times: nine beeps, nine pauses and the closing second. In effect 13, six ticks and
// two half-second rests give about 1.33 s.
const std::vector<Timing> kTimings = {
    {1, 3 * 801 * kUnit, 1},
    {2, 3 * (601 + 801) * kUnit + 2.0, 1},
    {3, 6 * 201 * kUnit, 1},
    {4, 3 * 17 * kTick + 1.0, 1},
    {5, 8 * (61 + 81) * kUnit + 1.0 + 9 * 18 * kTick + 3 * (601 + 801) * kUnit, 1},
    {8, 40 * kTick, 1},
    {9, 36 * kTick + 1.0, 1},
    {10, 9 * (kBeep + 8 * kTick) + 1.0, 19},
    {11, 225 * 0.1 * kTick, 1},
    {12, 40 * kTick, 1},
    {13, 6 * kTick + 1.0, 1},
    {14, 36 * kTick, 1},
};

TEST_F(SoundEffectsTest, EffectsLastAsLongAsTheirTonesAndWaitRarely) {
  for (const Timing& t : kTimings) {
    SCOPED_TRACE("effect " + std::to_string(t.effect));
    // The fixture lives through the whole loop, so notes and waits left from the previous effect
    // would be added to this one. The clock may run on, as Play measures a difference.
    speaker.notes.clear();
    sleeps = 0;
    const double elapsed = Play(t.effect);
    EXPECT_NEAR(elapsed, t.seconds, 0.001 + 0.0005 * t.maxWaits);  // each wait rounds to the ms
    // The recorded lengths are not rounded to milliseconds, so this bound can be far tighter than
    // the one on the clock.
    EXPECT_NEAR(SoundedSeconds(), t.seconds, 1e-9);
    EXPECT_LE(sleeps, t.maxWaits);
  }
}

TEST_F(SoundEffectsTest, LongBeepIsOneToneOf40Ticks) {
  Play(8);
  ExpectNotes(speaker.notes, {{800, 40 * kTick}});
}

TEST_F(SoundEffectsTest, TwoToneAlternates550And400) {
  Play(14);
  ExpectNotes(speaker.notes,
              {{550, 9 * kTick}, {400, 9 * kTick}, {550, 9 * kTick}, {400, 9 * kTick}});
}

TEST_F(SoundEffectsTest, WarbleIsFortyPairsOfHalfTicks) {
  Play(12);
  std::vector<Note> expected;
  // Forty pairs of two half-ticks make 80 notes and 40 ticks, the length the timing table gives
  // for effect 12.
  for (int i = 0; i < 40; ++i) {
    expected.push_back({800, 0.5 * kTick});
    expected.push_back({1200, 0.5 * kTick});
  }
  ExpectNotes(speaker.notes, expected);
}

TEST_F(SoundEffectsTest, PageSignalHasTwoTriplesWithPauses) {
  Play(13);
  // One triple is three ticks of tone and a rest of 0.5 s.
  const Note triple[] = {{400, kTick}, {800, kTick}, {400, kTick}, {0, 0.5}};
  std::vector<Note> expected(std::begin(triple), std::end(triple));
  expected.insert(expected.end(), std::begin(triple), std::end(triple));
  ExpectNotes(speaker.notes, expected);
}

TEST_F(SoundEffectsTest, SweepStepsAreRaisedToTheShortestTone) {
  Play(1);
  ASSERT_EQ(speaker.notes.size(), 3u * 801u);
  // A sweep from 200 to 1000 Hz in steps of 1 Hz has 801 notes, so index 800 is the top of the
  // first sweep and index 801 the start of the second.
  EXPECT_DOUBLE_EQ(speaker.notes.front().hz, 200);
  EXPECT_DOUBLE_EQ(speaker.notes[800].hz, 1000);
  EXPECT_DOUBLE_EQ(speaker.notes[801].hz, 200);
  for (const Note& n : speaker.notes) ASSERT_DOUBLE_EQ(n.seconds, kUnit);
}

TEST_F(SoundEffectsTest, AlarmSweepsDownwardAsWellAsUp) {
  Play(5);
  // Eight coarse rises and falls, a pause, nine two-tones, three fine rises and falls.
  ASSERT_EQ(speaker.notes.size(), 8u * (61 + 81) + 1 + 18 + 3u * (601 + 801));
  // A rise takes 61 notes, indexes 0 to 60, and the fall takes 81, indexes 61 to 141. The top note
  // of 1000 Hz thus sounds twice in a row. Eight such pairs fill 8 * 142 = 1136 notes, which puts
  // the pause at index 1136.
  EXPECT_DOUBLE_EQ(speaker.notes[60].hz, 1000);
  EXPECT_DOUBLE_EQ(speaker.notes[61].hz, 1000);
  EXPECT_DOUBLE_EQ(speaker.notes[141].hz, 200);
  EXPECT_DOUBLE_EQ(speaker.notes[8 * 142].hz, 0);
  EXPECT_DOUBLE_EQ(speaker.notes.back().hz, 200);
}

TEST_F(SoundEffectsTest, NineBellsAreBeepsWithPauses) {
  Play(10);
  std::vector<Note> expected;
  for (int i = 0; i < 9; ++i) {
    expected.push_back({800, kBeep});
    expected.push_back({0, 8 * kTick});
  }
  // The closing second is a separate note after the ninth pause, not a longer ninth pause.
  expected.push_back({0, 1.0});
  ExpectNotes(speaker.notes, expected);
}

TEST_F(SoundEffectsTest, NumbersOutsideTheTableShowTheMessageAndWait) {
  // Both neighbours of the valid range 1 to 15 are tried, with a negative number and the largest
  // 16-bit signed one.
  for (int number : {0, 16, -1, 32767}) {
    SCOPED_TRACE(number);
    screen.Clear();
    // Starting at the top left fixes the row of the message; the cursor on row 2, column 1 then
    // shows that the line was ended.
    screen.SetCursor(1, 1);
    speaker.notes.clear();
    EXPECT_DOUBLE_EQ(Play(number), 2.0);
    EXPECT_EQ(screen.RowText(1), "Not in the range of Bleepo.");
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(screen.cursorCol(), 1);
    EXPECT_TRUE(speaker.notes.empty());
  }
}

// The music a fresh interpreter makes of the strings, as speaker notes.
std::vector<Note> MusicNotes(std::span<const std::string_view> strings) {
  struct Sink : MusicEvents {
    void Note(double hz, double seconds) override { notes.push_back({hz, seconds}); }
    void Rest(double seconds) override { notes.push_back({0, seconds}); }
    // The full name is needed because the member function Note hides the alias Note inside this
    // struct.
    std::vector<host::RecordingSpeaker::Note> notes;
  } sink;
  // One parser reads the strings in order, so settings made by one string still hold in the next,
  // as they do in PlayMusic.
  MusicParser parser;
  for (auto s : strings) parser.Play(s, sink);
  return sink.notes;
}

TEST_F(SoundEffectsTest, MarchPlaysItsFiveStrings) {
  const auto expected = MusicNotes(MarchStrings());
  const double elapsed = Play(6);
  ExpectNotes(speaker.notes, expected);
  EXPECT_NEAR(elapsed, SoundedSeconds(), 0.003);  // one wait per string, each to the ms
  // Two empty note lists would also match above, so this makes sure that a tune really played.
  EXPECT_GT(elapsed, 5.0);
}

TEST_F(SoundEffectsTest, TuneThenFiveBells) {
  const std::string_view tune[] = {"A8B1F2FFFF20f10"};
  const auto music = MusicNotes(tune);
  Play(7);
  // Five bells add a beep and a pause each, ten notes in all, so the loop below can step by two
  // without passing the end.
  ASSERT_EQ(speaker.notes.size(), music.size() + 10);
  ExpectNotes({speaker.notes.begin(), speaker.notes.begin() + static_cast<long>(music.size())},
              music);
  for (size_t i = music.size(); i < speaker.notes.size(); i += 2) {
    EXPECT_DOUBLE_EQ(speaker.notes[i].hz, 800);
    EXPECT_DOUBLE_EQ(speaker.notes[i + 1].hz, 0);
    EXPECT_NEAR(speaker.notes[i + 1].seconds, 8 * kTick, 1e-12);
  }
}

TEST(LongTune, HasNinetySevenStringsAndTheMarchThemeRecurs) {
  const auto tune = LongTuneStrings();
  const auto march = MarchStrings();
  ASSERT_EQ(tune.size(), 97u);
  EXPECT_EQ(tune[0], "L16T155");
  int themes = 0;
  for (size_t i = 0; i + 3 <= tune.size(); ++i) {
    // The theme is what follows the march's first two strings, three strings for a march of five.
    // The loop bound i + 3 keeps std::equal inside the tune, as it does not check the length of
    // the second range.
    if (std::equal(march.begin() + 2, march.end(), tune.begin() + static_cast<long>(i))) ++themes;
  }
  EXPECT_GE(themes, 2);
}

// Apart from the march's own strings, every string of the long tune that plays is one
// bar of four quarter notes, so the tune keeps its beat.
TEST(LongTune, EveryOwnStringIsAWholeBar) {
  const auto tune = LongTuneStrings();
  const auto march = MarchStrings();
  struct Sum : MusicEvents {
    void Note(double, double seconds) override { total += seconds; }
    void Rest(double seconds) override { total += seconds; }
    double total = 0;
  } sum;
  MusicParser parser;
  for (size_t i = 0; i < tune.size(); ++i) {
    sum.total = 0;
    // March strings and setting strings are parsed too, though not checked, because they can
    // change the state for later strings.
    parser.Play(tune[i], sum);
    const bool fromMarch = std::find(march.begin(), march.end(), tune[i]) != march.end();
    if (fromMarch || sum.total == 0) continue;
    SCOPED_TRACE("string " + std::to_string(i + 1) + ": " + std::string(tune[i]));
    // A quarter note lasts 60 / tempo seconds, so at T155 a bar is 240 / 155, about 1.548 s.
    EXPECT_NEAR(sum.total, 4 * 60.0 / parser.state().tempo, 1e-9);
  }
}

TEST_F(SoundEffectsTest, LongTuneStaysInAPleasantRange) {
  const double elapsed = Play(15);
  EXPECT_NEAR(elapsed, SoundedSeconds(), 0.097);  // at most a ms per string
  EXPECT_GT(elapsed, 60.0);
  // Every string with notes or pauses waits once; the strings that only set the state do not.
  const auto tune = LongTuneStrings();
  const auto sounding = std::count_if(tune.begin(), tune.end(), [](std::string_view s) {
    return s.find_first_of("ABCDEFGPabcdefgp") != std::string_view::npos;
  });
  EXPECT_EQ(sleeps, sounding);
  for (const Note& n : speaker.notes) {
    // Rests are stored as 0 Hz and would fall below the lower limit.
    if (n.hz == 0) continue;
    ASSERT_GE(n.hz, 120.0);
    ASSERT_LE(n.hz, 1400.0);
  }
}

TEST_F(SoundEffectsTest, RingTuneAndStatePersistingBetweenStrings) {
  sound.PlayMusic("T120L16MLO3BF#");
  ASSERT_EQ(speaker.notes.size(), 2u);
  // These are not the equal-tempered values for an A of 440 Hz, about 987.8 and 740.0, and the
  // tolerance of 0.1 tells the two scales apart.
  EXPECT_NEAR(speaker.notes[0].hz, 990.0, 0.1);
  EXPECT_NEAR(speaker.notes[1].hz, 748.0, 0.1);
  // At T120 a quarter note is 0.5 s and a sixteenth 0.125 s, so two take 250 ms. Legato leaves no
  // rest between them, hence two notes and not four.
  EXPECT_EQ(clock.NowMs(), 250);
  sound.PlayMusic("O2A");  // still sixteenths, legato
  ASSERT_EQ(speaker.notes.size(), 3u);
  EXPECT_NEAR(speaker.notes[2].hz, 440.0, 0.01);
  EXPECT_DOUBLE_EQ(speaker.notes[2].seconds, 0.125);
  EXPECT_EQ(clock.NowMs(), 375);
}

TEST_F(SoundEffectsTest, ToneAndBellPrimitives) {
  // PlayTone counts in ticks: 18.2 ticks are one second, while 0.0001 tick is far below kUnit and
  // is raised to it.
  sound.PlayTone(440, 0.0001);
  sound.PlayTone(440, 18.2);
  sound.PlayBell(2);
  ExpectNotes(
      speaker.notes,
      {{440, kUnit}, {440, 1.0}, {800, kBeep}, {0, 8 * kTick}, {800, kBeep}, {0, 8 * kTick}});
  EXPECT_NEAR(static_cast<double>(clock.NowMs()) / 1000.0, kUnit + 1.0 + 2 * (kBeep + 8 * kTick),
              0.002);
}

// The whole chain: an effect played into the WAV recorder.
TEST_F(SoundEffectsTest, LongBeepRecordedToAFile) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("quorven-effect-" + std::to_string(::getpid()) + ".wav");
  {
    host::WavSpeaker wav(path);
    SoundEffects recorded(terminal, wav);
    recorded.PlaySoundEffect(8);
    recorded.PlaySoundEffect(13);
  }
  const auto samples = wavtest::ReadWav(path).samples;
  std::filesystem::remove(path);
  const double beep = 40 * kTick;
  // 46 ticks and one second are about 3.527 s, or 77781 samples at 22050 Hz.
  EXPECT_NEAR(static_cast<double>(samples.size()), (beep + 6 * kTick + 1.0) * 22050, 1.0);
  const auto beepSamples = static_cast<size_t>(beep * 22050);
  // Counting stops where the beep ends, since the page signal after it has other frequencies. A
  // square wave changes sign twice a period, giving about 3516 changes in 2.198 s.
  EXPECT_NEAR(wavtest::SignChanges(samples, 0, beepSamples), 2 * 800 * beep, 2);
}

}  // namespace
}  // namespace quorven::frontend
