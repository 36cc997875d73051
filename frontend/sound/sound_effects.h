// The numbered sound effects and music strings on the local speaker.
#pragma once

#include <string_view>

#include "common/terminal.h"
#include "host/speaker.h"

namespace quorven::frontend {

class SoundEffects {
 public:
  SoundEffects(common::Terminal& terminal, host::Speaker& speaker) : terminal_(terminal), speaker_(speaker) {}

  void PlaySoundEffect(int number);
  void PlayMusic(std::string_view music);

 private:
  common::Terminal& terminal_;
  host::Speaker& speaker_;
};

}  // namespace quorven::frontend
