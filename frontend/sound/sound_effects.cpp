#include "frontend/sound/sound_effects.h"

namespace quorven::frontend {

// Placeholder until the sound effects land: silent.
void SoundEffects::PlaySoundEffect(int) {}
void SoundEffects::PlayMusic(std::string_view) {}

}  // namespace quorven::frontend
