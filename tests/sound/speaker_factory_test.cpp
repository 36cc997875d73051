// The choice of speaker from QUORVEN_SOUND.
#include "host/speaker_factory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/speaker_alsa.h"
#include "host/speaker_wav.h"

namespace quorven::host {
namespace {

namespace fs = std::filesystem;

// Calls MakeSpeaker with a setting and a flag for a terminal, then finds out by dynamic_cast which
// class came back and reads the notice it carries. A table covers the choices and the fallbacks to
// silence, and a second test writes a real file to show that its name keeps its case.
enum class Kind { kSilent, kAlsa, kWav };

Kind KindOf(Speaker& s) {
  if (dynamic_cast<AlsaSpeaker*>(&s) != nullptr) return Kind::kAlsa;
  if (dynamic_cast<WavSpeaker*>(&s) != nullptr) return Kind::kWav;
  // A speaker of some fourth class is reported here, yet the function must still return a value,
  // so the test goes on with kSilent.
  EXPECT_NE(dynamic_cast<SilentSpeaker*>(&s), nullptr);
  return Kind::kSilent;
}

struct Choice {
  const char* value;
  bool terminal;
  Kind kind;
  const char* noticeHas;  // empty: no notice
};

TEST(MakeSpeaker, ChoosesTheBackend) {
  // With an empty setting on a terminal the outcome depends on the machine, so the expected kind
  // is asked of the host.
  const Kind byDefault = SoundCardPresent() ? Kind::kAlsa : Kind::kSilent;
  const Choice choices[] = {
      {"off", true, Kind::kSilent, ""},
      {" OFF ", true, Kind::kSilent, ""},
      {"", false, Kind::kSilent, ""},
      {"", true, byDefault, ""},
      {"alsa", false, Kind::kAlsa, ""},
      {"Alsa", true, Kind::kAlsa, ""},
      {"wav:", true, Kind::kSilent, "names no file"},
      {"wav:/nonexistent-quorven-dir/x.wav", true, Kind::kSilent, "/nonexistent-quorven-dir/x.wav"},
      {"beeper", true, Kind::kSilent, "QUORVEN_SOUND=beeper"},
  };
  for (const Choice& c : choices) {
    SCOPED_TRACE(std::string("'") + c.value + "' terminal=" + (c.terminal ? "yes" : "no"));
    auto speaker = MakeSpeaker(c.value, c.terminal);
    ASSERT_NE(speaker, nullptr);
    EXPECT_EQ(KindOf(*speaker), c.kind);
    if (c.kind == Kind::kAlsa) continue;  // its notice depends on the host's devices
    const std::string notice = speaker->TakeNotice();
    // An empty expectation needs its own comparison, because find("") succeeds in any string.
    if (*c.noticeHas == '\0') {
      EXPECT_EQ(notice, "");
    } else {
      EXPECT_NE(notice.find(c.noticeHas), std::string::npos) << notice;
      // Reading a notice also clears it.
      EXPECT_EQ(speaker->TakeNotice(), "");
    }
  }
}

TEST(MakeSpeaker, WavKeepsTheFileNameAsWritten) {
  const fs::path dir =
      fs::temp_directory_path() / ("quorven-factory-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    auto speaker = MakeSpeaker("WAV:" + (dir / "Calls.WAV").string(), false);
    EXPECT_EQ(KindOf(*speaker), Kind::kWav);
    speaker->Tone(440, 0.1);
  }
  // The header has 44 bytes, and 0.1 s at 22050 Hz is 2205 samples of two bytes, 4454 bytes in
  // all.
  EXPECT_EQ(fs::file_size(dir / "Calls.WAV"), 44u + 2u * 2205u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorven::host
