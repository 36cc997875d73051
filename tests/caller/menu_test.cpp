// The caller menu: how it is shown, which choices it takes and which it ignores, the
// offline notice, the time-out, the chat pages and the caller's own hang-up.
#include <gtest/gtest.h>

#include "tests/caller/caller_rig.h"

namespace quorven::caller_test {
namespace {

TEST(CallerMenu, BuiltInMenuListsTheDoorOnlyWhenItsBatchFileExists) {
  for (const bool door : {false, true}) {
    CallerRig s;
    if (door) s.WriteFile("BAT\\DOOR.BAT", "exit 0\n");
    ASSERT_TRUE(s.Boot());
    ASSERT_TRUE(s.CallAndReachMenu());
    EXPECT_TRUE(s.Received("Available options are:"));
    EXPECT_TRUE(s.Received(" Log Into Test BBS"));
    EXPECT_TRUE(s.Received(" Log Into Second Board"));
    EXPECT_TRUE(s.Received(" Chat Page"));
    EXPECT_TRUE(s.Received(" Hang up"));
    EXPECT_EQ(s.Received("D) "), door);
    EXPECT_EQ(s.Received(" Door"), door);
    EXPECT_FALSE(s.Received("Go back to menu"));
    // The chat hint is for the sysop only.
    EXPECT_TRUE(s.ScreenShows("<ALT>-C  Break Into Chat")) << s.ScreenText();
    EXPECT_FALSE(s.Received("Break Into Chat"));
  }
}

TEST(CallerMenu, MenuFileIsSentWithItsPromptAndQuestionMarkShowsTheBuiltInMenu) {
  CallerRig s;
  s.WriteFile("ANSI\\MENU.ASC", "Welcome to the board\r\nPick a number\r\n");
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu("Pick a number"));
  ASSERT_TRUE(s.RunUntilCallerReceived("\x1b[24;1H\x1b[1;37m>\x1b[24;2H"));
  EXPECT_FALSE(s.Received("Available options are:"));
  ASSERT_TRUE(s.Send("?", kPrompt));
  EXPECT_TRUE(s.Received("Go back to menu"));
  ASSERT_TRUE(s.Send("\r", "Pick a number"));
}

// A menu file that exists but cannot be read (a directory by its name, a file without
// permission) gets the built-in menu, as a missing one does, instead of an empty
// screen and a bare prompt; the sysop reads why on standard error, once.
TEST(CallerMenu, AMenuFileThatCannotBeReadGivesTheBuiltInMenu) {
  CallerRig s;
  std::filesystem::create_directories(s.home / "ANSI" / "MENU.ASC");
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  EXPECT_TRUE(s.Received("Available options are:"));
  EXPECT_FALSE(s.Received("Go back to menu"));
  ASSERT_TRUE(s.Send("?", kPrompt));
  const std::string said = s.diagnostics.str();
  const auto first = said.find("ANSI\\MENU.ASC cannot be read as a file");
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(first, said.rfind("ANSI\\MENU.ASC cannot be read as a file")) << said;
}

TEST(CallerMenu, ChoiceMustMatchExactly) {
  struct Case {
    const char* input;
    bool launches;
  } cases[] = {{"1", true}, {"1\r", true}, {"1\r\n", false}, {"11", false}, {"\x1b[24;1R", false}};
  for (const auto& c : cases) {
    CallerRig s;
    ASSERT_TRUE(s.Boot());
    ASSERT_TRUE(s.CallAndReachMenu());
    s.modem.CallerSends(c.input);
    s.RunUntil([&] { return !s.children.requests.empty(); }, 5);
    ASSERT_EQ(s.children.requests.size(), c.launches ? 1u : 0u) << testing::PrintToString(c.input);
    if (c.launches) {
      EXPECT_EQ(s.Args(0), (std::vector<std::string>{"1", "2400"}));
    }
  }
}

TEST(CallerMenu, LateCursorReportIsIgnoredAndTheNextChoiceCounts) {
  CallerRig s;
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  s.modem.TakeCallerReceived();
  s.modem.CallerSends("\x1b[24;1R");
  s.RunFor(2);
  EXPECT_EQ(s.modem.callerReceived(), "");
  s.modem.CallerSends("2");
  ASSERT_TRUE(s.RunUntil([&] { return !s.children.requests.empty(); }, 5));
  EXPECT_EQ(s.Script(0), s.ScriptPath("BAT/BBS2.BAT"));
}

TEST(CallerMenu, LowerCaseKIsKeywordAccess) {
  CallerRig s;
  ASSERT_TRUE(s.Boot("/K"));
  ASSERT_TRUE(s.CallAndReachMenu());
  EXPECT_TRUE(s.Send("k", "Enter Password:"));
}

// K and Enter reaches the menu as "K" CR through the built-in modem (a telnet newline
// becomes one CR) and as "K" CR LF from some terminals.
TEST(CallerMenu, KeywordAccessTakesKAloneOrWithEnter) {
  struct Case {
    const char* input;
    bool opens;
  } cases[] = {{"K", true}, {"K\r", true}, {"K\r\n", true}, {"KK", false}, {"K\n", false}};
  for (const auto& c : cases) {
    CallerRig s;
    ASSERT_TRUE(s.Boot("/K"));
    ASSERT_TRUE(s.CallAndReachMenu());
    s.modem.TakeCallerReceived();
    s.modem.CallerSends(c.input);
    s.RunFor(2);
    EXPECT_EQ(s.Received("Enter Password:"), c.opens) << testing::PrintToString(c.input);
  }
}

TEST(CallerMenu, DisabledBoardGivesTheOfflineNoticeAndTheMenuAgain) {
  CallerRig s;
  ASSERT_TRUE(s.Boot("/1"));
  ASSERT_TRUE(s.CallAndReachMenu());
  ASSERT_TRUE(s.Send("1", "That BBS is temporarily Offline"));
  EXPECT_TRUE(s.RunUntilCallerReceived("      -Sam Sysop"));
  EXPECT_TRUE(s.RunUntilCallerReceived(kPrompt, 6));
  EXPECT_TRUE(s.children.requests.empty());
  EXPECT_TRUE(s.modem.connected());
}

TEST(CallerMenu, OfflineFileReplacesTheBuiltInNotice) {
  CallerRig s;
  s.WriteFile("ANSI\\OFFLINE.ASC", "Board two is resting\r\n");
  ASSERT_TRUE(s.Boot("/2"));
  ASSERT_TRUE(s.CallAndReachMenu());
  ASSERT_TRUE(s.Send("2", "Board two is resting"));
  EXPECT_FALSE(s.Received("That BBS is temporarily Offline"));
  EXPECT_TRUE(s.RunUntilCallerReceived(kPrompt, 6));
}

// Sends key every period seconds until the time-out text arrives; returns the seconds
// from the menu to the time-out.
double SecondsUntilTimeOut(CallerRig& s, const std::string& key, double period) {
  const std::int64_t menuShown = s.clock.NowMs();
  while (s.clock.NowMs() - menuShown < 200'000) {
    if (s.RunUntilCallerReceived("You have timed out...", period)) break;
    s.modem.CallerSends(key);
  }
  return static_cast<double>(s.clock.NowMs() - menuShown) / 1000.0;
}

TEST(CallerMenu, TimeOutComesAtUserTimeoutThoughTheCallerKeepsPressingKeys) {
  struct Case {
    std::string key;
    double period;
  } cases[] = {{"X", 10.0}, {"\r", 7.0}, {std::string(500, 'Z'), 0.1}};
  for (const auto& c : cases) {
    CallerRig s;
    ASSERT_TRUE(s.Boot());
    ASSERT_TRUE(s.CallAndReachMenu());
    const double seconds = SecondsUntilTimeOut(s, c.key, c.period);
    EXPECT_GE(seconds, 119.5) << c.key.substr(0, 3);
    EXPECT_LE(seconds, 121.0) << c.key.substr(0, 3);
    EXPECT_TRUE(s.Received("Please try your call again later!"));
    EXPECT_TRUE(s.BackToIdle());
    EXPECT_TRUE(s.children.requests.empty());
  }
}

TEST(CallerMenu, TimeOutFileReplacesTheBuiltInText) {
  CallerRig s;
  s.WriteConfig({{8, "30"}});
  s.WriteFile("ANSI\\TIMEOUT.ASC", "Too slow, friend\r\n");
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  ASSERT_TRUE(s.RunUntilCallerReceived("Too slow, friend", 32));
  EXPECT_FALSE(s.Received("You have timed out..."));
  EXPECT_TRUE(s.BackToIdle());
}

TEST(CallerMenu, ThirdChatPageEndsTheSessionWithoutHangingUp) {
  CallerRig s;
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  const size_t commandsBefore = s.modem.commands.size();
  // Each page ends at once with a name too short to page for.
  for (int page = 1; page <= 3; ++page) {
    ASSERT_TRUE(s.Send("C", "Please enter your name:"));
    ASSERT_TRUE(s.Send("abc\r", "You must supply your name!"));
    if (page < 3) {
      ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt, 5));
    }
  }
  s.modem.TakeCallerReceived();
  // The page's own menu, then a new session's for the caller still online.
  ASSERT_TRUE(s.RunUntil([&] { return s.Count("Available options are:") >= 2; }, 20));
  EXPECT_TRUE(s.modem.connected());
  EXPECT_FALSE(s.Received("System Error"));
  EXPECT_EQ(s.modem.commands.size(), commandsBefore);
  s.modem.CallerSends("1");
  EXPECT_TRUE(s.RunUntil([&] { return !s.children.requests.empty(); }, 5));
}

TEST(CallerMenu, HangUpSendsTheGoodbyeFileWithoutSystemError) {
  for (const bool goodbye : {true, false}) {
    CallerRig s;
    if (goodbye) s.WriteFile("ANSI\\GOODBYE.ASC", "Come back soon\r\n");
    ASSERT_TRUE(s.Boot());
    ASSERT_TRUE(s.CallAndReachMenu());
    s.modem.TakeCallerReceived();
    s.modem.CallerSends("H");
    ASSERT_TRUE(s.BackToIdle());
    EXPECT_EQ(s.Received("Come back soon"), goodbye);
    EXPECT_FALSE(s.Received("System Error"));
    // The next call is answered as usual.
    EXPECT_TRUE(s.CallAndReachMenu());
  }
}

}  // namespace
}  // namespace quorven::caller_test
