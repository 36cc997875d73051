// The terminal console's stand-in after its terminal goes: the loss is taken once, the
// console that takes over is made then and gets everything after, and a loss while a
// child has the terminal waits for the child's end, so Suspend and Resume stay paired.
#include "host/terminal/console_after_loss.h"

#include <gtest/gtest.h>

#include "host/fake_console.h"

namespace quorven::host::terminal {
namespace {

struct Consoles {
  Consoles() {
    auto owned = std::make_unique<FakeConsole>();
    terminal = owned.get();
    console = std::make_unique<ConsoleAfterLoss>(std::move(owned), [this] {
      ++made;
      auto next = std::make_unique<FakeConsole>();
      next->headless = true;
      next->Type("k");
      served = next.get();
      return next;
    });
  }
  FakeConsole* terminal = nullptr;
  FakeConsole* served = nullptr;
  int made = 0;
  std::unique_ptr<ConsoleAfterLoss> console;
};

TEST(ConsoleAfterLoss, TheReplacementTakesOverOnceTheLossIsTaken) {
  Consoles c;
  c.terminal->Type("t");
  EXPECT_FALSE(c.console->TakeLoss());
  EXPECT_EQ(c.console->PollKey(), KeyEvent::Char('t'));
  c.terminal->gone = true;
  EXPECT_TRUE(c.console->TakeLoss());
  EXPECT_FALSE(c.console->TakeLoss());
  EXPECT_EQ(c.made, 1);
  EXPECT_TRUE(c.console->Headless());
  EXPECT_EQ(c.console->PollKey(), KeyEvent::Char('k'));
  c.console->Present(ScreenBuffer{});
  EXPECT_EQ(c.served->presents, 1);
  EXPECT_EQ(c.terminal->presents, 0);
}

TEST(ConsoleAfterLoss, ALossWhileAChildHasTheTerminalIsTakenAfterItsEnd) {
  Consoles c;
  c.console->Suspend();
  c.terminal->gone = true;
  EXPECT_FALSE(c.console->TakeLoss());
  EXPECT_EQ(c.made, 0);
  c.console->Resume();
  EXPECT_EQ(c.terminal->suspends, 1);
  EXPECT_EQ(c.terminal->resumes, 1);
  EXPECT_TRUE(c.console->TakeLoss());
  EXPECT_EQ(c.made, 1);
}

TEST(ConsoleAfterLoss, WithoutAReplacementTheLostTerminalStays) {
  auto owned = std::make_unique<FakeConsole>();
  FakeConsole* terminal = owned.get();
  ConsoleAfterLoss console(std::move(owned), [] { return std::unique_ptr<Console>(); });
  terminal->gone = true;
  terminal->headless = true;
  EXPECT_TRUE(console.TakeLoss());
  EXPECT_TRUE(console.Headless());
  console.Present(ScreenBuffer{});
  EXPECT_EQ(terminal->presents, 1);
}

}  // namespace
}  // namespace quorven::host::terminal
