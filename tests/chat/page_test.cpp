// The caller's page of the sysop: the pager-off notice, the name and the reason, the
// paging cycles, ESC from either side, a chat during the cycles, the lost carrier.
#include <gtest/gtest.h>

#include "tests/chat/chat_rig.h"

namespace quorven::chat_test {
namespace {

// Runs a booted node against a simulated modem, clock and screen, and checks the caller's page
// from the menu key C until the menu prompt returns or the line is lost. A fresh ChatRig is built
// for each case, and Boot and CallAndReachMenu have to succeed before a key is sent. Caller bytes,
// sysop keys and simulated time are then mixed, and the outcome is read from the received text,
// the local screen, the speaker notes or the chat log. Received text accumulates, so
// TakeCallerReceived empties it before checks that older output would satisfy.
TEST(Page, NameOfThreeCharactersIsRefusedAndFourAreAccepted) {
  struct Case {
    const char* name;
    bool accepted;
  } cases[] = {{"abc", false}, {"abcd", true}, {"", false}, {"Pat Caller", true}};
  for (const auto& c : cases) {
    ChatRig s;
    ASSERT_TRUE(s.Boot());
    ASSERT_TRUE(s.CallAndReachMenu());
    ASSERT_TRUE(s.Send("C", "Please enter your name:"));
    // The menu prompt has already been received once, so the buffer is emptied here; otherwise the
    // wait for kPrompt after a refusal would succeed at once and measure no pause.
    s.modem.TakeCallerReceived();
    s.modem.CallerSends(std::string(c.name) + "\r");
    if (c.accepted) {
      ASSERT_TRUE(s.RunUntilCallerReceived("Chat reason?", 5)) << c.name;
      EXPECT_FALSE(s.Received("You must supply your name!"));
    } else {
      ASSERT_TRUE(s.RunUntilCallerReceived("You must supply your name!", 5)) << c.name;
      const std::int64_t refused = s.clock.NowMs();
      // Two seconds later the menu, and no reason was asked.
      ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt, 5)) << c.name;
      EXPECT_GE(s.clock.NowMs() - refused, 2000);
      EXPECT_FALSE(s.Received("Chat reason?"));
      EXPECT_FALSE(s.Received("Paging Sysop..."));
    }
  }
}

TEST(Page, PagerOffShowsTheNoChatFileOrTheBuiltInTextWithoutAskingAName) {
  for (const bool noChatFile : {false, true}) {
    ChatRig s;
    if (noChatFile) s.WriteFile("ANSI\\NOCHAT.ASC", "The sysop sleeps\r\n");
    // /C puts the pager off for this run. The NOCHAT.ASC file is written before the boot, so it is
    // in place whenever the node looks for it.
    ASSERT_TRUE(s.Boot("/C"));
    ASSERT_TRUE(s.CallAndReachMenu());
    s.modem.TakeCallerReceived();
    s.modem.CallerSends("C");
    ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt, 10));
    const std::string plain = s.PlainReceived();
    // Comparing with noChatFile checks both directions: with the file its text must appear and the
    // built-in sentence must not, and without it the reverse.
    EXPECT_EQ(plain.find("The sysop sleeps") != std::string::npos, noChatFile) << plain;
    EXPECT_EQ(plain.find("I'm Sorry! The Sysop has the chat pager off!") != std::string::npos,
              !noChatFile)
        << plain;
    EXPECT_EQ(plain.find("Please enter your name:"), std::string::npos);
    EXPECT_EQ(plain.find("Paging Sysop..."), std::string::npos);
  }
}

TEST(Page, EightCyclesOfBellAndDotThenTheApologyAndTheMenu) {
  for (const bool sound : {true, false}) {
    ChatRig s;
    ASSERT_TRUE(s.Boot(sound ? "" : "/S"));
    ASSERT_TRUE(s.CallAndReachMenu());
    ASSERT_TRUE(s.PageUpToCycles());
    // Notes played before the cycles are dropped, so that those found below belong to the paging
    // itself.
    s.speaker.notes.clear();
    // The sysop is told locally how to answer; the caller is not.
    EXPECT_TRUE(s.ScreenShows("Press <ALT>-C to enter chat")) << s.ScreenText();
    EXPECT_FALSE(s.Received("Press <ALT>-C"));
    const std::int64_t start = s.clock.NowMs();
    ASSERT_TRUE(s.RunUntilCallerReceived(kApology, 30));
    const std::int64_t apology = s.clock.NowMs();
    // 8000 ms over eight cycles is 1000 ms each on average; the 30 second limit of the wait above
    // bounds them from the other side.
    EXPECT_GE(apology - start, 8000);
    EXPECT_EQ(s.Count("\a.\a"), 8) << s.modem.callerReceived();
    EXPECT_TRUE(s.Received(std::string(kApology) + "\r\n\r"));
    // Sound effect 13 with each cycle, only when sound is on.
    EXPECT_EQ(s.speaker.notes.empty(), !sound);
    ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt, 5));
    EXPECT_GE(s.clock.NowMs() - apology, 3000);
  }
}

