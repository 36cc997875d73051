// Entering and leaving local screens: the traps and flags each screen switches come
// back however the screen is left, and the caller session's hold on the line keeps
// the receive event away from the caller's bytes.
#include "frontend/screen_scope.h"

#include <gtest/gtest.h>

#include "frontend/line/local_keys.h"
#include "frontend/node.h"
#include "tests/sim/sim.h"

namespace quorven::frontend {
namespace {

struct ThrownThrough {};

TEST(ScreenScope, LeftByAnErrorPutsTrapsAndFlagsBack) {
  const struct {
    LocalScreen screen;
    int heldTrap;
  } cases[] = {{LocalScreen::kLocalLogon, trap::kF3},
               {LocalScreen::kAltHelp, trap::kAltC},
               {LocalScreen::kScreenSaver, trap::kF6},
               {LocalScreen::kChat, trap::kAltC}};
  for (const auto& c : cases) {
    sim::Sim s;
    Node& node = s.DirectNode();
    node.EnableTraps(1, 31, true);
    node.EnableTrap(trap::kAltQ, false);  // switched off before: stays off
    try {
      ScreenScope scope(node, c.screen);
      EXPECT_FALSE(node.keys.Enabled(c.heldTrap));
      throw ThrownThrough{};
    } catch (const ThrownThrough&) {
    }
    EXPECT_TRUE(node.keys.Enabled(c.heldTrap));
    EXPECT_FALSE(node.keys.Enabled(trap::kAltQ));
    EXPECT_EQ(node.st.idle.localBusy, LocalBusy::kOff);
    EXPECT_FALSE(node.st.idle.localScreenActive);
    EXPECT_FALSE(node.st.idle.altHelpShown);
  }
}

TEST(ScreenScope, NestedScreenGivesTheOuterOneItsFlagBack) {
  sim::Sim s;
  Node& node = s.DirectNode();
  ScreenScope outer(node, LocalScreen::kConfigScreen);
  {
    ScreenScope inner(node, LocalScreen::kChat);
    inner.Leave();
  }
  EXPECT_TRUE(node.st.idle.localScreenActive);
  EXPECT_FALSE(node.timerOn());
}

TEST(SessionReadsLine, ReceiveEventWaitsWhileHeldAndAfterwardsWithACaller) {
  for (const bool carrierAfter : {true, false}) {
    sim::Sim s;
    Node& node = s.DirectNode();
    node.st.settings.comPort = 1;
    s.line.Open("COM1:38400,N,8,1");
    s.line.SetCarrier(true);
    {
      const SessionReadsLine held(node);
      node.st.line.receiveArmed = true;  // as a re-initialisation inside the session does
      EXPECT_FALSE(node.ReceiveEventArmed());
      s.line.SetCarrier(carrierAfter);
    }
    EXPECT_EQ(node.ReceiveEventArmed(), !carrierAfter);
  }
}

}  // namespace
}  // namespace quorven::frontend
