// Event boundaries: trap handlers, the timer and the receive event run only inside the
// node's own pauses and explicit boundaries, never inside a shared routine.
#include <gtest/gtest.h>

#include "frontend/line/local_keys.h"
#include "frontend/node.h"
#include "tests/sim/sim.h"

namespace quorven::frontend {
namespace {

TEST(Boundary, TrapKeyDuringASharedWaitRunsAtTheNextPause) {
  sim::Sim s;
  Node& node = s.DirectNode();
  int runs = 0;
  // Trap numbers for the function keys are consecutive, so kF1 + 3 is the trap that PressF(4) sets
  // off.
  node.BindTrap(trap::kF1 + 3, [&] { ++runs; });
  node.EnableTrap(trap::kF1 + 3, true);
  s.PressF(4);
  // This wait is called on the terminal, not on the node, so the key stays pending and runs is
  // still 0 until node.Pause gives the handler its turn.
  node.term.Wait(1.0);
  EXPECT_EQ(runs, 0);
  node.Pause(0.05);
  EXPECT_EQ(runs, 1);
}

TEST(Boundary, TrapKeyDuringAnInputFieldIsHandledAfterItReturns) {
  sim::Sim s;
  Node& node = s.DirectNode();
  int runs = 0;
  node.BindTrap(trap::kAltZ, [&] { ++runs; });
  node.EnableTrap(trap::kAltZ, true);
  bool typed = false;
  // The keys go in at the first sleep, so they arrive while the field is already waiting. The flag
  // stops later sleeps from typing them again, and the hook itself has to move the simulated clock
  // on to the deadline.
  s.clock.sleepHook = [&](std::int64_t deadline) {
    if (!typed) {
      s.PressAlt('Z');
      s.Type("abc\r");
      typed = true;
    }
    s.clock.AdvanceTo(deadline);
  };
  std::string value;
  node.term.InputField(
      {.prompt = "Name:", .promptColours = {15, 0}, .fieldColours = {15, 1}, .maxLength = 10},
      value);
  EXPECT_EQ(value, "abc");
  EXPECT_EQ(runs, 0);
  node.Boundary();
  EXPECT_EQ(runs, 1);
}

TEST(Boundary, DisabledTrapKeyIsAnOrdinaryKey) {
  sim::Sim s;
  Node& node = s.DirectNode();
  int runs = 0;
  node.BindTrap(trap::kF1, [&] { ++runs; });
  node.EnableTrap(trap::kF1, false);
  s.PressF(1);
  node.Pause(0.05);
  EXPECT_EQ(runs, 0);
  // The length is given because the key string starts with a NUL byte, which would otherwise end
  // it at once; the second byte, ';', is 0x3B, the scan code of F1.
  EXPECT_EQ(node.ReadKey(false), std::string("\0;", 2));
}

TEST(Boundary, TimerRunsPeriodicallyAtBoundariesOnly) {
  sim::Sim s;
  Node& node = s.DirectNode();
  int fired = 0;
  node.ArmTimer(10, [&] { ++fired; });
  // Two periods of 10 fall due within these 25 seconds, yet neither runs here.
  node.term.Wait(25);
  EXPECT_EQ(fired, 0);
  node.Pause(0.01);
  EXPECT_EQ(fired, 1);  // one boundary runs one overdue period
  node.Pause(20);
  EXPECT_GE(fired, 3);
  node.TimerOff();
  const int before = fired;
  node.Pause(30);
  EXPECT_EQ(fired, before);
}

TEST(Boundary, HandlerDoesNotNestWithItself) {
  sim::Sim s;
  Node& node = s.DirectNode();
  int depth = 0, maxDepth = 0;
  node.BindTrap(trap::kF1, [&] {
    // Depth is raised before it is compared, so a nested run would record 2. A second run after
    // the first has returned starts from 0 again and still records 1, while a handler that never
    // ran would leave 0 and fail the test.
    maxDepth = std::max(maxDepth, ++depth);
    s.PressF(1);
    node.Pause(0.1);
    --depth;
  });
  node.EnableTrap(trap::kF1, true);
  s.PressF(1);
  node.Pause(0.05);
  EXPECT_EQ(maxDepth, 1);
}

}  // namespace
}  // namespace quorven::frontend
