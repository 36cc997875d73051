// The PC mouse driver's state as a console keeps it from a terminal's mouse reports: a
// reset puts the position in the middle of the screen, and the next reading of the
// position after a report gives the reported one. A reading of the buttons alone leaves
// a reported move to the next reading of the position, so that a test of the buttons
// (the idle loop's, for the local logon) does not hide a move from the screen saver.
#pragma once

#include "host/console.h"

namespace quorven::host {

class MouseDriver {
 public:
  // A report came: where the pointer is and which buttons are held.
  void Report(const MouseState& mouse);
  // The driver's reset: the position goes to the middle of the screen.
  void Reset();
  // The position (the reported one once after each report) and the buttons held now.
  MouseState Reading();
  int Buttons() const;

 private:
  MouseState reading_;   // what readings of the position give
  MouseState reported_;  // as the last report left it
  bool moved_ = false;   // a report no reading of the position has given yet
};

}  // namespace quorven::host
