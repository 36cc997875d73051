// The sysop's chat: its start and end, the units of both sides and their colours, the
// special units, word wrap, the erase on the screens and in the log, the DOS shell in
// the middle of a chat and the caller's time-out afterwards.
#include <gtest/gtest.h>

#include "tests/chat/chat_rig.h"

namespace quorven::chat_test {
namespace {

TEST(Chat, AltCWithNobodyOnlineAsksWhoAndGoesBackToIdle) {
  ChatRig s;
  ASSERT_TRUE(s.Boot());
  s.PressAlt('C');
  ASSERT_TRUE(s.RunUntilScreenShows("Chat with who?", 5));
  // The notice stays a second, then the modem is initialised again.
  s.RunFor(3);
  EXPECT_TRUE(s.ScreenShows("Modem Activity:"));
  EXPECT_FALSE(s.ScreenShows("Chat with who?"));
  EXPECT_FALSE(s.Exists(kLog));
  // Alt-C works again afterwards.
  s.PressAlt('C');
  EXPECT_TRUE(s.RunUntilScreenShows("Chat with who?", 5));
}

TEST(Chat, BannerBothSidesInTheirColoursAndEscapeBackToTheMenu) {
  ChatRig s;
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  s.modem.TakeCallerReceived();
  s.PressAlt('C');
  ASSERT_TRUE(s.RunUntilCallerReceived(kBannerEnd, 5));
  EXPECT_TRUE(
      s.Received("\x1b[1;37m\r\n\r\x1b[1;37m*<\x1b[1;34mInter-Quorven Chat engaged"
                 "\x1b[1;37m>*\r\n\r\x1b[1;37m   *<\x1b[1;34mPress\x1b[1;37m <ESC> "
                 "\x1b[1;34mto exit\x1b[1;37m>*\r\n\r"))
      << s.modem.callerReceived();
  EXPECT_TRUE(s.ScreenShows("*<Inter-Quorven Chat engaged>*"));
  EXPECT_TRUE(s.ScreenShows("   *<Press <ESC> to exit>*"));
  s.RunFor(0.5);
  s.CallerTypes("Hello");
  const int row = s.screen.cursorRow();
  EXPECT_EQ(s.TextAt(row, 1, 5), "Hello");
  EXPECT_EQ(s.AttrAt(row, 1), host::MakeAttr(14, 0));
  s.SysopTypes("Hi");
  EXPECT_EQ(s.TextAt(row, 6, 2), "Hi");
  EXPECT_EQ(s.AttrAt(row, 6), host::MakeAttr(15, 0));
  // The caller's own text comes back in yellow, the sysop's in white, a key at a time.
  EXPECT_TRUE(s.Received("\x1b[1;33mHello\x1b[37mH\x1b[37mi")) << s.modem.callerReceived();
  s.modem.TakeCallerReceived();
  ASSERT_TRUE(s.SysopEnds());
  EXPECT_TRUE(s.RunUntilCallerReceived(kPrompt, 5));
  EXPECT_EQ(s.LogText(), "HelloHi\r\n");
  EXPECT_TRUE(s.modem.connected());
  // Alt-C is trapped again: a second chat starts.
  EXPECT_TRUE(s.SysopBreaksIn());
}

TEST(Chat, SpecialUnitsCountOnlyAlone) {
  struct Case {
    const char* name;
    std::vector<std::string> callerUnits;
    std::string logText;  // the log's text before the closing line end
    std::string screen;   // the chat line on the local screen
  } cases[] = {
      {"cursor key", {"ab", "\x1b[A", "c"}, "abc", "abc"},
      {"ESC inside text", {"ab", "x\x1b", "c"}, "abc", "abc"},
      {"BS in a unit is text", {"ab\b"}, "ab\b", "ab\xE2\x97\x98"},
      // The closing line end is written over the erased character.
      {"BS alone erases", {"abc", "\b"}, "ab", "ab"},
      {"BS then a letter", {"abc", "\b", "x"}, "abx", "abx"},
      {"DEL ignored", {"ab", "\x7f", "c"}, "abc", "abc"},
      {"TAB", {"ab", "\t", "c"}, "ab     c", "ab     c"},
      {"CR", {"ab", "\r", "c"}, "ab\r\nc", "ab"},
      {"slash in text", {"a/b"}, "a/b", "a/b"},
  };
  for (const auto& c : cases) {
    ChatRig s;
    ASSERT_TRUE(s.StartChat());
    s.RunFor(0.5);
    const int row = s.screen.cursorRow();
    for (const auto& unit : c.callerUnits) s.CallerTypes(unit);
    EXPECT_EQ(s.TextAt(row, 1, 20).substr(0, c.screen.size()), c.screen) << c.name;
    ASSERT_TRUE(s.SysopEnds()) << c.name;
    EXPECT_EQ(s.LogText(), c.logText + "\r\n") << c.name;
  }
}

TEST(Chat, EraseReachesAnAnsiCallerButNeverOneWithout) {
  for (const bool ansi : {true, false}) {
    ChatRig s;
    s.modem.ansiTerminal = ansi;
    ASSERT_TRUE(s.StartChat());
    s.CallerTypes("abc");
    s.modem.TakeCallerReceived();
    s.CallerTypes("\b");
    EXPECT_EQ(s.Received("\b \x1b[D"), ansi) << testing::PrintToString(s.modem.callerReceived());
    EXPECT_EQ(s.Received("\x1b"), ansi) << s.modem.callerReceived();
    ASSERT_TRUE(s.SysopEnds());
    EXPECT_EQ(s.LogText(), "ab\r\n");
  }
}

TEST(Chat, EraseInTheLogFollowsTheScreenAndKeepsHeaderAndLineEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> sysopKeys;
    std::string logText;
  } cases[] = {
      // Each erase steps back one character, like the cursor.
      {"two erases", {"a", "b", "c", "\b", "\b", "x"}, "ax\r\n"},
      // Nothing typed yet: the header's line end stays.
      {"erase first", {"\b", "\b", "a"}, "a\r\n"},
      // The screen does not go back up a line, nor does the log.
      {"erase after CR", {"a", "\r", "\b", "b"}, "a\r\nb\r\n"},
  };
  for (const auto& c : cases) {
    ChatRig s;
    ASSERT_TRUE(s.StartChat());
    for (const auto& key : c.sysopKeys) s.SysopTypes(key, 0.2);
    ASSERT_TRUE(s.SysopEnds()) << c.name;
    EXPECT_EQ(s.LogText(), c.logText) << c.name;
    EXPECT_EQ(s.Log().substr(0, kLogRule.size()), kLogRule) << c.name;
    EXPECT_NE(s.Log().find("\r\nChat recorded on: 12-22-2026 at 10:30 AM\r\n"), std::string::npos)
        << c.name << testing::PrintToString(s.Log());
  }
}

// Types n letters so that the cursor stands in column n + 1 of a fresh line.
void FillTo(ChatRig& s, int n) {
  s.CallerTypes("\r");
  s.CallerTypes(std::string(static_cast<size_t>(n), 'a'));
}

TEST(Chat, BlankAfterColumnSeventyBreaksTheLineALetterDoesNot) {
  struct Case {
    int before;  // letters before the key: the key lands in column before + 1
    std::string key;
    bool breaks;
  } cases[] = {{69, " ", false}, {70, " ", true}, {70, "x", false}, {75, " ", true}};
  for (const auto& c : cases) {
    ChatRig s;
    ASSERT_TRUE(s.StartChat());
    FillTo(s, c.before);
    const int row = s.screen.cursorRow();
    s.modem.TakeCallerReceived();
    s.CallerTypes(c.key);
    const std::string letters(static_cast<size_t>(c.before), 'a');
    if (c.breaks) {
      EXPECT_EQ(s.modem.callerReceived(), "\x1b[1;33m\r\n\r" + c.key) << c.before;
      EXPECT_EQ(s.screen.cursorRow(), row + 1) << c.before;
      EXPECT_EQ(s.screen.cursorCol(), 2) << c.before;
    } else {
      EXPECT_EQ(s.modem.callerReceived(), "\x1b[1;33m" + c.key) << c.before;
      EXPECT_EQ(s.screen.cursorRow(), row) << c.before;
    }
    ASSERT_TRUE(s.SysopEnds());
    const std::string logged = c.breaks ? letters + " \r\n" + c.key : letters + c.key;
    EXPECT_EQ(s.LogText(), "\r\n" + logged + "\r\n") << c.before;
  }
}

TEST(Chat, TabMovesFiveColumnsBelowSeventyFiveAndBreaksTheLineFromThere) {
  for (const int column : {74, 75}) {
    ChatRig s;
    ASSERT_TRUE(s.StartChat());
    FillTo(s, column - 1);
    const int row = s.screen.cursorRow();
    ASSERT_EQ(s.screen.cursorCol(), column);
    s.modem.TakeCallerReceived();
    s.CallerTypes("\t");
    const std::string letters(static_cast<size_t>(column - 1), 'a');
    if (column == 74) {
      EXPECT_EQ(s.modem.callerReceived(), "\x1b[1;33m     ");
      EXPECT_EQ(s.screen.cursorRow(), row);
      EXPECT_EQ(s.screen.cursorCol(), 79);
    } else {
      EXPECT_EQ(s.modem.callerReceived(), "\x1b[1;33m\r\n\r");
      EXPECT_EQ(s.screen.cursorRow(), row + 1);
      EXPECT_EQ(s.screen.cursorCol(), 1);
    }
    ASSERT_TRUE(s.SysopEnds());
    EXPECT_EQ(s.LogText(), "\r\n" + letters + (column == 74 ? "     \r\n" : "\r\n\r\n"));
  }
}

TEST(Chat, SysopsCursorKeysTypeNothing) {
  ChatRig s;
  ASSERT_TRUE(s.StartChat());
  s.SysopTypes("a");
  s.Press(host::KeyEvent::Extended(host::scan::kUp));
  s.Press(host::KeyEvent::Extended(host::scan::kDelete));
  s.RunFor(0.5);
  s.SysopTypes("b");
  ASSERT_TRUE(s.SysopEnds());
  EXPECT_EQ(s.LogText(), "ab\r\n");
}

TEST(Chat, CallerLostEndsTheChatWithCarrierLostAndTheNodeAnswersTheNextCall) {
  ChatRig s;
  ASSERT_TRUE(s.StartChat());
  s.CallerTypes("gone soon");
  s.modem.CallerHangsUp();
  ASSERT_TRUE(s.RunUntilScreenShows("CARRIER LOST!", 5));
  EXPECT_FALSE(s.InChat());
  EXPECT_EQ(s.LogText(), "gone soon\r\n");
  ASSERT_TRUE(s.BackToIdle(20));
  ASSERT_TRUE(s.CallAndReachMenu());
  EXPECT_TRUE(s.SysopBreaksIn());
}

TEST(Chat, DosShellInTheMiddleComesBackToTheChatScreen) {
  ChatRig s;
  ASSERT_TRUE(s.StartChat());
  s.CallerTypes("before shell");
  const std::string chatScreen = s.ScreenText();
  s.PressAlt('D');
  ASSERT_TRUE(s.RunUntil([&] { return !s.children.requests.empty(); }, 5));
  s.RunFor(2);
  // The screen as it was when the shell began, its notice to the caller included.
  EXPECT_EQ(s.ScreenText().substr(0, chatScreen.find("before shell")),
            chatScreen.substr(0, chatScreen.find("before shell")));
  EXPECT_TRUE(s.ScreenShows("before shellSysop has shelled to dos, please standbye..."));
  EXPECT_FALSE(s.ScreenShows("Modem Activity:"));
  EXPECT_TRUE(s.InChat());
  s.CallerTypes(" after");
  ASSERT_TRUE(s.SysopEnds());
  EXPECT_EQ(s.LogText(), "before shell after\r\n");
}

TEST(Chat, CallerIsTimedOutAgainAfterAChatStartedAtTheMenu) {
  ChatRig s;
  ASSERT_TRUE(s.StartChat());
  // A chat longer than the time-out: nobody is timed out meanwhile.
  s.RunFor(150);
  EXPECT_FALSE(s.Received("You have timed out..."));
  ASSERT_TRUE(s.SysopEnds());
  const std::int64_t ended = s.clock.NowMs();
  ASSERT_TRUE(s.RunUntilCallerReceived("You have timed out...", 130));
  EXPECT_GE(s.clock.NowMs() - ended, 119'000);
}

}  // namespace
}  // namespace quorven::chat_test
