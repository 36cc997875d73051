// The terminal console of a node started by hand, and what takes its place when its
// terminal goes away (an ssh connection that drops): the console a node without a
// terminal has, so that the sysop can attach to the node that went on running.
#pragma once

#include <functional>
#include <memory>

#include "host/console.h"

namespace quorven::host::terminal {

class ConsoleAfterLoss : public Console {
 public:
  // Makes the console that takes over; null keeps the lost terminal's, which draws
  // nothing and gives no key.
  using Replacement = std::function<std::unique_ptr<Console>()>;

  ConsoleAfterLoss(std::unique_ptr<Console> terminal, Replacement replacement)
      : terminal_(std::move(terminal)), replacement_(std::move(replacement)) {}

  std::optional<KeyEvent> PollKey() override { return Active().PollKey(); }
  bool MousePresent() override { return Active().MousePresent(); }
  MouseState Mouse() override { return Active().Mouse(); }
  int MouseButtons() override { return Active().MouseButtons(); }
  void ReportMouseMotion(bool on) override { Active().ReportMouseMotion(on); }
  void Present(const ScreenBuffer& screen) override { Active().Present(screen); }
  void RedrawAll() override { Active().RedrawAll(); }
  int InputFd() const override { return Active().InputFd(); }
  void Suspend() override;
  void Resume() override;
  std::string ChildTerminal() const override { return Active().ChildTerminal(); }
  // The terminal's loss, taken once; the replacement is made then. A loss while a child
  // has the terminal is taken after it gives the terminal back.
  bool TakeLoss() override;
  bool Headless() const override { return Active().Headless(); }
  bool DrawsOnATerminal() const override { return Active().DrawsOnATerminal(); }
  void Finish(bool keepLastScreen, const ScreenBuffer& last) override {
    Active().Finish(keepLastScreen, last);
  }

 private:
  Console& Active() const { return taken_ ? *taken_ : *terminal_; }

  std::unique_ptr<Console> terminal_;
  Replacement replacement_;
  std::unique_ptr<Console> taken_;
  bool lossTaken_ = false;
  bool suspended_ = false;
};

}  // namespace quorven::host::terminal
