// The 80 x 25 text screen: a code page 437 byte and a PC attribute per cell, a cursor
// position and its visibility. It stands in for text video memory; renderers show it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorven::host {

// PC attribute byte: bits 0-3 foreground, bits 4-6 background, bit 7 blink.
inline constexpr std::uint8_t MakeAttr(int fg, int bg, bool blink = false) {
  return static_cast<std::uint8_t>((fg & 0x0F) | ((bg & 0x07) << 4) | (blink ? 0x80 : 0));
}
inline constexpr int AttrFg(std::uint8_t a) {
  return a & 0x0F;
}
inline constexpr int AttrBg(std::uint8_t a) {
  return (a >> 4) & 0x07;
}
inline constexpr bool AttrBlink(std::uint8_t a) {
  return (a & 0x80) != 0;
}

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class ScreenBuffer {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  // Rows and columns are 1-based; out-of-range positions are clamped.
  Cell& At(int row, int col);
  const Cell& At(int row, int col) const;
  void Put(int row, int col, std::uint8_t ch, std::uint8_t attr);
  // Writes bytes into consecutive cells of one row from col on, in one attribute;
  // what would pass column 80 is cut off.
  void PutRun(int row, int col, std::string_view bytes, std::uint8_t attr);
  void SetAttr(int row, int col, std::uint8_t attr);
  // count cells of one row from col on (cut off at column 80).
  void Fill(int row, int col, int count, std::uint8_t ch, std::uint8_t attr);
  void Clear(std::uint8_t attr = 0x07);
  // Moves rows 2-25 up one and blanks row 25.
  void ScrollUp(std::uint8_t attr = 0x07);
  // Writes one cell at the cursor and moves the cursor one column right; does nothing
  // and returns false when the cursor is in column 80. The short path of a one-byte print.
  bool PutAtCursor(std::uint8_t ch, std::uint8_t attr) {
    if (cursorCol_ >= kCols) return false;
    Cell& cell = cells_[cursorIndex_];
    cell.ch = ch;
    cell.attr = attr;
    ++cursorIndex_;
    ++cursorCol_;
    ++version_;
    return true;
  }

  int cursorRow() const { return cursorRow_; }
  int cursorCol() const { return cursorCol_; }
  bool cursorVisible() const { return cursorVisible_; }
  void SetCursor(int row, int col);
  void SetCursorVisible(bool visible);

  // The row's 80 bytes as stored (code page 437).
  std::string RowBytes(int row) const;
  // The row as UTF-8 with trailing blanks removed, for tests and diagnostics.
  std::string RowText(int row) const;
  // All 25 rows as UTF-8 text, one line each.
  std::string Text() const;
  // Raw 4000-byte image in video-memory order (character, attribute).
  std::string Image() const;
  void SetImage(const std::string& image);

  // Increases on every change; renderers compare it to skip redundant work.
  std::uint64_t version() const { return version_; }

 private:
  size_t Index(int row, int col) const;
  // Index of a position already on the screen (as the cursor always is).
  size_t RingIndex(int row, int col) const {
    const int physical = top_ + row - 1;
    return static_cast<size_t>(physical < kRows ? physical : physical - kRows) * kCols +
           static_cast<size_t>(col - 1);
  }

  std::array<Cell, kRows * kCols> cells_{};
  int top_ = 0;  // the physical row that shows as row 1
  int cursorRow_ = 1;
  int cursorCol_ = 1;
  size_t cursorIndex_ = 0;  // of the cursor's cell in cells_, kept with the cursor and top_
  bool cursorVisible_ = true;
  std::uint64_t version_ = 0;
};

}  // namespace quorven::host
