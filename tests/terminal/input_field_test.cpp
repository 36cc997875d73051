// The input field: defaults, Escape, a full field, masking, bursts from the line, and
// the end of an entry when the caller drops or goes silent.
#include <gtest/gtest.h>

#include "tests/terminal/terminal_fixture.h"

namespace quorven::common {
namespace {

using testing::Path;
using testing::TerminalFixture;

FieldSpec NameField(int maxLength) {
  return {
      .prompt = "Name:", .promptColours = {15, 0}, .fieldColours = {15, 1}, .maxLength = maxLength};
}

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
    f.term.InputField(NameField(c.maxLength), value);
    EXPECT_EQ(value, c.result) << c.name;
  }
}

struct RefusalCase {
  const char* name;
  const char* start;
  const char* keys;
  int maxLength;
  const char* result;
  size_t beeps;
};

TEST(InputField, ConfigValueFieldsRefuseCommaQuoteAndLeadingBlank) {
  const RefusalCase cases[] = {
      {"a comma is refused", "", "a,b\r", 10, "ab", 1},
      {"double quotes are refused", "", "\"x\"\r", 10, "x", 2},
      {"a leading blank is refused", "", " ab\r", 10, "ab", 1},
      {"a blank inside is taken", "", "a b \r", 10, "a b ", 0},
      {"a blank after erasing back to empty is refused", "", "a\b b\r", 10, "b", 1},
      {"a refused key on a full field does not end it", "", "ab,\r", 2, "ab", 1},
      {"the default stays when only refused keys came", "DEF", ",,\r", 10, "DEF", 2},
  };
  for (const auto& c : cases) {
    TerminalFixture f(Path::kOffline);
    f.TypeLater(c.keys);
    std::string value = c.start;
    FieldSpec field = NameField(c.maxLength);
    field.refused = kConfigValueRefusals;
    f.term.InputField(field, value);
    EXPECT_EQ(value, c.result) << c.name;
    EXPECT_EQ(f.speaker.notes.size(), c.beeps) << c.name;
    EXPECT_EQ(f.screen.RowText(2).find_first_of(",\""), std::string::npos) << c.name;
  }
}

TEST(InputField, FieldsWithoutRefusalsTakeEveryPrintableKey) {
  TerminalFixture f(Path::kOffline);
  f.TypeLater(" a,\"b\r");
  std::string value;
  f.term.InputField(NameField(10), value);
  EXPECT_EQ(value, " a,\"b");
  EXPECT_TRUE(f.speaker.notes.empty());
}

TEST(InputField, CallerHearsTheRefusalAndTheFieldStaysPut) {
  TerminalFixture f(Path::kAnsiCaller);
  f.line.Receive("a,b\r");
  std::string value;
  FieldSpec field = NameField(5);
  field.refused = kConfigValueRefusals;
  f.term.InputField(field, value);
  EXPECT_EQ(value, "ab");
  const std::string sent = f.Sent();
  // BEL alone: no record end that would move the caller's cursor out of the field.
  EXPECT_NE(sent.find("\x1b[2;2H\a\x1b[1;37;44mb"), std::string::npos) << sent;
  EXPECT_EQ(sent.find(','), std::string::npos);
}

TEST(InputField, ExtendedKeyEndsTheEntry) {
  TerminalFixture f(Path::kOffline);
  f.AtFirstWait([&] {
    f.console.Type("ab");
    f.console.Press(host::KeyEvent::Extended(host::scan::kUp));
  });
  std::string value;
  f.term.InputField(NameField(10), value);
  EXPECT_EQ(value, "ab");
}

TEST(InputField, PromptFieldAndEchoOnTheLine) {
  TerminalFixture f(Path::kAnsiCaller);
  f.line.Receive("ok\r");
  std::string value;
  f.term.InputField({.prompt = "Enter Password:",
                     .promptColours = {12, 0},
                     .fieldColours = {15, 1},
                     .maxLength = 3,
                     .masked = true},
                    value);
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
  f.term.InputField(NameField(20), value);
  EXPECT_EQ(value, "hello");
}

TEST(InputField, BurstNeverOverfillsTheField) {
  TerminalFixture f(Path::kPlainCaller);
  f.line.Receive("abcdefgh\r");
  std::string value;
  f.term.InputField(NameField(4), value);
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
  f.term.InputField(NameField(20), value);
  EXPECT_EQ(value, "ab");
  EXPECT_GE(f.clock.NowMs(), 5000);
  EXPECT_LT(f.clock.NowMs(), 6000);
}

// The caller hangs up as the prompt reaches the line: the entry was the caller's and
// ends, instead of waiting for a key at the console that nobody may press.
TEST(InputField, CallerWhoDropsAsThePromptArrivesEndsTheEntry) {
  TerminalFixture f(Path::kPlainCaller);
  f.line.onWrite = [&](const std::string& bytes) {
    if (bytes.find("Name:") != std::string::npos) f.line.SetCarrier(false);
  };
  f.clock.sleepHook = [&](std::int64_t deadline) {
    f.clock.AdvanceTo(deadline);
    if (f.clock.NowMs() == 10000) f.console.Type("\x1b");  // the sysop, much later
  };
  std::string value = "old";
  f.term.InputField(NameField(20), value);
  EXPECT_EQ(value, "");
  EXPECT_LT(f.clock.NowMs(), 1000);
}

