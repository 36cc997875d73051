// The ANSI commands as drawn on the local screen, and the rendition table.
#include "common/ansi/ansi_screen.h"

#include <algorithm>

namespace quorven::common {

namespace {

constexpr int kRows = host::ScreenBuffer::kRows;
constexpr int kCols = host::ScreenBuffer::kCols;
constexpr int kBright = 8;
constexpr int kBlink = 16;
constexpr int kKeepAttributes = kBright | kBlink;

// One row per rendition parameter range: what it does to the current colours.
struct RenditionRow {
  int first;
  int last;
  void (*apply)(int param, int& fg, int& bg);
};

// ANSI colour index 0-7 (30-37) to PC colour, bright and blinking kept.
void Foreground(int param, int& fg, int&) {
  fg = kAnsiColourMap[static_cast<std::size_t>(param - 30)] | (fg & kKeepAttributes);
}

constexpr RenditionRow kRendition[] = {
    {0, 0, [](int, int& fg, int& bg) { fg = 7, bg = 0; }},
    {1, 1, [](int, int& fg, int&) { fg |= kBright; }},
    {2, 2, [](int, int& fg, int&) { fg &= 23; }},
    {5, 5, [](int, int& fg, int&) { fg |= kBlink; }},
    {7, 7, [](int, int& fg, int& bg) { fg = 0, bg = 7; }},
    {8, 8, [](int, int& fg, int& bg) { fg = 0, bg = 0; }},
    {30, 36, Foreground},
    // Light grey sets all three colour bits, whatever the colour was.
    {37, 37, [](int, int& fg, int&) { fg |= 7; }},
    {40, 50, [](int p, int&, int& bg) { bg = kAnsiColourMap[static_cast<std::size_t>(p - 40)]; }},
};

}  // namespace

void AnsiScreen::Reset() {
  fg_ = 7;
  bg_ = 0;
  savedRow_ = 0;
  savedCol_ = 0;
  screen_.SetColour(fg_, bg_);
}

void AnsiScreen::Print(std::string_view text) {
  screen_.Print(text);
}

void AnsiScreen::CarriageReturn() {
  screen_.Locate(screen_.row(), 1);
}

void AnsiScreen::LineFeed() {
  const int col = screen_.col();
  screen_.NewLine();
  screen_.Locate(screen_.row(), col);
}

void AnsiScreen::MoveTo(int row, int col) {
  screen_.Locate(std::clamp(row, 1, kRows), std::clamp(col, 1, kCols));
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
  screen_.Clear();
  screen_.Locate(2, 1);
}

void AnsiScreen::EraseLine() {
  const int row = screen_.row();
  const int col = screen_.col();
  const int blanks = kCols - col;
  if (blanks <= 0) return;
  static constexpr std::string_view kBlanks =
      "                                                                                ";
  screen_.Print(kBlanks.substr(0, static_cast<std::size_t>(blanks)));
  screen_.Locate(row, col);
}

void AnsiScreen::SelectRendition(std::span<const int> params) {
  for (const int p : params) {
    for (const RenditionRow& row : kRendition) {
      if (p >= row.first && p <= row.last) {
        row.apply(p, fg_, bg_);
        break;
      }
    }
  }
  screen_.SetColour(fg_, bg_);
}

}  // namespace quorven::common
