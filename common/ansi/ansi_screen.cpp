// The ANSI commands as drawn on the local screen, and the rendition table.
#include "common/ansi/ansi_screen.h"

#include <algorithm>
#include <bit>

namespace quorven::common {

namespace {

constexpr int kRows = host::ScreenBuffer::kRows;
constexpr int kCols = host::ScreenBuffer::kCols;
constexpr int kBright = 8;
constexpr int kBlink = 16;
constexpr int kKeepAttributes = kBright | kBlink;

// Bits row-1 of rows first to last (at most 25).
std::uint32_t RowBits(int first, int last) {
  if (last > kRows) last = kRows;
  if (last < first) return 0;
  return ((2u << (last - 1)) - 1) & ~((1u << (first - 1)) - 1);
}

// What a rendition parameter does to the colours: the foreground becomes
// (fg & fgKeep) | fgSet, the background bgSet unless that is kKeepBg. Every
// parameter the old driver knows is such a change, so it is applied without a branch.
constexpr int kKeepBg = -1;
constexpr int kAllFg = 31;
struct RenditionEffect {
  int fgKeep = kAllFg;
  int fgSet = 0;
  int bgSet = kKeepBg;
};

constexpr auto kRendition = [] {
  std::array<RenditionEffect, 51> table{};  // the rest change nothing
  table[0] = {0, 7, 0};                     // grey on black
  table[1] = {kAllFg, kBright, kKeepBg};
  table[2] = {kAllFg & ~kBright, 0, kKeepBg};
  table[5] = {kAllFg, kBlink, kKeepBg};
  table[7] = {0, 0, 7};  // reverse: black on grey
  table[8] = {0, 0, 0};  // concealed: black on black
  // ANSI colour index 0-7 (30-37) to PC colour, bright and blinking kept...
  for (std::size_t i = 0; i < 7; ++i) table[30 + i] = {kKeepAttributes, kAnsiColourMap[i], kKeepBg};
  // ...but light grey sets all three colour bits, whatever the colour was.
  table[37] = {kAllFg, 7, kKeepBg};
  for (std::size_t i = 0; i <= 10; ++i) table[40 + i] = {kAllFg, 0, kAnsiColourMap[i]};
  return table;
}();

}  // namespace

void AnsiScreen::Reset() {
  BlankRows(unblanked_);
  fg_ = 7;
  bg_ = 0;
  savedRow_ = 0;
  savedCol_ = 0;
  known_ = false;
  screen_.SetColour(fg_, bg_);
}

void AnsiScreen::Sync() {
  if (!Ours()) known_ = false;
}

void AnsiScreen::MarkRows(int first, int last) {
  dirty_ |= RowBits(first, last);
}

void AnsiScreen::BlankRows(std::uint32_t rows) {
  rows &= unblanked_;
  unblanked_ &= ~rows;
  for (; rows != 0; rows &= rows - 1) {
    buffer_.Fill(std::countr_zero(rows) + 1, 1, kCols, ' ', cleanAttr_);
  }
}

void AnsiScreen::FeedDone() {
  if (unblanked_ == 0) return;
  BlankRows(unblanked_);
  Done();
}

bool AnsiScreen::RowBlankIn(int row, std::uint8_t attr) const {
  return skipBlankWork_ && known_ && cleanAttr_ == attr && (dirty_ & (1u << (row - 1))) == 0;
}

void AnsiScreen::Print(std::string_view text) {
  if (text.size() == 1 && PrintOne(text[0])) return;
  PrintRun(text);
}

bool AnsiScreen::PrintFirstOne(char c) {
  const std::uint32_t rowBit = 1u << (buffer_.cursorRow() - 1);
  if (!Ours() || (unblanked_ & rowBit) != 0 ||
      !screen_.PutCharInRow(static_cast<std::uint8_t>(c))) {
    return false;
  }
  dirty_ |= rowBit;
  Done();
  printedOne_ = version_;
  return true;
}

void AnsiScreen::PrintRun(std::string_view text) {
  Sync();
  // The rows the text may reach (one more at column 80, where a wrap may be
  // pending); past the bottom the screen scrolls and every row counts as written.
  const int row = screen_.row();
  const int col = screen_.col();
  const int last = row + (col + static_cast<int>(text.size()) - 2) / kCols + (col == kCols ? 1 : 0);
  const std::uint32_t rows = last > kRows ? RowBits(1, kRows) : RowBits(row, last);
  if (unblanked_ != 0) BlankRows(rows);
  dirty_ |= rows;
  screen_.Print(text);
  Done();
}

void AnsiScreen::CarriageReturn() {
  Sync();
  screen_.Locate(screen_.row(), 1);
  Done();
}

void AnsiScreen::LineFeed() {
  Sync();
  const int col = screen_.col();
  const std::uint8_t scrollAttr = host::MakeAttr(7, 0);
  if (screen_.row() == kRows && dirty_ == 0 && RowBlankIn(kRows, scrollAttr)) {
    // Scrolling a blank screen changes nothing but the cursor.
    screen_.Locate(kRows, col);
    Done();
    return;
  }
  if (screen_.row() == kRows) {
    // Rows move up one; the new bottom row is blank in grey on black.
    dirty_ >>= 1;
    unblanked_ >>= 1;
    if (cleanAttr_ != scrollAttr) MarkRows(kRows, kRows);
  }
  screen_.LineFeed();
  Done();
}

void AnsiScreen::MoveTo(int row, int col) {
  Sync();
  screen_.Locate(row, col);  // the buffer clamps the position to the screen
  Done();
}

void AnsiScreen::CursorUp(int n) {
  MoveTo(screen_.row() - n, screen_.col());
}
void AnsiScreen::CursorDown(int n) {
  MoveTo(screen_.row() + n, screen_.col());
}
void AnsiScreen::CursorForward(int n) {
  MoveTo(screen_.row(), screen_.col() + n);
}
void AnsiScreen::CursorBack(int n) {
  MoveTo(screen_.row(), screen_.col() - n);
}
void AnsiScreen::CursorPosition(int row, int col) {
  MoveTo(row, col);
}

void AnsiScreen::SavePosition() {
  savedRow_ = screen_.row();
  savedCol_ = screen_.col();
}

void AnsiScreen::RestorePosition() {
  if (savedRow_ > 0) MoveTo(savedRow_, savedCol_);
}

void AnsiScreen::EraseScreen() {
  Sync();
  const std::uint8_t attr = host::MakeAttr(7, screen_.bg() & 7);
  if (!skipBlankWork_) {
    screen_.Clear();
  } else if (known_ && cleanAttr_ == attr) {
    // Only the rows written since the last erase need blanking.
    unblanked_ |= dirty_;
  } else {
    unblanked_ = RowBits(1, kRows);
  }
  known_ = true;
  dirty_ = 0;
  cleanAttr_ = attr;
  screen_.Locate(2, 1);
  Done();
}

void AnsiScreen::EraseLine() {
  Sync();
  const int row = screen_.row();
  const int col = screen_.col();
  const int blanks = kCols - col;
  if (blanks <= 0) return;
  const std::uint8_t attr = screen_.attr();
  if (!RowBlankIn(row, attr)) {
    // Straight into the cells: the blanks end at column 79, so nothing wraps.
    if (unblanked_ != 0) BlankRows(RowBits(row, row));
    MarkRows(row, row);
    buffer_.Fill(row, col, blanks, ' ', attr);
  }
  screen_.Locate(row, col);
  Done();
}

void AnsiScreen::SelectRendition(std::span<const int> params) {
  for (const int p : params) {
    if (p < 0 || p >= static_cast<int>(kRendition.size())) continue;
    const RenditionEffect& effect = kRendition[static_cast<std::size_t>(p)];
    fg_ = (fg_ & effect.fgKeep) | effect.fgSet;
    if (effect.bgSet != kKeepBg) bg_ = effect.bgSet;
  }
  screen_.SetColour(fg_, bg_);
}

}  // namespace quorven::common
