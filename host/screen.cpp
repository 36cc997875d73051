// The screen array: cells, cursor, scrolling and the text and image views of it.
#include "host/screen.h"

#include <algorithm>
#include <cstring>

#include "host/cp437.h"

namespace quorven::host {

namespace {
int ClampRow(int row) {
  return std::clamp(row, 1, ScreenBuffer::kRows);
}
int ClampCol(int col) {
  return std::clamp(col, 1, ScreenBuffer::kCols);
}

// Four cells to a 64-bit pattern: the compiler turns this loop into wide stores from a
// register, where a loop assigning two-byte cells writes them one by one (or, done
// field by field, reloads its pattern from memory behind every store).
void FillCells(Cell* first, size_t count, Cell value) {
  static_assert(sizeof(Cell) == 2);
  std::uint16_t one = 0;
  std::memcpy(&one, &value, sizeof one);
  const std::uint64_t four = 0x0001000100010001ULL * one;
  const size_t whole = count - count % 4;
  for (size_t i = 0; i < whole; i += 4) std::memcpy(static_cast<void*>(first + i), &four, 8);
  for (size_t i = whole; i < count; ++i) first[i] = value;
}
}  // namespace

// Rows are kept as a ring starting at top_, so a scroll moves one row, not the screen.
size_t ScreenBuffer::Index(int row, int col) const {
  return RingIndex(ClampRow(row), ClampCol(col));
}

Cell& ScreenBuffer::At(int row, int col) {
  ++version_;
  return cells_[Index(row, col)];
}

const Cell& ScreenBuffer::At(int row, int col) const {
  return cells_[Index(row, col)];
}

void ScreenBuffer::Put(int row, int col, std::uint8_t ch, std::uint8_t attr) {
  cells_[Index(row, col)] = Cell{ch, attr};
  ++version_;
}

void ScreenBuffer::PutRun(int row, int col, std::string_view bytes, std::uint8_t attr) {
  const int first = ClampCol(col);
  const size_t n = std::min(bytes.size(), static_cast<size_t>(kCols - first + 1));
  Cell* cell = &cells_[Index(row, first)];
  for (size_t i = 0; i < n; ++i) cell[i] = Cell{static_cast<std::uint8_t>(bytes[i]), attr};
  ++version_;
}

void ScreenBuffer::SetAttr(int row, int col, std::uint8_t attr) {
  cells_[Index(row, col)].attr = attr;
  ++version_;
}

void ScreenBuffer::Fill(int row, int col, int count, std::uint8_t ch, std::uint8_t attr) {
  const int first = ClampCol(col);
  const int n = std::min(count, kCols - first + 1);
  if (n <= 0) return;
  FillCells(&cells_[Index(row, first)], static_cast<size_t>(n), Cell{ch, attr});
  ++version_;
}

void ScreenBuffer::Clear(std::uint8_t attr) {
  FillCells(cells_.data(), cells_.size(), Cell{' ', attr});
  top_ = 0;
  cursorIndex_ = RingIndex(cursorRow_, cursorCol_);
  ++version_;
}

void ScreenBuffer::ScrollUp(std::uint8_t attr) {
  // The old first row becomes the new last one, blanked.
  FillCells(&cells_[Index(1, 1)], kCols, Cell{' ', attr});
  top_ = (top_ + 1) % kRows;
  cursorIndex_ = RingIndex(cursorRow_, cursorCol_);
  ++version_;
}

void ScreenBuffer::SetCursor(int row, int col) {
  cursorRow_ = ClampRow(row);
  cursorCol_ = ClampCol(col);
  cursorIndex_ = RingIndex(cursorRow_, cursorCol_);
  ++version_;
}

void ScreenBuffer::SetCursorVisible(bool visible) {
  cursorVisible_ = visible;
  ++version_;
}

std::string ScreenBuffer::RowBytes(int row) const {
  std::string out;
  out.reserve(kCols);
  for (int col = 1; col <= kCols; ++col) out += static_cast<char>(At(row, col).ch);
  return out;
}

std::string ScreenBuffer::RowText(int row) const {
  std::string bytes = RowBytes(row);
  // Both blank and NUL display as empty cells.
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.pop_back();
  return Cp437ToUtf8(bytes);
}

std::string ScreenBuffer::Text() const {
  std::string out;
  for (int row = 1; row <= kRows; ++row) {
    out += RowText(row);
    out += '\n';
  }
  return out;
}

std::string ScreenBuffer::Image() const {
  std::string out;
  out.reserve(cells_.size() * 2);
  for (size_t i = 0; i < cells_.size(); ++i) {
    const Cell& c = cells_[Index(static_cast<int>(i) / kCols + 1, static_cast<int>(i) % kCols + 1)];
    out += static_cast<char>(c.ch);
    out += static_cast<char>(c.attr);
  }
  return out;
}

void ScreenBuffer::SetImage(const std::string& image) {
  for (size_t i = 0; i < cells_.size() && 2 * i + 1 < image.size(); ++i) {
    cells_[Index(static_cast<int>(i) / kCols + 1, static_cast<int>(i) % kCols + 1)] =
        Cell{static_cast<std::uint8_t>(image[2 * i]), static_cast<std::uint8_t>(image[2 * i + 1])};
  }
  ++version_;
}

}  // namespace quorven::host
