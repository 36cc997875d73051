// Compares what the emulator shows with a screen array cell by cell: the glyph (code
// page 437 as Unicode) and, optionally, the PC colours and blink.
#pragma once

#include <string>

#include "e2e/support/pty_screen.h"
#include "host/screen.h"

namespace quorven::e2e {

struct CompareOptions {
  bool colours = true;  // foreground, background and blink too, not only the glyphs
  int firstRow = 1;
  int lastRow = host::ScreenBuffer::kRows;
  // A blank cell on black may show the terminal's own background (as in text printed
  // on the normal screen, where trailing blanks are left out).
  bool blankMayBeDefault = false;
  int maxReported = 10;  // mismatches described in the result
};

// Empty when every compared cell matches; otherwise one line per mismatch (up to
// maxReported) and a count. Colours are compared as PcFg/PcBg: on an 8-colour terminal
// bold stands for bright; a blank cell's foreground is not compared.
std::string CompareScreen(const PtyScreen& shown, const host::ScreenBuffer& expected,
                          const CompareOptions& options = {});

}  // namespace quorven::e2e
