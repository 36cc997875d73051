// The options behind the system password: keyword access, the remote sysop login, the
// limit of three wrong answers in one call, masking, and the F5 switch.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/caller/caller_rig.h"

namespace quorven::caller_test {
namespace {

// A caller's right and wrong answers are played against a simulated node, and the tests check what
// reaches the caller, which child runs and whether the call survives. Step names one exchange with
// the menu; Play turns it into keys and waits for the next menu or a hang-up, so a whole call can
// be written as a list of steps. Keyword access is off after a plain Boot, so tests that need it
// pass /K or press F5. Received text piles up until it is taken, and counts and searches cover
// everything since then.
enum class Step {
  kKeywordWrong,
  kKeywordRight,
  kNameWrong,
  kPasswordWrong,
  kLoginRight,
  kSetupNameWrong
};

// Plays one step; returns false when the caller was hung up by it.
bool Play(CallerRig& s, Step step) {
  // Send discards the earlier text before the choice goes out, so a prompt from a previous step
  // cannot satisfy the wait. The answer is sent without waiting, since it may end the call.
  auto answer = [&s](const std::string& choice, const std::string& prompt,
                     const std::string& text) {
    EXPECT_TRUE(s.Send(choice, prompt)) << choice;
    s.modem.CallerSends(text);
  };
  switch (step) {
    case Step::kKeywordWrong:
      answer("K", "Enter Password:", "guess\r");
      break;
    case Step::kKeywordRight:
      answer("K", "Enter Password:", "secret\r");
      break;
    case Step::kNameWrong:
      answer("E", "Enter Sysop name:", "Mallory\r");
      break;
    case Step::kSetupNameWrong:
      answer("S", "Enter Sysop name:", "Mallory\r");
      break;
    case Step::kPasswordWrong:
    // Both steps give the right name, because the password is asked for only after it; they differ
    // in the password alone.
    case Step::kLoginRight:
      answer("E", "Enter Sysop name:", "Sam Sysop\r");
      EXPECT_TRUE(s.RunUntilCallerReceived("Enter Password:"));
      s.modem.CallerSends(step == Step::kLoginRight ? "secret\r" : "guess\r");
      break;
  }
  if (step == Step::kLoginRight) {
    // Leaves the event editor; a plain menu ignores the key.
    s.RunFor(1);
    s.modem.CallerSends("Q");
  }
  // The old text was dropped when the choice was sent, so a prompt found here belongs to a new
  // menu.
  s.RunUntil([&] { return s.Received(kPrompt) || !s.modem.connected(); }, 20);
  // The extra second lets a hang-up still in progress finish before the connection is read.
  s.RunFor(1);
  return s.modem.connected();
}

TEST(WrongAnswers, ThirdWrongAnswerOfTheCallHangsUp) {
  using S = Step;
  // The limit is three for the whole call, whichever option the answers were given to. A wrong
  // name at S adds two, so S then K makes 2 + 1 = 3 at step 2, and S twice goes from 2 to 4, which
  // must hang up although the count is never exactly three. A right sysop login adds one: 1 + 1 +
  // 1 = 3 at step 3. A right keyword adds nothing: 0, 1, 2, 3 hangs up at step 4. Two single wrong
  // answers stay below the limit.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int hangUpAt;  // 1-based step, 0 for none
  } cases[] = {
      {"three wrong keywords", {S::kKeywordWrong, S::kKeywordWrong, S::kKeywordWrong}, 3},
      {"three wrong names", {S::kNameWrong, S::kNameWrong, S::kNameWrong}, 3},
      {"three wrong passwords", {S::kPasswordWrong, S::kPasswordWrong, S::kPasswordWrong}, 3},
      {"mixed options", {S::kNameWrong, S::kKeywordWrong, S::kPasswordWrong}, 3},
      {"S counts twice, then a keyword", {S::kSetupNameWrong, S::kKeywordWrong}, 2},
      {"S twice steps over three", {S::kSetupNameWrong, S::kSetupNameWrong}, 2},
      {"a sysop login counts too", {S::kLoginRight, S::kKeywordWrong, S::kKeywordWrong}, 3},
      {"a right keyword does not count",
       {S::kKeywordRight, S::kKeywordWrong, S::kKeywordWrong, S::kKeywordWrong},
       4},
      {"two wrong answers stay online", {S::kNameWrong, S::kKeywordWrong}, 0},
  };
  for (const auto& c : cases) {
    CallerRig s;
    ASSERT_TRUE(s.Boot("/K"));
    ASSERT_TRUE(s.CallAndReachMenu()) << c.name;
    int hungUpAt = 0;
    // The loop ends at the hang-up, because a further step would wait for prompts on a dead line.
    for (size_t i = 0; i < c.steps.size() && hungUpAt == 0; ++i) {
      s.modem.TakeCallerReceived();
      if (!Play(s, c.steps[i])) hungUpAt = static_cast<int>(i) + 1;
    }
    EXPECT_EQ(hungUpAt, c.hangUpAt) << c.name;
    if (c.hangUpAt != 0) {
      // Nothing has taken the text since the last choice was sent, so the message belongs to the
      // step that ended the call.
      EXPECT_TRUE(s.Received("System Error")) << c.name;
      EXPECT_TRUE(s.BackToIdle()) << c.name;
    }
  }
}

TEST(SysopLogin, WrongNameIsRefusedOnceWithoutAskingForThePassword) {
  CallerRig s;
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  ASSERT_TRUE(s.Send("E", "Enter Sysop name:"));
  s.modem.CallerSends("sam sysop\r");  // the name is compared case-sensitively
  ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt));
  EXPECT_EQ(s.Count("Incorrect Response.."), 1);
  EXPECT_FALSE(s.Received("Enter Password:"));
  EXPECT_NE(s.PlainReceived().find("sam sysop"),
            std::string::npos);  // the name is echoed, not masked
}

