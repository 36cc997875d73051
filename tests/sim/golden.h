// Stored screen snapshots for tests: the 80 x 25 cells (glyph and PC attribute) and the
// cursor, kept as readable text files under tests/golden/ and compared cell by cell.
// Setting QUORVEN_UPDATE_GOLDEN=1 rewrites the stored file from the screen instead.
//
// File format: comment lines start with "#". Then "text", 25 rows each between two
// "|" (the glyphs as UTF-8), "attr", 25 rows of 160 hex digits (the attribute byte of
// each cell: blink, background, foreground), and "cursor ROW COL shown|hidden".
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "host/screen.h"

namespace quorven::sim {

struct Snapshot {
  std::array<host::Cell, host::ScreenBuffer::kRows * host::ScreenBuffer::kCols> cells{};
  int cursorRow = 1;
  int cursorCol = 1;
  bool cursorVisible = true;

  static Snapshot Of(const host::ScreenBuffer& screen);
  host::Cell& At(int row, int col);
  const host::Cell& At(int row, int col) const;
  // Writes UTF-8 text from row, col in one attribute, as an expected change.
  void Put(int row, int col, std::string_view utf8, std::uint8_t attr);
};

// A rectangle of cells (1-based, inclusive) that a comparison skips.
struct Region {
  int top;
  int left;
  int bottom;
  int right;
  bool Contains(int row, int col) const {
    return row >= top && row <= bottom && col >= left && col <= right;
  }
};

std::string FormatSnapshot(const Snapshot& snap, std::string_view title);
// Parses a stored snapshot; false (with a reason) when the text is not one.
bool ParseSnapshot(std::string_view text, Snapshot& snap, std::string& why);

// Equal cells and cursor, apart from the skipped regions; the failure lists the first
// differing cells.
::testing::AssertionResult SameScreen(const Snapshot& actual, const Snapshot& expected,
                                      const std::vector<Region>& skip = {});

std::string GoldenPath(const std::string& name);
// The stored snapshot tests/golden/<name>.txt; fails the test when it cannot be read.
Snapshot LoadGolden(const std::string& name);
// Compares the screen with the stored snapshot (or rewrites it, see above).
::testing::AssertionResult MatchesGolden(const host::ScreenBuffer& screen, const std::string& name,
                                         std::string_view title,
                                         const std::vector<Region>& skip = {});

}  // namespace quorven::sim
