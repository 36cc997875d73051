// Chooses the speaker backend from the value of QUORVEN_SOUND.
#pragma once

#include <memory>
#include <string_view>

#include "host/speaker.h"

namespace quorven::host {

// "off", "alsa" or "wav:FILE" (the words in any case). Empty picks alsa when the
// console is a terminal and the host has a sound card, else off. A choice that cannot
// be honoured (an unknown word, a WAV file that cannot be created) gives a silent
// speaker whose TakeNotice says why.
std::unique_ptr<Speaker> MakeSpeaker(std::string_view choice, bool consoleIsTerminal);

}  // namespace quorven::host