// The name and the password typed in one burst: the password, typed ahead of its
// prompt, is the answer to it; CR LF counts as one Enter.
TEST(SysopLogin, PasswordTypedAheadOfItsPromptIsTaken) {
  for (const std::string enter : {"\r", "\r\n"}) {
    SCOPED_TRACE(testing::PrintToString(enter));
    CallerRig s;
    ASSERT_TRUE(s.Boot());
    ASSERT_TRUE(s.CallAndReachMenu());
    ASSERT_TRUE(s.Send("E", "Enter Sysop name:"));
    // With "\r\n" the LF after the name must not count as a second Enter: it would answer the
    // password prompt with an empty entry, and "secret" would come too late.
    s.modem.CallerSends("Sam Sysop" + enter + "secret" + enter);
    EXPECT_TRUE(s.RunUntilCallerReceived("Event Setup:"));
    EXPECT_EQ(s.Count("Incorrect Response.."), 0);
  }
}

// A sysop name longer than the prompt's 20 characters (the configuration screen takes
// 30): typed key by key, the entry ends with the field full, and those 20 characters
// are the name; the password is still asked for.
TEST(SysopLogin, ANameLongerThanThePromptIsKnownByItsFirstTwentyCharacters) {
  const std::string longName = "Samantha Q. Sysopworth Jr";  // 25 characters
  // The first entry is the 20 characters that fit, "Samantha Q. Sysopwor", and is accepted. The
  // second is one shorter and is refused, so a mere beginning of the name is not enough.
  for (const std::string& typed : {longName.substr(0, 20), longName.substr(0, 19)}) {
    SCOPED_TRACE(typed);
    CallerRig s;
    s.WriteConfig({{1, longName}});
    ASSERT_TRUE(s.Boot());
    ASSERT_TRUE(s.CallAndReachMenu());
    ASSERT_TRUE(s.Send("E", "Enter Sysop name:"));
    // In the 20-character case the field is full before the "\r" arrives. That late Enter must not
    // be taken as an empty password, or the real one below would not open the event editor.
    for (const char c : typed + "\r") {
      s.modem.CallerSends(std::string(1, c));
      s.RunFor(0.05);
    }
    const bool known = typed.size() == 20;
    if (known) {
      ASSERT_TRUE(s.RunUntilCallerReceived("Enter Password:"));
      s.modem.CallerSends("secret\r");
      EXPECT_TRUE(s.RunUntilCallerReceived("Event Setup:"));
    } else {
      ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt));
      EXPECT_EQ(s.Count("Incorrect Response.."), 1);
    }
  }
}

