// The screen the console probe shows, built here so that its test can compare the
// emulator's screen with it cell by cell.
#pragma once

#include "host/screen.h"

namespace quorven::e2e {

inline constexpr int kProbeKeysRow = 20;
inline constexpr int kProbeMouseRow = 22;

// A title bar (14 on 1), a double-line box, the glyphs of codes 1-31 and 127, every
// foreground and background, blinking text, and the rows where keys and mouse are echoed.
host::ScreenBuffer ProbeScreen(bool mousePresent);

// Writes ASCII text from (row, col) on.
void WriteText(host::ScreenBuffer& s, int row, int col, std::string_view text, std::uint8_t attr);

}  // namespace quorven::e2e
