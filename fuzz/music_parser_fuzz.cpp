// Fuzzes the music macro language: any string, with the state carried from string to
// string, plays only audible pitches for finite, non-negative durations.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "frontend/sound/music_parser.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

struct Events : quorven::frontend::MusicEvents {
  void Note(double hz, double seconds) override {
    Require(std::isfinite(hz) && hz > 0 && hz < 100000);
    Require(std::isfinite(seconds) && seconds >= 0 && seconds < 3600);
  }
  void Rest(double seconds) override {
    Require(std::isfinite(seconds) && seconds >= 0 && seconds < 3600);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorven::frontend::MusicParser parser;
  Events events;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Two halves, so state left by the first string reaches the second.
  parser.Play(text.substr(0, size / 2), events);
  parser.Play(text.substr(size / 2), events);
  return 0;
}
