// The call log: one line per call in LOGS\CALLS.LOG and on standard error, naming
// how the call ended, and never what the caller typed at a password prompt.
#include "frontend/line/call_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/caller/caller_rig.h"

namespace quorven::caller_test {
namespace {

std::string CallLog(const CallerRig& s) {
  return s.ReadFile("LOGS\\CALLS.LOG");
}

// Every line of the log ends in CR LF; the count of lines.
int LogLines(const std::string& log) {
  int lines = 0;
  for (size_t pos = log.find("\r\n"); pos != std::string::npos; pos = log.find("\r\n", pos + 2)) {
    ++lines;
  }
  return lines;
}

TEST(CallLog, OneLinePerCallForEachKindOfEnding) {
  struct Case {
    const char* name;
    const char* commandLine;
    std::function<void(CallerRig&)> during;  // with the caller at the menu
    const char* ended;
    const char* choices;
  } cases[] = {
      {"H", "", [](CallerRig& s) { s.modem.CallerSends("H"); }, "ended H", "choices none"},
      {"caller hangs up", "", [](CallerRig& s) { s.modem.CallerHangsUp(); },
       "ended hung up by caller", "choices none"},
      {"time-out", "", [](CallerRig& s) { s.RunFor(200); }, "ended time-out", "choices none"},
      {"sysop", "", [](CallerRig& s) { s.PressAlt('H'); }, "ended sysop", "choices none"},
      {"board", "",
       [](CallerRig& s) {
         s.children.onRun = [&s](const host::ChildRequest&) {
           s.modem.CallerHangsUp();
           return 0;
         };
         s.modem.CallerSends("2");
       },
       "ended board launched", "choices board 2"},
      {"page then H", "",
       [](CallerRig& s) {
         ASSERT_TRUE(s.Send("C", "name", 10));
         ASSERT_TRUE(s.Send("Ann Caller\r", "Chat reason?", 10));
         ASSERT_TRUE(s.Send("help\r", kPrompt, 90));
         s.modem.CallerSends("H");
       },
       "ended H", "choices page"},
      {"page, chat, caller gone", "",
       [](CallerRig& s) {
         ASSERT_TRUE(s.Send("C", "name", 10));
         ASSERT_TRUE(s.Send("Ann Caller\r", "Chat reason?", 10));
         s.modem.CallerSends("help\r");
         s.RunFor(3);
         s.PressAlt('C');
         s.RunFor(3);
         s.modem.CallerHangsUp();
       },
       "ended hung up by caller", "choices page,chat"},
  };
  for (const auto& c : cases) {
    CallerRig s;
    s.line.callerAddress = "192.0.2.7:40100";
    s.WriteFile("BAT\\BBS2.BAT", "exit 0\n");
    ASSERT_TRUE(s.Boot(c.commandLine)) << c.name;
    ASSERT_TRUE(s.CallAndReachMenu()) << c.name;
    s.RunFor(5);
    c.during(s);
    ASSERT_TRUE(s.BackToIdle(120)) << c.name;
    s.RunFor(1);
    const std::string log = CallLog(s);
    EXPECT_EQ(LogLines(log), 1) << c.name << ": " << log;
    EXPECT_EQ(log.rfind("12-22-2026 10:3", 0), 0u) << c.name << ": " << log;
    for (const char* part : {" node 1 ", " from 192.0.2.7:40100 ", " CONNECT 2400 ", c.choices,
                             " duration 00:0", c.ended}) {
      EXPECT_NE(log.find(part), std::string::npos) << c.name << ": " << part << " in " << log;
    }
    EXPECT_NE(s.diagnostics.str().find("quorven: call: " + log.substr(0, log.size() - 2)),
              std::string::npos)
        << c.name << ": " << s.diagnostics.str();
  }
}

// The node's end during a call (the sysop's exit, a stop asked of it), or the sysop's
// hang-up from chat, still gives the call its line: the record went with the node's
// state, or was logged as the caller's doing.
TEST(CallLog, ACallCutShortByTheNodeOrTheSysopStillGivesItsLine) {
  struct Case {
    const char* name;
    std::function<void(CallerRig&)> during;
    bool nodeEnds;
    const char* ended;
  } cases[] = {
      {"stop asked in chat",
       [](CallerRig& s) {
         s.PressAlt('C');
         ASSERT_TRUE(s.RunUntilScreenShows("Chat engaged", 5));
         s.Type("bye");
         s.RunFor(1);
         s.stopSignal = true;
       },
       true, "ended node ended"},
      {"sysop's exit",
       [](CallerRig& s) {
         s.PressAlt('X');
         ASSERT_TRUE(s.RunUntilScreenShows("Carrier Detected, Exit? y/N", 3));
         s.Type("Y");
         ASSERT_TRUE(s.RunUntilScreenShows("Hangup Line? N/y", 3));
         s.Type("Y");
       },
       true, "ended sysop"},
      {"chat's /H",
       [](CallerRig& s) {
         s.PressAlt('C');
         ASSERT_TRUE(s.RunUntilScreenShows("Chat engaged", 5));
         s.Type("/");
         s.RunFor(0.5);
         s.Type("H");
       },
       false, "ended sysop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallerRig s;
    s.line.callerAddress = "192.0.2.7:40100";
    ASSERT_TRUE(s.Boot(""));
    ASSERT_TRUE(s.CallAndReachMenu());
    s.RunFor(2);
    c.during(s);
    if (c.nodeEnds) {
      ASSERT_TRUE(s.RunUntilExit(10));
    } else {
      ASSERT_TRUE(s.BackToIdle(60));
      s.RunFor(1);
    }
    const std::string log = CallLog(s);
    EXPECT_EQ(LogLines(log), 1) << log;
    EXPECT_NE(log.find(" from 192.0.2.7:40100 CONNECT 2400 "), std::string::npos) << log;
    EXPECT_NE(log.find(c.ended), std::string::npos) << log;
    // The chat's block in its log is closed with its line end, however the chat ended.
    if (c.name != std::string("sysop's exit")) {
      const std::string chat = s.ReadFile("LOGS\\CHAT.LOG");
      EXPECT_TRUE(chat.size() > 2 && chat.ends_with("\r\n")) << testing::PrintToString(chat);
    }
  }
}

TEST(CallLog, BbsDownCallAndBusyCallersTurnedAwayByTheModem) {
  CallerRig s;
  ASSERT_TRUE(s.Boot("/B"));
  ASSERT_TRUE(s.Connect());
  ASSERT_TRUE(s.BackToIdle(60));
  s.RunFor(1);
  EXPECT_NE(CallLog(s).find("ended BBS-down"), std::string::npos) << CallLog(s);
  // The modem turned two callers away busy: the node logs them at its next step.
  s.line.busyTurnedAway = 2;
  s.RunFor(2);
  const std::string log = CallLog(s);
  EXPECT_EQ(LogLines(log), 2) << log;
  EXPECT_NE(log.find("node 1 from /dev/fake-line 2 caller(s) ended busy\r\n"), std::string::npos)
      << log;
}

// A node restarted by its error handler with the caller still on: the first run's line
// says so, and the restarted run, which did not answer the call, still logs its end. The
// retried first error leaves the running marker in place, so no second copy can start.
TEST(CallLog, ACallThatOutlivesARestartGetsALineFromEachRun) {
  CallerRig s;
  s.line.callerAddress = "192.0.2.7:40100";
  s.BreakTheChatLog();
  ASSERT_TRUE(s.Boot(""));
  s.RunFor(1);
  ASSERT_TRUE(s.CallAndReachMenu());
  ASSERT_TRUE(s.FailTwoChats([&] {
    EXPECT_EQ(std::string(s.marker.area.begin(), s.marker.area.begin() + 7), "QUORVEN");
    EXPECT_TRUE(s.marker.OwnerAlive());
  }));
  ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt, 60));
  s.modem.CallerHangsUp();
  ASSERT_TRUE(s.BackToIdle(60));
  s.RunFor(1);
  const std::string log = CallLog(s);
  ASSERT_EQ(LogLines(log), 2) << log;
  const size_t second = log.find("\r\n") + 2;
  EXPECT_NE(log.find(" from 192.0.2.7:40100 CONNECT 2400 ANSI "), std::string::npos) << log;
  EXPECT_LT(log.find("ended node restarted"), second) << log;
  EXPECT_NE(log.find(" from 192.0.2.7:40100 ", second), std::string::npos) << log;
  EXPECT_NE(log.find("ended hung up by caller", second), std::string::npos) << log;
}

// The gate of the line's device refused callers: one line each, with the address and
// the reason; a problem with the gate's rules goes to the diagnostics, not the log.
TEST(CallLog, CallersRefusedByTheGateEachOneLineWithTheReason) {
  CallerRig s;
  ASSERT_TRUE(s.Boot(""));
  s.RunFor(1);
  s.line.lineEvents = {{true, "192.0.2.7:4000", "denied"},
                       {false, "", "/etc/gate line 3: allow x (not understood, left out)"},
                       {true, "[2001:db8::1]:23", "more than 12 calls a minute"}};
  s.RunFor(2);
  const std::string log = CallLog(s);
  EXPECT_EQ(LogLines(log), 2) << log;
  EXPECT_NE(log.find(" node 1 from 192.0.2.7:4000 ended refused (denied)\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find(" node 1 from [2001:db8::1]:23 ended refused (more than 12 calls a minute)"),
            std::string::npos)
      << log;
  EXPECT_NE(s.diagnostics.str().find(
                "quorven: node 1: caller gate: /etc/gate line 3: allow x (not understood"),
            std::string::npos)
      << s.diagnostics.str();
}

// Wrong and right passwords at the keyword prompt and at the sysop login: none of it
// is in any log the node writes (every file under LOGS), nor on standard error.
TEST(CallLog, NoPasswordTextInAnyLog) {
  CallerRig s;
  s.WriteFile("BAT\\KEYWORD.BAT", "exit 0\n");
  ASSERT_TRUE(s.Boot("/K"));
  ASSERT_TRUE(s.CallAndReachMenu());
  ASSERT_TRUE(s.Send("K", "Enter Password:"));
  s.modem.CallerSends("Xylo9guess\r");
  ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt, 20));
  ASSERT_TRUE(s.Send("E", "Enter Sysop name:"));
  s.modem.CallerSends("Sam Sysop\r");
  ASSERT_TRUE(s.RunUntilCallerReceived("Enter Password:", 20));
  s.modem.CallerSends("Quartz7wrong\r");
  ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt, 20));
  ASSERT_TRUE(s.Send("K", "Enter Password:"));
  s.modem.CallerSends("secret\r");
  ASSERT_TRUE(s.RunUntil([&] { return !s.children.requests.empty(); }, 20));
  s.RunFor(5);
  s.modem.CallerHangsUp();
  ASSERT_TRUE(s.BackToIdle(60));
  s.RunFor(1);
  const std::string log = CallLog(s);
  EXPECT_NE(log.find("choices keyword,keyword"), std::string::npos) << log;
  std::string everything = s.diagnostics.str();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(s.home / "LOGS")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    everything.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (const char* secret : {"Xylo9guess", "Quartz7wrong", "secret"}) {
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
  }
}

TEST(CallLog, LineForASerialCallerWithoutAnsi) {
  frontend::CallRecord call;
  call.start = {2026, 12, 22, 9, 5, 7};
  call.startMs = 1000;
  call.address = "/dev/ttyS0";
  call.speed = "14400";
  call.choices = "door,chat";
  call.ending = frontend::call_end::kTimeout;
  EXPECT_EQ(frontend::CallLogLine(call, "3", 1000 + 3723 * 1000),
            "12-22-2026 09:05:07 node 3 from /dev/ttyS0 CONNECT 14400 no-ANSI choices door,chat "
            "duration 01:02:03 ended time-out");
}

}  // namespace
}  // namespace quorven::caller_test
