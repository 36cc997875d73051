// The WAV recorder: the file is valid after every tone, its length matches what was
// played, and the recorded wave has the tone's frequency.
#include "host/speaker_wav.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/error.h"

namespace quorven::host {
namespace {

namespace fs = std::filesystem;

std::uint32_t Le32(const std::string& b, size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}
std::uint16_t Le16(const std::string& b, size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

struct Wav {
  std::vector<std::int16_t> samples;
};

// Reads and checks a WAV file's header; fails the test when it is not a valid mono
// 16-bit 22050 Hz PCM file whose sizes match the file.
Wav ReadWav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wav wav;
  EXPECT_GE(b.size(), 44u);
  if (b.size() < 44) return wav;
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le32(b, 16), 16u);
  EXPECT_EQ(Le16(b, 20), 1);  // PCM
  EXPECT_EQ(Le16(b, 22), 1);  // mono
  EXPECT_EQ(Le32(b, 24), 22050u);
  EXPECT_EQ(Le32(b, 28), 44100u);
  EXPECT_EQ(Le16(b, 32), 2);
  EXPECT_EQ(Le16(b, 34), 16);
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(Le32(b, 4), b.size() - 8);
  EXPECT_EQ(Le32(b, 40), b.size() - 44);
  for (size_t at = 44; at + 1 < b.size(); at += 2) {
    wav.samples.push_back(static_cast<std::int16_t>(Le16(b, at)));
  }
  return wav;
}

int SignChanges(const std::vector<std::int16_t>& s, size_t from, size_t to) {
  int changes = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if ((s[i - 1] < 0) != (s[i] < 0)) ++changes;
  }
  return changes;
}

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
