// The chat's slash commands from either side, the wait for the command key, and /T:
// a file typed out and copied into the log, a missing file, and the open log itself
// refused by whatever name it is given.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/chat/chat_rig.h"

namespace quorven::chat_test {
namespace {

// The caller or the sysop types "/" and then the key as separate units.
void Slash(ChatRig& s, const std::string& key, bool fromCaller) {
  if (fromCaller) {
    // The node runs 0.3 seconds between the two, well inside the 4.8 second wait, so the key
    // reaches a command wait that is already open.
    s.CallerTypes("/", 0.3);
    s.CallerTypes(key);
  } else {
    s.SysopTypes("/", 0.3);
    s.SysopTypes(key);
  }
}

TEST(SlashCommand, HelpBeepAndClearFromEitherSide) {
  struct Case {
    std::string key;
    std::vector<std::string> sent;  // what the caller receives, in order
  } cases[] = {
      {"?",
       {"\x1b[1;33m\r\n\r", "\x1b[1;35m/?= Show this menu\r\n\r", "\x1b[1;35m/B= Beep user\r\n\r",
        "\x1b[1;35m/C= Clear screen\r\n\r", "\x1b[1;35m/E= Exit (or hit <ESC>)\r\n\r",
        "\x1b[1;35m/H= Log user off\r\n\r", "\x1b[1;35m/T= Type out a file\r\n\r"}},
      {"b", {"\x1b[1;35mBeep User\r\n\r", "\a\r\a\r"}},
      {"c", {"\x1b[1;37mClear Screen\r\n\r", "\x1b[?7h\x1b[40m\x1b[2J\x1b[40m\r"}},
  };
  for (const bool fromCaller : {false, true}) {
    for (const auto& c : cases) {
      ChatRig s;
      ASSERT_TRUE(s.StartChat());
      // Ordinary text gives the log a known content, so that anything the command added to it
      // would show in the comparison at the end.
      s.CallerTypes("hi");
      s.modem.TakeCallerReceived();
      Slash(s, c.key, fromCaller);
      const std::string got = s.modem.callerReceived();
      // The search begins at the echoed slash and moves past each match, so the parts must follow
      // the slash in the listed order; a colour sequence sent earlier cannot stand in for one of
      // them.
      size_t at = got.find('/');
      ASSERT_NE(at, std::string::npos) << c.key;
      for (const auto& part : c.sent) {
        const size_t next = got.find(part, at);
        ASSERT_NE(next, std::string::npos) << c.key << fromCaller << testing::PrintToString(got);
        at = next + part.size();
      }
      EXPECT_TRUE(s.InChat());
      ASSERT_TRUE(s.SysopEnds());
      // Neither the slash nor the command's texts are recorded.
      EXPECT_EQ(s.LogText(), "hi\r\n") << c.key;
    }
  }
}

// A command is one key: "e" ends the chat, but "ee" arriving as a single unit does nothing. "t" is
// in the table only for the caller, who gets no file name prompt from it, whereas the sysop does
// in the tests further down.
TEST(SlashCommand, ExitEndsTheChatAndUnknownKeysDoNothing) {
  struct Case {
    std::string key;
    bool fromCaller;
    bool ends;
  } cases[] = {{"e", false, true}, {"E", true, true},  {"x", false, false},
               {"x", true, false}, {"t", true, false}, {"ee", true, false}};
  for (const auto& c : cases) {
    ChatRig s;
    ASSERT_TRUE(s.StartChat());
    // Text sent while the chat opened may contain letters such as x or t, so it is dropped before
    // the search for c.key below.
    s.modem.TakeCallerReceived();
    Slash(s, c.key, c.fromCaller);
    s.RunFor(1);
    EXPECT_EQ(s.Received("Exit Chat"), c.ends) << c.key << c.fromCaller;
    EXPECT_EQ(s.InChat(), !c.ends) << c.key << c.fromCaller;
    EXPECT_FALSE(s.Received("Type ")) << c.key;
    if (c.ends) {
      EXPECT_TRUE(s.RunUntilCallerReceived(kPrompt, 5));
      // Nothing was typed as text, yet the log holds one line end, which is what a chat without
      // text leaves behind.
      EXPECT_EQ(s.LogText(), "\r\n");
    } else {
      // The key was taken by the command: nothing of it is text.
      EXPECT_EQ(s.modem.callerReceived().find(c.key), std::string::npos) << c.key;
    }
  }
}

TEST(SlashCommand, SlashWithoutAKeyFor4Point8SecondsStaysOnBothScreens) {
  ChatRig s;
  ASSERT_TRUE(s.StartChat());
  s.SysopTypes("a", 0.3);
  const int row = s.screen.cursorRow();
  s.modem.TakeCallerReceived();
  // 5.2 seconds outlast the 4.8 second wait, so the slash is given up as a command before the next
  // key comes.
  s.SysopTypes("/", 5.2);
  EXPECT_EQ(s.TextAt(row, 1, 2), "a/");
  // The exact comparison shows that the caller gets the slash once, with nothing erased or
  // repeated when the wait runs out.
  EXPECT_EQ(s.modem.callerReceived(), "\x1b[37m/");
  // A key after the wait is text again.
  s.SysopTypes("e");
  EXPECT_TRUE(s.InChat());
  EXPECT_EQ(s.TextAt(row, 1, 3), "a/e");
  ASSERT_TRUE(s.SysopEnds());
  // The slash stays visible on the screens but is missing here: it is kept out of the log even
  // when no command follows it.
  EXPECT_EQ(s.LogText(), "ae\r\n");
}

TEST(SlashCommand, CallerLostDuringTheWaitEndsItAndTheChat) {
  ChatRig s;
  ASSERT_TRUE(s.StartChat());
  s.SysopTypes("/", 0.3);
  const std::int64_t dropped = s.clock.NowMs();
  s.modem.CallerHangsUp();
  ASSERT_TRUE(s.RunUntilScreenShows("CARRIER LOST!", 5));
  // About 4.5 seconds of the wait were left when the line dropped, so an end within 1.5 seconds
  // shows that the carrier is watched during the wait and not just after it.
  EXPECT_LT(s.clock.NowMs() - dropped, 1500);
  EXPECT_TRUE(s.BackToIdle(20));
}

TEST(SlashCommand, KeyWithinTheWaitIsTheCommand) {
  // Both values are below 4.8 seconds: one is a quick key, the other comes shortly before the wait
  // would run out.
  for (const double wait : {0.1, 4.5}) {
    ChatRig s;
    ASSERT_TRUE(s.StartChat());
    s.SysopTypes("/", wait);
    s.SysopTypes("e");
    EXPECT_FALSE(s.InChat()) << wait;
  }
}

TEST(SlashCommand, GHangsUpLikeH) {
  for (const std::string key : {"h", "g", "H", "G"}) {
    for (const bool fromCaller : {false, true}) {
      ChatRig s;
      ASSERT_TRUE(s.StartChat());
      Slash(s, key, fromCaller);
      EXPECT_TRUE(s.Received("\x1b[1;37mHangup..")) << key;
      ASSERT_TRUE(s.RunUntilScreenShows("CARRIER LOST!", 10)) << key;
      EXPECT_FALSE(s.modem.connected());
      ASSERT_TRUE(s.BackToIdle(20)) << key;
      // The log gets its closing line end on this path too, although the chat ends by a hangup and
      // not by an exit.
      EXPECT_EQ(s.LogText(), "\r\n");
      EXPECT_TRUE(s.CallAndReachMenu()) << key;
    }
  }
}

TEST(SlashCommand, TypeShowsAFileAndCopiesItIntoTheLog) {
  ChatRig s;
  s.WriteFile("NOTES.TXT", "first line\r\nsecond line\r\n");
  ASSERT_TRUE(s.StartChat());
  // No line end follows this text, so the copied file continues on the same log line, giving
  // "look:first line".
  s.CallerTypes("look:");
  s.modem.TakeCallerReceived();
  Slash(s, "t", false);
  EXPECT_TRUE(s.Received("\x1b[1;37mType "));
  // A mistyped key erased on the screens; the log is not touched by it.
  s.SysopTypes("notes.tx", 0.2);
  s.SysopTypes("q\b", 0.2);
  // The pieces add up to notes.txt, with the q taken back by the backspace, and the lower-case
  // answer still finds NOTES.TXT.
  s.SysopTypes("t\r");
  // The caller receives an extra CR after each line end, while the log compared below keeps the
  // plain CR LF of the file.
  EXPECT_TRUE(s.Received("first line\r\n\rsecond line\r\n\r")) << s.modem.callerReceived();
  EXPECT_TRUE(s.ScreenShows("second line"));
  EXPECT_TRUE(s.InChat());
  s.CallerTypes("ok");
  ASSERT_TRUE(s.SysopEnds());
  EXPECT_EQ(s.LogText(), "look:first line\r\nsecond line\r\nok\r\n");
}

TEST(SlashCommand, TypeOfAMissingFileOrADirectorySaysItDoesNotExist) {
  // LOGS is a directory. The last name leads to the folder of the open log through a leading ".\",
  // and it is answered as missing, not with the refusal tested below.
  for (const std::string name : {"NOPE.TXT", "LOGS", ".\\LOGS\\CHAT.LOG"}) {
    ChatRig s;
    ASSERT_TRUE(s.StartChat());
    s.modem.TakeCallerReceived();
    Slash(s, "t", false);
    s.SysopTypes(name + "\r");
    EXPECT_TRUE(s.Received("\x1b[1;33m" + name + "\x1b[1;37m does not exist!\r\n\r"))
        << name << testing::PrintToString(s.modem.callerReceived());
    EXPECT_TRUE(s.InChat());
    ASSERT_TRUE(s.SysopEnds());
    EXPECT_EQ(s.LogText(), "\r\n");
  }
}

// The two link names share nothing with LOGS\CHAT.LOG, so comparing path text, even after folding
// case and separators, would not be enough to pass; the file behind the name has to be recognised.
TEST(SlashCommand, TypeRefusesTheOpenLogByAnyName) {
  struct Case {
    const char* how;
    std::string name;
  } cases[] = {{"its own name", "LOGS\\CHAT.LOG"}, {"lower case", "logs\\chat.log"},
               {"forward slash", "LOGS/CHAT.LOG"}, {"doubled separator", "LOGS\\\\CHAT.LOG"},
               {"hard link", "DATA\\SAME.LOG"},    {"symbolic link", "DATA\\LINK.LOG"}};
  for (const auto& c : cases) {
    ChatRig s;
    ASSERT_TRUE(s.StartChat());
    s.CallerTypes("secret");
    const auto log = s.home / "LOGS" / "CHAT.LOG";
    // A hard link needs an existing file, so the links are made once the chat has begun and its
    // log is open.
    ASSERT_EQ(link(log.c_str(), (s.home / "DATA" / "SAME.LOG").c_str()), 0);
    std::filesystem::create_symlink(log, s.home / "DATA" / "LINK.LOG");
    // The caller has already had "secret" as chat text; once that is dropped, a later match could
    // only come from the log being typed out.
    s.modem.TakeCallerReceived();
    Slash(s, "t", false);
    s.SysopTypes(c.name + "\r");
    EXPECT_TRUE(s.Received("\x1b[1;37mCan't access that file while in chat!\r\n\r"))
        << c.how << testing::PrintToString(s.modem.callerReceived());
    EXPECT_FALSE(s.Received("secret")) << c.how;
    ASSERT_TRUE(s.SysopEnds());
    // A log typed into itself would repeat its own text, so a single "secret" shows that nothing
    // was copied.
    EXPECT_EQ(s.LogText(), "secret\r\n") << c.how;
  }
}

TEST(SlashCommand, CallerLostWhileTheSysopTypesANameEndsTheChat) {
  ChatRig s;
  s.WriteFile("NOTES.TXT", "first line\r\n");
  ASSERT_TRUE(s.StartChat());
  Slash(s, "t", false);
  s.SysopTypes("NOTES");
  s.modem.CallerHangsUp();
  ASSERT_TRUE(s.RunUntilScreenShows("CARRIER LOST!", 5));
  s.SysopTypes(".TXT\r");
  // The keys after the drop complete the name of an existing file, so its line would be in the log
  // if the entry had outlived the call.
  EXPECT_EQ(s.LogText(), "\r\n");
  EXPECT_TRUE(s.BackToIdle(20));
}

}  // namespace
}  // namespace quorven::chat_test
