// The tunes as data. Each string of the long tune other than the tempo changes and the
// theme is one bar of four quarter notes; it is in E major, the march's key, with a
// middle part that visits A.
#include "frontend/sound/tunes.h"

#include <array>

namespace quorven::frontend {

namespace {

constexpr std::array<std::string_view, 5> kMarch = {
    "L12T175",
    "p8p4p4",
    "p8mso1bbb8bbb8bbo2e8f#8g#8o1bb",
    "b8bbo2e8g#g#f#8d#8o1b8bbb8bb",
    "b8bbo2e8f#8g#8eg#mlb4bmsag#f#",
};

// The long tune's opening, which comes back before its last theme.
constexpr std::array<std::string_view, 8> kFanfare = {
    "MSO2E8E8G#8G#8B4B4",        "MLO3E4.MSD#8C#8<B8>C#4", "MNO2A8A8>C#8C#8E4E4",
    "O3F#8E8D#8C#8MLO2B2",       "MSO2E8E8G#8G#8B4B4",     "MLO3E4.MSD#8E8F#8G#4",
    "MNO3F#8E8D#8F#8E8<B8G#8B8", "MLO2E2MSP4P4",
};

constexpr std::array<std::string_view, 97> kLongTune = {
    "L16T155",
    // fanfare in E major
    kFanfare[0],
    kFanfare[1],
    kFanfare[2],
    kFanfare[3],
    kFanfare[4],
    kFanfare[5],
    kFanfare[6],
    kFanfare[7],
    // the theme
    "L12",
    kMarch[2],
    kMarch[3],
    kMarch[4],
    // a quieter song in A, back to E
    "MNO2C#4E4A4>C#4",
    "O3B4.A8G#4E4",
    "O2F#4A4>D4F#4",
    "O3E2.P4",
    "O2C#4E4A4>C#4",
    "O3D4C#8<B8>C#4E4",
    "O3D4<B4G#4B4",
    "O2A2.P4",
    "O3E4.F#8E4C#4",
    "O2B4.>C#8<B4G#4",
    "O2A4B4>C#4D#4",
    "O3E2<B2",
    "O3C#8D#8E8F#8G#4E4",
    "O3F#8G#8A8G#8F#4D#4",
    "O3E4<B4G#4B4",
    "O3E2.P4",
    // the theme
    "L12",
    kMarch[2],
    kMarch[3],
    kMarch[4],
    // staccato runs over B, resolving to E
    "MSO2B8>D#8F#8B8F#8D#8<B8>D#8",
    "O3E8G#8B8>E8<B8G#8E8G#8",
    "O3C#8E8A8>C#8<A8E8C#8E8",
    "O2B8>D#8F#8B8MLF#2",
    "MSO3G#8F#8E8D#8C#8<B8A8G#8",
    "O2F#8A8>C#8D#8E4<B4",
    "O2A8G#8F#8E8D#8F#8B8A8",
    "MLO2G#2MSB4P4",
    "O3E8D#8E8F#8G#8F#8G#8A8",
    "O3B4G#4E4G#4",
    "O3A8G#8F#8E8D#8C#8D#8F#8",
    "O3E4<B4MLB2",
    "MSO3C#8<B8A8G#8F#8G#8A8B8",
    "O3C#4E4<A4>C#4",
    "O2B8A8G#8F#8E8F#8G#8A8",
    "MLO2B1",
    // the theme
    "L12",
    kMarch[2],
    kMarch[3],
    kMarch[4],
    // a slower chorale, then a pedal on B leading back
    "T120",
    "MLO2G#4B4>E4<B4",
    "O2A4>C#4E4C#4",
    "O2B4>D#4F#4D#4",
    "O2G#2B2",
    "O2A4>C#4<B4G#4",
    "O2F#4A4G#4E4",
    "O2D#4F#4B4A4",
    "O2G#2.P4",
    "O3E4D#4C#4<B4",
    "O2A4G#4F#4A4",
    "O2G#4B4A4F#4",
    "O2E4G#4F#4D#4",
    "O2E1",
    "MSO1B8B8B8B8>D#8D#8F#8F#8",
    "T155",
    // the theme
    "L12",
    kMarch[2],
    kMarch[3],
    kMarch[4],
    // the fanfare again
    kFanfare[0],
    kFanfare[1],
    kFanfare[2],
    kFanfare[3],
    kFanfare[4],
    kFanfare[5],
    kFanfare[6],
    kFanfare[7],
    // the theme
    "L12",
    kMarch[2],
    kMarch[3],
    kMarch[4],
    // finale
    "MSO2E8G#8B8>E8<B8>E8G#8B8",
    "O3A8G#8F#8E8D#8C#8<B8A8",
    "O2G#8B8>E8<B8A8>C#8E8C#8",
    "O2B8>D#8F#8D#8<B4MLB4",
    "MSO3E8E8G#8G#8B4B4",
    "O3A8A8F#8F#8D#4D#4",
    "O3E8G#8F#8E8D#8C#8<B8A8",
    "MLO2G#4A4B4>D#4",
    "MSO3E4<B4G#4B4",
    "O3E4G#4B4>E4",
    "MLO4E2.MS<B4",
    "MLO3E1",
};

}  // namespace

std::span<const std::string_view> MarchStrings() {
  return kMarch;
}
std::span<const std::string_view> LongTuneStrings() {
  return kLongTune;
}

}  // namespace quorven::frontend
