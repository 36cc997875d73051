// The backend choice: a table of the words QUORVEN_SOUND may hold.
#include "host/speaker_factory.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "host/error.h"
#include "host/speaker_alsa.h"
#include "host/speaker_wav.h"

namespace quorven::host {

namespace {

// No sound, with a reason to show once.
class MutedSpeaker : public SilentSpeaker {
 public:
  explicit MutedSpeaker(std::string why) : notice_(std::move(why)) {}
  std::string TakeNotice() override {
    std::string out;
    // The swap leaves notice_ empty, so a second call returns an empty text.
    out.swap(notice_);
    return out;
  }

 private:
  std::string notice_;
};

std::string Lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 0x7F can be.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Narrows the view without copying, so the result is valid only as long as the caller's text. Text
// of blanks alone comes back empty, which MakeSpeaker treats as no choice made.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

std::unique_ptr<Speaker> MakeOff(std::string_view) {
  return std::make_unique<SilentSpeaker>();
}

std::unique_ptr<Speaker> MakeAlsa(std::string_view) {
  return std::make_unique<AlsaSpeaker>();
}

std::unique_ptr<Speaker> MakeWav(std::string_view file) {
  if (file.empty())
    return std::make_unique<MutedSpeaker>("No sound: QUORVEN_SOUND=wav: names no file.");
  try {
    // The WavSpeaker constructor opens the file at once, so a bad path shows up here as a
    // HostError and becomes a notice; other exceptions pass through to the caller.
    return std::make_unique<WavSpeaker>(std::string(file));
  } catch (const HostError& e) {
    return std::make_unique<MutedSpeaker>(std::string("No sound: ") + e.what());
  }
}

struct Backend {
  std::string_view word;  // the whole value, or its prefix up to and including ':'
  bool takesArgument;
  std::unique_ptr<Speaker> (*make)(std::string_view argument);
};
constexpr std::array<Backend, 3> kBackends = {{
    {"off", false, MakeOff},
    {"alsa", false, MakeAlsa},
    {"wav:", true, MakeWav},
}};

}  // namespace

std::unique_ptr<Speaker> MakeSpeaker(std::string_view choice, bool consoleIsTerminal) {
  choice = Trim(choice);
  if (choice.empty()) {
    return (consoleIsTerminal && SoundCardPresent()) ? MakeAlsa({}) : MakeOff({});
  }
  const std::string lower = Lower(choice);
  for (const Backend& b : kBackends) {
    // Lower keeps the length, so the prefix found in lower can be cut from choice, where the file
    // name still has its own case: "WAV:Out.wav" gives "Out.wav". Blanks after the colon stay part
    // of the name.
    if (b.takesArgument && lower.starts_with(b.word)) return b.make(choice.substr(b.word.size()));
    // Words without an argument must match in full, so "alsa2" falls through to the muted speaker
    // below.
    if (!b.takesArgument && lower == b.word) return b.make({});
  }
  return std::make_unique<MutedSpeaker>("No sound: QUORVEN_SOUND=" + std::string(choice) +
                                        " is not off, alsa or wav:FILE.");
}

}  // namespace quorven::host