TEST(KeywordAccess, RightPasswordRunsTheKeywordBatchFileAndShowsTheMenuAgain) {
  CallerRig s;
  s.WriteFile("BAT\\KEYWORD.BAT", "exit 0\n");
  std::string statsAtRun;
  s.children.onRun = [&](const host::ChildRequest&) {
    // Reading the file while the child runs shows that the statistics are written before the
    // start, not only after the return.
    statsAtRun = s.ReadFile("DATA\\QUORVEN.DAT");
    return 0;
  };
  ASSERT_TRUE(s.Boot("/K"));
  ASSERT_TRUE(s.CallAndReachMenu());
  ASSERT_TRUE(s.Send("K", "Enter Password:"));
  s.modem.CallerSends("secret\r");
  ASSERT_TRUE(s.RunUntil([&] { return !s.children.requests.empty(); }, 10));
  EXPECT_TRUE(s.Received("Standbye..."));
  const auto& r = s.children.requests[0];
  // The batch file gets the node number and the caller's speed as its arguments.
  EXPECT_EQ(r.argv,
            (std::vector<std::string>{"/bin/sh", s.ScriptPath("BAT/KEYWORD.BAT"), "1", "2400"}));
  EXPECT_EQ(r.terminalPath, s.line.childTerminalPath);
  EXPECT_FALSE(statsAtRun.empty());
  // The count starts at the take inside Send, so one prompt means one new menu after the batch
  // file.
  EXPECT_TRUE(s.RunUntil([&] { return s.Count(kPrompt) == 1; }, 10));
  EXPECT_TRUE(s.modem.connected());
  // The session goes on: a later choice still works.
  s.modem.CallerSends("2");
  EXPECT_TRUE(s.RunUntil([&] { return s.children.requests.size() == 2; }, 10));
}

TEST(KeywordAccess, RightPasswordWithoutTheBatchFileOnlyShowsTheMenuAgain) {
  CallerRig s;
  ASSERT_TRUE(s.Boot("/K"));
  ASSERT_TRUE(s.CallAndReachMenu());
  ASSERT_TRUE(s.Send("K", "Enter Password:"));
  s.modem.CallerSends("secret\r");
  // The caller is told to stand by even though no batch file exists, so this text alone does not
  // show that a child was run.
  ASSERT_TRUE(s.RunUntilCallerReceived("Standbye..."));
  EXPECT_TRUE(s.RunUntilCallerReceived(kPrompt));
  EXPECT_FALSE(s.Received("Incorrect Response.."));
  EXPECT_TRUE(s.children.requests.empty());
}

TEST(KeywordAccess, CallerBackInTheMenuIsTimedOutAgain) {
  // A wrong and a right password lead back to the menu by different ways, and the time limit has
  // to work after both.
  for (const char* password : {"guess\r", "secret\r"}) {
    CallerRig s;
    s.WriteConfig({{8, "60"}});
    ASSERT_TRUE(s.Boot("/K"));
    ASSERT_TRUE(s.CallAndReachMenu());
    ASSERT_TRUE(s.Send("K", "Enter Password:"));
    s.modem.TakeCallerReceived();
    s.modem.CallerSends(password);
    ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt)) << password;
    const std::int64_t back = s.clock.NowMs();
    // The limit is set to 60 seconds and the wait allows 90, so a late time-out still arrives and
    // is caught by the check below, which grants one second of slack.
    ASSERT_TRUE(s.RunUntilCallerReceived("You have timed out...", 90)) << password;
    EXPECT_LE(s.clock.NowMs() - back, 61'000) << password;
    EXPECT_TRUE(s.BackToIdle());
  }
}

TEST(KeywordAccess, SwitchedOffTheChoiceSendsOnlyTheColour) {
  CallerRig s;
  // The batch file exists, so the switch being off is the only thing that keeps the choice from
  // working.
  s.WriteFile("BAT\\KEYWORD.BAT", "exit 0\n");
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  s.modem.TakeCallerReceived();
  s.modem.CallerSends("K");
  // Silence cannot be waited for, so the node runs for a fixed time and the whole received text is
  // then compared: one ANSI sequence for bright yellow and nothing more.
  s.RunFor(3);
  EXPECT_EQ(s.modem.callerReceived(), "\x1b[1;33m");
}

