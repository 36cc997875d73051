// A libvterm screen of 25 x 80 fed code page 437 bytes, read back as PC cells, so a
// test can hold the local ANSI interpreter's screen against an independent terminal.
#pragma once

#include <vterm.h>

#include <string>
#include <string_view>

#include "common/ansi/ansi_screen.h"
#include "host/cp437.h"
#include "host/screen.h"

namespace quorven::testing {

// A cell as both screens can express it: the character and its PC colours.
struct PcCell {
  char32_t ch = U' ';
  int fg = 7;
  int bg = 0;
  bool blink = false;
  bool operator==(const PcCell&) const = default;
};

inline PcCell FromLocal(const host::Cell& cell) {
  return PcCell{host::Cp437ToUnicode(cell.ch), host::AttrFg(cell.attr), host::AttrBg(cell.attr),
                host::AttrBlink(cell.attr)};
}

class VtermScreen {
 public:
  VtermScreen() : vt_(vterm_new(host::ScreenBuffer::kRows, host::ScreenBuffer::kCols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    vterm_state_set_bold_highbright(vterm_obtain_state(vt_), 1);
  }
  ~VtermScreen() { vterm_free(vt_); }
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // Bytes as a caller's terminal receives them: code page 437 text, shown as Unicode.
  void Feed(std::string_view cp437) {
    std::string utf8;
    for (char c : cp437) {
      const auto b = static_cast<std::uint8_t>(c);
      if (b < 0x80) {
        utf8 += c;
      } else {
        utf8 += host::Cp437ToUtf8(b);
      }
    }
    vterm_input_write(vt_, utf8.data(), utf8.size());
  }

  // Rows and columns 1-based.
  PcCell At(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    PcCell out;
    out.ch = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    out.fg = Pc(cell.fg, 7);
    if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && cell.attrs.bold) out.fg = 15;
    out.bg = Pc(cell.bg, 0);
    out.blink = cell.attrs.blink != 0;
    return out;
  }
  int cursorRow() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
  }
  int cursorCol() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
  }

 private:
  // ANSI colour index 0-15 as a PC colour; the terminal's default as fallback.
  static int Pc(const VTermColor& colour, int fallback) {
    if (!VTERM_COLOR_IS_INDEXED(&colour)) return fallback;
    const int idx = colour.indexed.idx;
    if (idx >= 16) return fallback;
    return common::kAnsiColourMap[static_cast<std::size_t>(idx & 7)] | (idx & 8);
  }

  VTerm* vt_;
  VTermScreen* screen_;
};

}  // namespace quorven::testing
