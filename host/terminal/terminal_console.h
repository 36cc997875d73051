// The console on a real terminal: ncursesw draws the screen array (code page 437 as
// Unicode, PC colours, blink, cursor) on the alternate screen, and the key decoder reads
// the terminal's raw input for keys and mouse reports.
#pragma once

#include <memory>

#include "host/console.h"

namespace quorven::host::terminal {

class TerminalConsole : public Console {
 public:
  // Takes over the terminal on inFd and outFd (both stay open and owned by the
  // caller). Throws HostError when they are no terminal the terminfo database knows.
  TerminalConsole(int inFd, int outFd);
  // Restores the terminal as it was, printing nothing, if Finish was not called.
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  std::optional<KeyEvent> PollKey() override;
  bool MousePresent() override;
  MouseState Mouse() override;
  int MouseButtons() override;
  void ReportMouseMotion(bool on) override;
  void Present(const ScreenBuffer& screen) override;
  void RedrawAll() override;
  // Readable when terminal input is waiting, when a lone ESC has waited long enough to
  // count as the Esc key, or while decoded keys are queued.
  int InputFd() const override;
  void Suspend() override;
  void Resume() override;
  void Finish(bool keepLastScreen, const ScreenBuffer& last) override;
  bool TakeLoss() override;
  // Once the terminal has gone, no key can come.
  bool Headless() const override;
  bool DrawsOnATerminal() const override { return true; }

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorven::host::terminal
