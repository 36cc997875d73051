// The mouse driver's state from reports; see mouse_driver.h.
#include "host/mouse_driver.h"

namespace quorven::host {

void MouseDriver::Report(const MouseState& mouse) {
  reported_ = mouse;
  moved_ = true;
}

void MouseDriver::Reset() {
  // Column 41, row 13; a move still pending replaces it at the next Reading.
  reading_.col = (ScreenBuffer::kCols / 2) + 1;
  reading_.row = (ScreenBuffer::kRows / 2) + 1;
}

MouseState MouseDriver::Reading() {
  if (moved_) reading_ = reported_;
  moved_ = false;
  // Buttons follow the latest report even when no move is pending, as after Reset.
  reading_.buttons = reported_.buttons;
  return reading_;
}

int MouseDriver::Buttons() const {
  return reported_.buttons;
}

}  // namespace quorven::host
