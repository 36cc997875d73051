// Cell-by-cell comparison of the emulator's screen with a screen array.
#include "e2e/support/screen_compare.h"

#include "host/cp437.h"

namespace quorven::e2e {

namespace {

// Walks the wanted screen array and the emulator's screen in step and returns text saying where
// they differ. CompareScreen asks Matches about each cell of the chosen rows and has Mismatch word
// the failures. Space, 0x00 and 0xFF all count as an empty cell, since the emulator reports each
// empty cell as a space.
bool IsBlank(std::uint8_t ch) {
  return ch == ' ' || ch == 0x00 || ch == 0xFF;
}

std::string Mismatch(int row, int col, const host::Cell& want, const ScreenCell& got) {
  return std::to_string(row) + "," + std::to_string(col) + ": want '" + host::Cp437ToUtf8(want.ch) +
         "' " + std::to_string(host::AttrFg(want.attr)) + " on " +
         std::to_string(host::AttrBg(want.attr)) + (host::AttrBlink(want.attr) ? " blink" : "") +
         ", got '" + got.text + "' " + std::to_string(got.pcFg()) + " on " +
         std::to_string(got.pcBg()) + (got.blink ? " blink" : "") + "\n";
}

bool Matches(const host::Cell& want, const ScreenCell& got, const CompareOptions& o) {
  const std::string glyph = IsBlank(want.ch) ? " " : host::Cp437ToUtf8(want.ch);
  if (got.text != glyph) return false;
  if (!o.colours) return true;
  // The upper four attribute bits must be zero: a blank with 0x07 may show the default background,
  // one with 0x17 may not. This has to come before the pcBg() test, where a default colour reads
  // as -1.
  const bool defaultAllowed = o.blankMayBeDefault && IsBlank(want.ch) && want.attr >> 4 == 0;
  if (defaultAllowed && got.bg == -1) return true;
  if (got.pcBg() != host::AttrBg(want.attr)) return false;
  if (IsBlank(want.ch)) return true;
  return got.pcFg() == host::AttrFg(want.attr) && got.blink == host::AttrBlink(want.attr);
}

}  // namespace

std::string CompareScreen(const PtyScreen& shown, const host::ScreenBuffer& expected,
                          const CompareOptions& options) {
  std::string report;
  int mismatches = 0;
  for (int row = options.firstRow; row <= options.lastRow; ++row) {
    for (int col = 1; col <= host::ScreenBuffer::kCols; ++col) {
      const host::Cell& want = expected.At(row, col);
      const ScreenCell got = shown.Cell(row, col);
      if (Matches(want, got, options)) continue;
      // Counting goes on past the limit: with maxReported 10 and 12 differing cells, ten lines are
      // followed by "12 cells differ".
      if (++mismatches <= options.maxReported) report += Mismatch(row, col, want, got);
    }
  }
  if (mismatches > 0) report += std::to_string(mismatches) + " cells differ\n";
  return report;
}

}  // namespace quorven::e2e