// Within a caller's session the carrier may drop between the caller's menu key and the
// prompt it opens: the entry and the key wait are still the caller's and end at once,
// where outside a session they wait for the sysop at the console.
TEST(InputField, CallerGoneBeforeThePromptOfTheSessionEndsTheEntry) {
  for (const bool session : {true, false}) {
    TerminalFixture f(Path::kPlainCaller);
    f.line.SetCarrier(false);
    f.term.callerSession = session;
    f.clock.sleepHook = [&](std::int64_t deadline) {
      f.clock.AdvanceTo(deadline);
      if (f.clock.NowMs() >= 10000) f.console.Type("x\r");  // the sysop, much later
    };
    std::string value = "old";
    f.term.InputField(NameField(20), value);
    EXPECT_EQ(value, session ? "" : "x") << (session ? "in" : "outside") << " a session";
    EXPECT_EQ(f.clock.NowMs() < 1000, session) << (session ? "in" : "outside") << " a session";
    const std::int64_t before = f.clock.NowMs();
    const std::string key = f.term.WaitEitherKey();
    EXPECT_EQ(key.empty(), session);
    if (session) {
      EXPECT_EQ(f.clock.NowMs(), before);
    }
  }
}

// Without a caller, an entry or a wait at a front end's console that nobody is at
// (its sysop detached) ends at once; the setup program's terminal keeps waiting.
TEST(InputField, LocalEntryAndWaitEndWhenNobodyIsAtTheConsole) {
  TerminalFixture f(Path::kOffline);
  f.console.headless = true;
  f.clock.sleepHook = [&](std::int64_t deadline) { f.clock.AdvanceTo(deadline); };
  std::string value = "old";
  f.term.InputField(NameField(20), value);
  EXPECT_EQ(value, "");
  EXPECT_EQ(f.term.WaitEitherKey(), "");
  EXPECT_EQ(f.clock.NowMs(), 0);

  TerminalFixture setup(Path::kOffline);
  Terminal setupTerm{setup.clock,    setup.screen,   &setup.line,           setup.keys,
                     &setup.speaker, "/nonexistent", {.setupFlavour = true}};
  setup.console.headless = true;
  setup.clock.sleepHook = [&](std::int64_t deadline) {
    setup.clock.AdvanceTo(deadline);
    if (setup.clock.NowMs() >= 5000) setup.console.Type("y");
  };
  EXPECT_EQ(setupTerm.WaitEitherKey(), "y");
  EXPECT_GE(setup.clock.NowMs(), 5000);
}

TEST(InputField, SilentCallerTimesOutAfterUserTimeout) {
  TerminalFixture f(Path::kPlainCaller);
  f.term.inputIdleSeconds = 120;
  f.clock.sleepHook = [&](std::int64_t deadline) {
    f.clock.AdvanceTo(deadline);
    if (f.clock.NowMs() == 60000) f.line.Receive("x");  // a key resets the idle time
  };
  std::string value;
  f.term.InputField(NameField(20), value);
  EXPECT_EQ(value, "x");
  EXPECT_EQ(f.clock.NowMs(), 180000);
}

TEST(InputField, KeyWaitingAtTheStartIsDiscarded) {
  TerminalFixture f(Path::kOffline);
  f.console.Type("z");
  f.TypeLater("a\r");
  std::string value;
  f.term.InputField(NameField(20), value);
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
  f.term.InputField(NameField(20), value);
  EXPECT_EQ(value, "a");
  EXPECT_EQ(f.keys.TakeTrap(), std::optional<int>(1));
}

TEST(WaitEitherKey, LocalKeyFirstThenWhatArrivedOnTheLine) {
  TerminalFixture f(Path::kAnsiCaller);
  f.line.Receive("ab");
  f.console.Type("z");
  EXPECT_EQ(f.term.WaitEitherKey(), "z");
  EXPECT_EQ(f.term.WaitEitherKey(), "ab");
}

TEST(WaitEitherKey, WaitBegunOnlineEndsEmptyWhenTheCarrierDrops) {
  TerminalFixture f(Path::kAnsiCaller);
  f.clock.sleepHook = [&](std::int64_t deadline) {
    f.clock.AdvanceTo(deadline);
    if (f.clock.NowMs() >= 3000) f.line.SetCarrier(false);
  };
  EXPECT_EQ(f.term.WaitEitherKey(), "");
  EXPECT_GE(f.clock.NowMs(), 3000);
  EXPECT_LT(f.clock.NowMs(), 3500);
}

TEST(WaitEitherKey, SilentCallerEndsTheWaitAfterTheTimeOut) {
  TerminalFixture f(Path::kAnsiCaller);
  f.term.inputIdleSeconds = 30;
  f.clock.sleepHook = [&](std::int64_t deadline) { f.clock.AdvanceTo(deadline); };
  EXPECT_EQ(f.term.WaitEitherKey(), "");
  EXPECT_EQ(f.clock.NowMs(), 30000);
  // Without a time-out the wait goes on until the caller sends something.
  f.term.inputIdleSeconds = 0;
  f.clock.sleepHook = [&](std::int64_t deadline) {
    f.clock.AdvanceTo(deadline);
    if (f.clock.NowMs() >= 600000) f.line.Receive("x");
  };
  EXPECT_EQ(f.term.WaitEitherKey(), "x");
}

TEST(WaitEitherKey, OfflineWaitGoesOnUntilAKey) {
  TerminalFixture f(Path::kOffline);
  f.term.inputIdleSeconds = 30;  // the caller time-out is no limit for the console
  f.clock.sleepHook = [&](std::int64_t deadline) {
    f.clock.AdvanceTo(deadline);
    if (f.clock.NowMs() >= 600000) f.console.Type("k");
  };
  EXPECT_EQ(f.term.WaitEitherKey(), "k");
  EXPECT_GE(f.clock.NowMs(), 600000);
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
