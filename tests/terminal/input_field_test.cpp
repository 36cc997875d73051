// The input field: defaults, Escape, a full field, masking, bursts from the line, and
// the end of an entry when the caller drops or goes silent.
#include <gtest/gtest.h>

#include "tests/terminal/terminal_fixture.h"

namespace quorven::common {
namespace {

using testing::Path;
using testing::TerminalFixture;

struct InputCase {
  const char* name;
  const char* start;
  const char* keys;  // typed at the local keyboard
  int maxLength;
  const char* result;
};

TEST(InputField, LocalEntries) {
  const InputCase cases[] = {
      {"enter keeps the default", "ABC", "\r", 10, "ABC"},
      {"escape returns empty", "ABC", "\x1b", 10, ""},
      {"typed text replaces the default", "ABC", "x\r", 10, "x"},
      {"a fourth key ends a full field", "", "abcd", 3, "abc"},
      {"backspace erases", "", "ab\bc\r", 10, "ac"},
      {"backspace on empty stays empty", "", "\b\bz\r", 10, "z"},
      {"a control key ends the entry", "", "ab\t", 10, "ab"},
  };
  for (const auto& c : cases) {
    TerminalFixture f(Path::kOffline);
    f.TypeLater(c.keys);
    std::string value = c.start;
    f.term.InputField("Name:", 15, 0, value, c.maxLength, 15, 1, false);
    EXPECT_EQ(value, c.result) << c.name;
  }
}

TEST(InputField, ExtendedKeyEndsTheEntry) {
  TerminalFixture f(Path::kOffline);
  f.AtFirstWait([&] {
    f.console.Type("ab");
    f.console.Press(host::KeyEvent::Extended(host::scan::kUp));
  });
  std::string value;
  f.term.InputField("Name:", 15, 0, value, 10, 15, 1, false);
  EXPECT_EQ(value, "ab");
}

TEST(InputField, PromptFieldAndEchoOnTheLine) {
  TerminalFixture f(Path::kAnsiCaller);
  f.line.Receive("ok\r");
  std::string value;
  f.term.InputField("Enter Password:", 12, 0, value, 3, 15, 1, true);
  EXPECT_EQ(value, "ok");
  EXPECT_EQ(f.Sent(),
            "\x1b[1;31mEnter Password:\r\n\r"      // prompt on its own line
            "\x1b[1;37;44m   \x1b[0;30m\x1b[2;1H"  // the empty field, cursor back
            "\x1b[1;37;44m*\x1b[0;30m\x1b[2;2H"    // one star per character
            "\x1b[1;37;44m*\x1b[0;30m\x1b[2;3H"
            "\x1b[1;33m\r\n\r");  // Enter ends the line
  EXPECT_EQ(f.screen.RowText(2), "**");
}

TEST(InputField, BurstWithEnterFromTheLineEndsTheEntry) {
  TerminalFixture f(Path::kPlainCaller);
  f.line.Receive("hello\rmore");
  std::string value;
  f.term.InputField("Name:", 15, 0, value, 20, 15, 1, false);
  EXPECT_EQ(value, "hello");
}

TEST(InputField, BurstNeverOverfillsTheField) {
  TerminalFixture f(Path::kPlainCaller);
  f.line.Receive("abcdefgh\r");
  std::string value;
  f.term.InputField("Name:", 15, 0, value, 4, 15, 1, false);
  EXPECT_EQ(value, "abcd");
}

TEST(InputField, CallerEntryEndsWhenCarrierDrops) {
  TerminalFixture f(Path::kPlainCaller);
  f.term.inputIdleSeconds = 120;
  f.clock.sleepHook = [&](std::int64_t deadline) {
    f.clock.AdvanceTo(deadline);
    if (f.clock.NowMs() >= 5000) f.line.SetCarrier(false);
  };
  f.line.Receive("ab");
  std::string value;
  f.term.InputField("Name:", 15, 0, value, 20, 15, 1, false);
  EXPECT_EQ(value, "ab");
  EXPECT_GE(f.clock.NowMs(), 5000);
  EXPECT_LT(f.clock.NowMs(), 6000);
}

TEST(InputField, SilentCallerTimesOutAfterUserTimeout) {
  TerminalFixture f(Path::kPlainCaller);
  f.term.inputIdleSeconds = 120;
  f.clock.sleepHook = [&](std::int64_t deadline) {
    f.clock.AdvanceTo(deadline);
    if (f.clock.NowMs() == 60000) f.line.Receive("x");  // a key resets the idle time
  };
  std::string value;
  f.term.InputField("Name:", 15, 0, value, 20, 15, 1, false);
  EXPECT_EQ(value, "x");
  EXPECT_EQ(f.clock.NowMs(), 180000);
}

TEST(InputField, KeyWaitingAtTheStartIsDiscarded) {
  TerminalFixture f(Path::kOffline);
  f.console.Type("z");
  f.TypeLater("a\r");
  std::string value;
  f.term.InputField("Name:", 15, 0, value, 20, 15, 1, false);
  EXPECT_EQ(value, "a");
}

TEST(InputField, TrapKeyWhileWaitingIsHeldForLater) {
  TerminalFixture f(Path::kOffline);
  f.keys.SetClassifier(
      [](const host::KeyEvent& k) { return k.extended() && k.scan == host::scan::kF1 ? 1 : 0; });
  f.keys.Enable(1, true);
  f.AtFirstWait([&] {
    f.console.Press(host::KeyEvent::Extended(host::scan::kF1));
    f.console.Type("a\r");
  });
  std::string value;
  f.term.InputField("Name:", 15, 0, value, 20, 15, 1, false);
  EXPECT_EQ(value, "a");
  EXPECT_EQ(f.keys.TakeTrap(), std::optional<int>(1));
}

TEST(EraseLastChar, ScreenAndLine) {
  TerminalFixture f(Path::kAnsiCaller);
  f.term.local().Locate(3, 5);
  std::string value = "abc";
  f.term.EraseLastChar(value, 14, 1);
  EXPECT_EQ(value, "ab");
  EXPECT_EQ(f.screen.cursorCol(), 4);
  EXPECT_EQ(f.Sent(), "\x1b[1;33;44m\b \x1b[D\x1b[0;30m");
  TerminalFixture plain(Path::kPlainCaller);
  std::string v2 = "a";
  plain.term.EraseLastChar(v2, 14, 1);
  EXPECT_EQ(plain.Sent(), "");  // never reaches a caller without ANSI
}

}  // namespace
}  // namespace quorven::common
