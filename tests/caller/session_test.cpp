// The session's edges: the BBS-down notice, and callers who drop the line at a prompt,
// in the middle of a display file or during the ANSI detection.
#include <gtest/gtest.h>

#include "tests/caller/caller_rig.h"

namespace quorven::caller_test {
namespace {

TEST(BbsDown, CallerIsShownTheNoticeCountedAndHungUp) {
  struct Case {
    bool withFile;
    const char* expected;
    const char* absent;
  } cases[] = {{false, "   Test BBS is temporarily down for system maintenance...", "Back soon"},
               {true, "Back soon", "   Sorry!"}};
  for (const auto& c : cases) {
    CallerRig s;
    if (c.withFile) s.WriteFile("ANSI\\BBSDOWN.ASC", "Back soon\r\n");
    ASSERT_TRUE(s.Boot("/B"));
    // With /B the menu never appears, so the call is placed with Connect alone; CallAndReachMenu
    // would wait for a prompt that does not come.
    ASSERT_TRUE(s.Connect());
    ASSERT_TRUE(s.BackToIdle());
    EXPECT_TRUE(s.Received(c.expected)) << s.modem.callerReceived();
    EXPECT_FALSE(s.Received(c.absent));
    EXPECT_FALSE(s.Received("Available options are:"));
    if (!c.withFile) {
      EXPECT_TRUE(s.Received("   Sorry!"));
      EXPECT_TRUE(s.Received("   Please try your call again later...Thank you..."));
      EXPECT_TRUE(s.Received(std::string(39, ' ') + "Sam Sysop"));
    }
    // Below the date stands 1 for this call: a caller turned away is still counted, though no
    // board was launched.
    EXPECT_EQ(s.ReadFile("DATA\\QUORVEN.DAT"), "12-22-2026\r\n1\r\n0\r\n");
    EXPECT_TRUE(s.children.requests.empty());
  }
}

TEST(DroppedCall, CallerWhoHangsUpMidwayLeavesTheNodeReadyForTheNextCall) {
  enum class Where { kPrompt, kSysopPrompt, kDisplayFile, kDetection };
  for (const Where where :
       {Where::kPrompt, Where::kSysopPrompt, Where::kDisplayFile, Where::kDetection}) {
    CallerRig s;
    std::string menu;
    for (int i = 0; i < 60; ++i) menu += "Menu line " + std::to_string(i) + "\r\n";
    if (where == Where::kDisplayFile) s.WriteFile("ANSI\\MENU.ASC", menu);
    ASSERT_TRUE(s.Boot("/K"));
    if (where == Where::kDisplayFile) s.line.SetClearToSend(false);  // paces the file by lines
    ASSERT_TRUE(s.Connect());
    switch (where) {
      case Where::kPrompt:
        ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt));
        ASSERT_TRUE(s.Send("K", "Enter Password:"));
        // No Enter follows, so the line drops with a half-typed password pending.
        s.modem.CallerSends("sec");
        s.RunFor(1);
        break;
      case Where::kSysopPrompt:
        ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt));
        ASSERT_TRUE(s.Send("E", "Enter Sysop name:"));
        break;
      case Where::kDisplayFile:
        // Waiting for the fourth line leaves 56 unsent when the caller hangs up.
        ASSERT_TRUE(s.RunUntilCallerReceived("Menu line 3"));
        break;
      case Where::kDetection:
        // Half a second after the connection no prompt is awaited, so the hang-up falls into the
        // ANSI detection.
        s.RunFor(0.5);
        break;
    }
    s.modem.CallerHangsUp();
    ASSERT_TRUE(s.BackToIdle()) << static_cast<int>(where) << s.ScreenText();
    EXPECT_FALSE(s.Received("Menu line 59"));
    EXPECT_TRUE(s.children.requests.empty());
    // The pacing and the first call's text must both go before the second call; otherwise an old
    // prompt could pass for the new one.
    s.line.SetClearToSend(true);
    s.modem.TakeCallerReceived();
    EXPECT_TRUE(s.CallAndReachMenu(where == Where::kDisplayFile ? "Menu line 59" : kPrompt))
        << static_cast<int>(where);
  }
}

TEST(HotKeys, AltHHangsTheCallerUpFromTheMenu) {
  CallerRig s;
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  s.PressAlt('H');
  ASSERT_TRUE(s.BackToIdle(10));
  // The sysop's hang-up does send this text, unlike the caller's own H at the menu, which must end
  // without it.
  EXPECT_TRUE(s.Received("System Error"));
  EXPECT_TRUE(s.CallAndReachMenu());
}

TEST(DroppedCall, SilentCallerAtThePasswordPromptIsReleased) {
  CallerRig s;
  // Item 8 is the caller's time-out in seconds; 60 here leaves the 61-second wait below one second
  // to spare.
  s.WriteConfig({{8, "60"}});
  ASSERT_TRUE(s.Boot("/K"));
  ASSERT_TRUE(s.CallAndReachMenu());
  ASSERT_TRUE(s.Send("K", "Enter Password:"));
  // The prompt ends after the time-out as a wrong answer; the menu comes back.
  ASSERT_TRUE(s.RunUntilCallerReceived("Incorrect Response..", 61));
  EXPECT_TRUE(s.RunUntilCallerReceived(kPrompt));
  // A time-out at this prompt keeps the line, whereas one at the menu ends the call.
  EXPECT_TRUE(s.modem.connected());
}

}  // namespace
}  // namespace quorven::caller_test
