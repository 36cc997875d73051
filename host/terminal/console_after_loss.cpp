// Hands the console over when the terminal goes; see console_after_loss.h.
#include "host/terminal/console_after_loss.h"

namespace quorven::host::terminal {

void ConsoleAfterLoss::Suspend() {
  suspended_ = true;
  Active().Suspend();
}

void ConsoleAfterLoss::Resume() {
  Active().Resume();
  suspended_ = false;
}

bool ConsoleAfterLoss::TakeLoss() {
  if (lossTaken_ || suspended_ || !terminal_->TakeLoss()) return false;
  lossTaken_ = true;
  if (replacement_) taken_ = replacement_();
  return true;
}

}  // namespace quorven::host::terminal
