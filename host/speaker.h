// The PC speaker. A tone is queued and the call returns at once; the caller waits out
// its duration on its own clock, so sound never blocks the node longer than it lasts
// and tests on virtual time run instantly.
#pragma once

#include <string>
#include <vector>

namespace quorven::host {

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Sounds hz for seconds; hz <= 0 is silence of that length.
  virtual void Tone(double hz, double seconds) = 0;
  // A problem the backend met (no sound device, a file it cannot write), in a text the
  // program can show; each is given once, and empty means nothing new.
  virtual std::string TakeNotice() { return {}; }
};

class SilentSpeaker : public Speaker {
 public:
  void Tone(double, double) override {}
};

// Keeps every tone, for tests.
class RecordingSpeaker : public Speaker {
 public:
  struct Note {
    double hz;
    double seconds;
  };
  void Tone(double hz, double seconds) override { notes.push_back({hz, seconds}); }
  std::vector<Note> notes;
};

}  // namespace quorven::host
