// The WAV recorder: the file is valid after every tone, its length matches what was
// played, and the recorded wave has the tone's frequency.
#include "host/speaker_wav.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "host/error.h"
#include "tests/sound/wav_reader.h"

namespace quorven::host {
namespace {

namespace fs = std::filesystem;
using wavtest::ReadWav;
using wavtest::SignChanges;
using wavtest::Wav;

class WavSpeakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("quorven-wav-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    path = dir / "sound.wav";
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  fs::path path;
};

TEST_F(WavSpeakerTest, EmptyRecordingIsAValidFile) {
  WavSpeaker speaker(path);
  EXPECT_TRUE(ReadWav(path).samples.empty());
}

TEST_F(WavSpeakerTest, ValidAfterEveryToneAndLengthMatchesDuration) {
  WavSpeaker speaker(path);
  speaker.Tone(440, 0.5);
  EXPECT_EQ(ReadWav(path).samples.size(), 11025u);
  speaker.Tone(0, 0.25);
  // Many steps shorter than a sample period still add up to the right length.
  for (int i = 0; i < 1000; ++i) speaker.Tone(200 + i, 0.001);
  const Wav wav = ReadWav(path);
  EXPECT_NEAR(static_cast<double>(wav.samples.size()), (0.5 + 0.25 + 1.0) * 22050, 1.0);
  EXPECT_EQ(speaker.dataBytes(), wav.samples.size() * 2);
  EXPECT_TRUE(speaker.TakeNotice().empty());
}

TEST_F(WavSpeakerTest, SilenceIsRecordedAsZeroSamples) {
  WavSpeaker speaker(path);
  speaker.Tone(0, 0.1);
  speaker.Tone(-5, 0.1);
  const Wav wav = ReadWav(path);
  ASSERT_EQ(wav.samples.size(), 4410u);
  for (auto s : wav.samples) ASSERT_EQ(s, 0);
}

TEST_F(WavSpeakerTest, RecordedFrequencyMatchesTheTone) {
  const double tones[] = {200, 440, 800, 1200, 3000};
  {
    WavSpeaker speaker(path);
    for (double hz : tones) speaker.Tone(hz, 1.0);
  }
  const Wav wav = ReadWav(path);
  ASSERT_EQ(wav.samples.size(), 5u * 22050u);
  for (size_t i = 0; i < std::size(tones); ++i) {
    SCOPED_TRACE(tones[i]);
    const size_t from = i * 22050;
    // A second of a square wave of f Hz changes sign 2f times.
    EXPECT_NEAR(SignChanges(wav.samples, from, from + 22050), 2 * tones[i], 2);
  }
}

TEST_F(WavSpeakerTest, UncreatableFileThrows) {
  EXPECT_THROW(WavSpeaker(dir / "missing" / "sound.wav"), HostError);
}

}  // namespace
}  // namespace quorven::host