TEST(Page, EscapeFromEitherSideEndsTheCyclesWithTheApologyAndOtherKeysAreDiscarded) {
  struct Case {
    const char* name;
    std::string caller;  // sent during the second cycle
    std::string sysop;
    // Dots sent by the time of the apology: 2 when the key ended the page in the second cycle, 8
    // when the page ran its full length.
    int dots;
  } cases[] = {
      {"caller ESC", "\x1b", "", 2},
      {"sysop ESC", "", "\x1b", 2},
      {"caller text", "xyz", "", 8},
      {"caller ESC in text", "a\x1b", "", 8},
  };
  for (const auto& c : cases) {
    ChatRig s;
    ASSERT_TRUE(s.Boot());
    ASSERT_TRUE(s.CallAndReachMenu());
    ASSERT_TRUE(s.PageUpToCycles());
    ASSERT_TRUE(s.RunUntil([&] { return s.Count("\a.") == 2; }, 10));
    s.modem.CallerSends(c.caller);
    s.Type(c.sysop);
    ASSERT_TRUE(s.RunUntilCallerReceived(kApology, 60)) << c.name;
    // Only an ESC that arrives alone counts: "\x1b" stops the page at 2 dots, while "a\x1b" is
    // discarded as a whole and all 8 follow.
    EXPECT_EQ(s.Count("\a."), c.dots) << c.name;
    EXPECT_FALSE(s.Received("xyz")) << c.name;
    EXPECT_TRUE(s.RunUntilCallerReceived(kPrompt, 5)) << c.name;
  }
}

TEST(Page, ChatDuringTheCyclesEndsThePageWithoutTheApology) {
  // Alt-C in the second cycle's wait, and in the last one's.
  for (const int after : {2, 8}) {
    ChatRig s;
    ASSERT_TRUE(s.Boot());
    ASSERT_TRUE(s.CallAndReachMenu());
    ASSERT_TRUE(s.PageUpToCycles());
    ASSERT_TRUE(s.RunUntil([&] { return s.Count("\a.") == after; }, 60));
    // With after at 8 the last dot is out but the apology is still to come, so this makes sure
    // that Alt-C falls inside the final wait.
    ASSERT_FALSE(s.Received(kApology));
    ASSERT_TRUE(s.SysopBreaksIn()) << after;
    s.CallerTypes("hi sysop");
    ASSERT_TRUE(s.SysopEnds());
    s.modem.TakeCallerReceived();
    ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt, 10));
    // Five more seconds after the menu give a late apology or a resumed cycle time to show up
    // before their absence is checked.
    s.RunFor(5);
    EXPECT_FALSE(s.Received(kApology)) << after;
    EXPECT_FALSE(s.Received("\a.")) << after;
    EXPECT_TRUE(s.modem.connected());
  }
}

TEST(Page, AltCAtAPromptTakesEffectWhenTheEntryHasEnded) {
  ChatRig s;
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  ASSERT_TRUE(s.Send("C", "Please enter your name:"));
  ASSERT_TRUE(s.Send("Pat Caller\r", "Chat reason?"));
  s.PressAlt('C');
  s.RunFor(3);
  EXPECT_FALSE(s.InChat());
  s.CallerTypes("hello\r");
  ASSERT_TRUE(s.RunUntil([&] { return s.InChat(); }, 5));
  s.CallerTypes("typed in the chat");
  ASSERT_TRUE(s.SysopEnds());
  ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt, 10));
  s.RunFor(5);
  EXPECT_FALSE(s.Received(kApology));
  // The name and the reason were typed before the chat opened, so neither is in the log.
  EXPECT_EQ(s.LogText(), "typed in the chat\r\n");
}

TEST(Page, CallerLostAtEachStepEndsThePageAndTheNextCallerIsAnswered) {
  struct Step {
    const char* send;
    const char* expect;
  };
  const std::vector<Step> steps = {{"C", "Please enter your name:"},
                                   {"Pat Caller\r", "Chat reason?"},
                                   {"hello\r", "Paging Sysop..."}};
  // The line drops after 1, 2 or 3 steps, with a few keys typed at the prompt.
  for (size_t upTo = 1; upTo <= steps.size(); ++upTo) {
    ChatRig s;
    ASSERT_TRUE(s.Boot());
    ASSERT_TRUE(s.CallAndReachMenu());
    // Each pass starts from a new boot and replays the first upTo steps: 1 stops at the name, 2 at
    // the reason, 3 in the cycles.
    for (size_t i = 0; i < upTo; ++i) ASSERT_TRUE(s.Send(steps[i].send, steps[i].expect)) << upTo;
    s.CallerTypes("Pa");
    s.modem.CallerHangsUp();
    ASSERT_TRUE(s.BackToIdle(20)) << upTo << s.ScreenText();
    EXPECT_FALSE(s.Received(kApology)) << upTo;
    // At the name prompt "Pa" is too short to be accepted, so this text would appear if the drop
    // were handled as though Enter had been pressed.
    EXPECT_FALSE(s.Received("You must supply your name!")) << upTo;
    ASSERT_TRUE(s.CallAndReachMenu()) << upTo;
  }
}

}  // namespace
}  // namespace quorven::chat_test
