// The ALSA speaker without sound hardware: ALSA's discarding "null" device stands in
// for a card, and a device name that does not exist shows the fallback to silence.
#include "host/speaker_alsa.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace quorven::host {
namespace {

using namespace std::chrono_literals;

TEST(AlsaSpeaker, MissingDeviceFallsBackToSilenceAndSaysSoOnce) {
  AlsaSpeaker speaker("quorven-no-such-device");
  speaker.Tone(440, 0.5);
  ASSERT_TRUE(speaker.WaitIdle(5s));
  const std::string notice = speaker.TakeNotice();
  EXPECT_NE(notice.find("cannot be opened"), std::string::npos) << notice;
  EXPECT_NE(notice.find("quorven-no-such-device"), std::string::npos) << notice;
  EXPECT_EQ(speaker.TakeNotice(), "");
  // Later tones are dropped at once, without a further notice.
  for (int i = 0; i < 100; ++i) speaker.Tone(800, 1.0);
  EXPECT_TRUE(speaker.WaitIdle(0ms));
  EXPECT_EQ(speaker.TakeNotice(), "");
}

TEST(AlsaSpeaker, PlaysEveryQueuedToneOnADevice) {
  AlsaSpeaker speaker("null");
  for (int hz = 200; hz <= 1000; ++hz) speaker.Tone(hz, 0.001);
  speaker.Tone(0, 0.1);
  speaker.Tone(800, 0.2);
  ASSERT_TRUE(speaker.WaitIdle(10s));
  EXPECT_EQ(speaker.TakeNotice(), "");
  // 801 steps of 1 ms, 0.1 s of silence and 0.2 s of tone, to within a frame.
  EXPECT_NEAR(static_cast<double>(speaker.framesPlayed()), 1.101 * 48000, 1.0);
  speaker.Tone(440, 0.05);
  ASSERT_TRUE(speaker.WaitIdle(10s));
  EXPECT_NEAR(static_cast<double>(speaker.framesPlayed()), 1.151 * 48000, 1.0);
  EXPECT_EQ(speaker.TakeNotice(), "");
}

TEST(AlsaSpeaker, AbsurdLengthsAreRefused) {
  AlsaSpeaker speaker("null");
  speaker.Tone(440, 1e300);  // beyond the queue's bound
  speaker.Tone(440, -1.0);
  speaker.Tone(440, 0.0);
  speaker.Tone(440, std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(speaker.WaitIdle(5s));
  EXPECT_EQ(speaker.framesPlayed(), 0u);
  speaker.Tone(440, 0.01);
  ASSERT_TRUE(speaker.WaitIdle(5s));
  EXPECT_EQ(speaker.framesPlayed(), 480u);
}

}  // namespace
}  // namespace quorven::host