// Each regular file is read whole, so the text is found at any offset. Files ending in .CFG are
// skipped, so a match there does not count.
bool AnyFileHolds(const std::filesystem::path& home, const std::string& text) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".CFG") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (bytes.str().find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(Passwords, EntriesAreMaskedOnBothScreensAndNeverWritten) {
  struct Case {
    const char* choice;
    const char* name;  // sent before the password when set
  } cases[] = {{"K", nullptr}, {"E", "Sam Sysop\r"}};
  for (const auto& c : cases) {
    CallerRig s;
    ASSERT_TRUE(s.Boot("/K"));
    ASSERT_TRUE(s.CallAndReachMenu());
    if (c.name != nullptr) {
      ASSERT_TRUE(s.Send(c.choice, "Enter Sysop name:"));
      ASSERT_TRUE(s.Send(c.name, "Enter Password:"));
    } else {
      ASSERT_TRUE(s.Send(c.choice, "Enter Password:"));
    }
    // The prompt has to go first: "Enter Password:" itself contains letters of the entry and would
    // fail the search below.
    s.modem.TakeCallerReceived();
    // The entry differs from the right password in its last letter, so a match in a file cannot
    // come from the configured one. Enter is held back so that the stars can be checked while the
    // field is still open.
    s.modem.CallerSends("secrex");
    s.RunFor(1);
    // The echo is six stars and not one letter of the entry.
    const std::string echo = s.PlainReceived();
    EXPECT_NE(echo.find("******"), std::string::npos) << c.choice;
    EXPECT_EQ(echo.find_first_of("secrx"), std::string::npos) << testing::PrintToString(echo);
    EXPECT_TRUE(s.ScreenShows("******")) << s.ScreenText();
    s.modem.CallerSends("\r");
    s.RunUntilCallerReceived(kPrompt);
    EXPECT_FALSE(s.ScreenShows("secrex"));
    EXPECT_FALSE(AnyFileHolds(s.home, "secrex"));
  }
}

TEST(ToggleKeywordAccess, F5TogglesTheSwitchAndItsStatusField) {
  CallerRig s;
  s.WriteFile("BAT\\KEYWORD.BAT", "exit 0\n");
  ASSERT_TRUE(s.Boot());
  EXPECT_EQ(s.TextAt(15, 51, 3), "Off");
  s.PressF(5);
  // The trailing blank counts: "On " must cover all three characters of "Off".
  ASSERT_TRUE(s.RunUntil([&] { return s.TextAt(15, 51, 3) == "On "; }, 2));
  EXPECT_EQ(host::AttrFg(s.AttrAt(15, 51)), 12);
  EXPECT_EQ(host::AttrBg(s.AttrAt(15, 51)), 1);
  s.PressF(5);
  ASSERT_TRUE(s.RunUntil([&] { return s.TextAt(15, 51, 3) == "Off"; }, 2));
  // The colour follows the switch as well as the word: 12 when on, 14 again when off.
  EXPECT_EQ(host::AttrFg(s.AttrAt(15, 51)), 14);
  // Switched on, keyword access answers a caller.
  s.PressF(5);
  ASSERT_TRUE(s.RunUntil([&] { return s.TextAt(15, 51, 3) == "On "; }, 2));
  ASSERT_TRUE(s.CallAndReachMenu());
  EXPECT_TRUE(s.Send("K", "Enter Password:"));
}

TEST(ToggleKeywordAccess, F5WithTheBatchFileMissingOnlyShowsTheMessage) {
  CallerRig s;
  ASSERT_TRUE(s.Boot());
  s.PressF(5);
  ASSERT_TRUE(s.RunUntilScreenShows("BAT\\KEYWORD.BAT File is missing!", 2));
  // The message has to go away by itself, as no key is pressed.
  ASSERT_TRUE(s.RunUntil([&] { return !s.ScreenShows("File is missing!"); }, 5));
  EXPECT_EQ(s.TextAt(15, 51, 3), "Off");
  ASSERT_TRUE(s.CallAndReachMenu());
  s.modem.TakeCallerReceived();
  // The field still reads "Off", and the caller's choice confirms that the switch itself did not
  // change behind it.
  s.modem.CallerSends("K");
  s.RunFor(2);
  EXPECT_FALSE(s.Received("Enter Password:"));
}

}  // namespace
}  // namespace quorven::caller_test
