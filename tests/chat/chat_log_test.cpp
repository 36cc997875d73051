// The chat log as a whole: one scripted chat against the stored expected block, a
// second chat appending its own, a full disk, and floods from the caller during the
// page and the chat.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "frontend/chat/chat.h"
#include "frontend/errors/error_handler.h"
#include "tests/chat/chat_rig.h"
#include "tests/host/file_size_limit.h"

namespace quorven::chat_test {
namespace {

std::string StoredLog() {
  std::ifstream in(QUORVEN_SOURCE_DIR "/tests/golden/chat.log", std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One chat with a bit of everything the log records.
void ScriptedChat(ChatRig& s) {
  s.CallerTypes("Hello sysop");
  s.CallerTypes("\r");
  s.SysopTypes("Hi", 0.3);
  s.SysopTypes("\b");
  s.SysopTypes("o");
  s.SysopTypes("\t");
  s.SysopTypes("/", 0.3);
  s.SysopTypes("x");
  s.CallerTypes("ab\b");
  s.SysopTypes("\r");
  s.SysopTypes("/", 0.3);
  s.SysopTypes("t");
  s.SysopTypes("NOTES.TXT\r");
  ASSERT_EQ(s.screen.cursorCol(), 1);
  s.CallerTypes(std::string(70, 'x'));
  s.CallerTypes(" ");
  s.CallerTypes("bye");
}

TEST(ChatLog, ScriptedChatMatchesTheStoredBlockByteForByte) {
  const std::string expected = StoredLog();
  ASSERT_FALSE(expected.empty());
  ChatRig s;
  s.WriteFile("NOTES.TXT", "first line\r\nsecond line\r\n");
  ASSERT_TRUE(s.StartChat());
  ScriptedChat(s);
  ASSERT_TRUE(s.SysopEnds());
  EXPECT_EQ(testing::PrintToString(s.Log()), testing::PrintToString(expected));
  // A second chat appends a block of its own after the first.
  ASSERT_TRUE(s.SysopBreaksIn());
  s.CallerTypes("again");
  ASSERT_TRUE(s.SysopEnds());
  EXPECT_EQ(s.Log(), expected + kLogRule + "Chat recorded on: 12-22-2026 at 10:30 AM\r\nagain\r\n");
}

TEST(ChatLog, HeaderQuotesTheClockAsTheIdleLoopLastShowedIt) {
  ChatRig s;
  ASSERT_TRUE(s.StartChat());
  // Ten minutes of chat: the idle loop, which refreshes the clock text, does not run.
  s.RunFor(600);
  ASSERT_TRUE(s.SysopEnds());
  ASSERT_TRUE(s.SysopBreaksIn());
  ASSERT_TRUE(s.SysopEnds());
  const std::string block = kLogRule + "Chat recorded on: 12-22-2026 at 10:30 AM\r\n\r\n";
  EXPECT_EQ(s.Log(), block + block);
}

// A node restarted by its error handler with the caller still on has shown no clock
// yet: the header takes the time from the clock instead of leaving it out.
TEST(ChatLog, HeaderHasATimeEvenBeforeTheClockWasShown) {
  ChatRig s;
  ASSERT_TRUE(s.Boot(""));
  s.RunFor(1);
  ASSERT_TRUE(s.CallAndReachMenu());
  s.node()->st.idle.clockText.clear();
  ASSERT_TRUE(s.SysopBreaksIn());
  ASSERT_TRUE(s.SysopEnds());
  EXPECT_NE(s.Log().find("Chat recorded on: 12-22-2026 at 10:30 AM\r\n"), std::string::npos)
      << testing::PrintToString(s.Log());
}

TEST(ChatLog, LinkInPlaceOfTheLogIsRefusedAndTheErrorHandlerTakesIt) {
  ChatRig s;
  s.BreakTheChatLog();
  ASSERT_TRUE(s.Boot());
  s.RunFor(1);
  ASSERT_TRUE(s.CallAndReachMenu());
  // The first failure of the run is retried silently; the second is logged and the
  // program starts again.
  ASSERT_TRUE(s.FailTwoChats());
  EXPECT_EQ(s.ReadFile("DATA\\ELSEWHERE.TXT"), "keep me\r\n");
  EXPECT_NE(s.ReadFile("LOGS\\ERROR.LOG").find("ERROR 75 occured on"), std::string::npos);
}

TEST(ChatLog, FullDiskGoesToTheErrorHandlerAndTheLogKeepsWhatWasWritten) {
  ChatRig s;
  ASSERT_TRUE(s.StartChat());
  s.CallerTypes("before");
  // With calls counted today the handler logs the error and starts the program again.
  s.node()->st.stats.bbs1CallsToday = 5;
  const std::string before = s.Log();
  {
    const host::testing::FileSizeLimit limit(before.size() + 10);
    s.CallerTypes(std::string(100, 'z'));
    // The first failure of the run is retried silently (the chat is over); the second,
    // at the next chat's first write, is logged and the program starts again.
    ASSERT_TRUE(s.RunUntil([&] { return s.node()->handler().recoveryTried(); }, 20));
    s.RunFor(1);
    s.PressAlt('C');
    ASSERT_TRUE(s.RunUntil([&] { return s.nodesBuilt() == 2; }, 20));
  }
  EXPECT_EQ(s.Log().substr(0, before.size()), before);
  const std::string errors = s.ReadFile("LOGS\\ERROR.LOG");
  EXPECT_NE(errors.find("ERROR 61 occured on"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Insufficient Disk Space."), std::string::npos) << errors;
  // The fresh program serves the caller still online.
  ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt, 30));
  EXPECT_TRUE(s.SysopBreaksIn());
}

// 10 MB in units of 64 KB: every byte value but ESC (or with ESC, when asked).
std::vector<std::string> Flood(bool withEscape) {
  std::mt19937 random(7);
  std::vector<std::string> units(160, std::string(64 * 1024, '\0'));
  for (auto& unit : units) {
    for (auto& c : unit) {
      c = static_cast<char>(random() & 0xFF);
      if (c == '\x1b' && !withEscape) c = '\0';
    }
  }
  return units;
}

TEST(ChatLog, FloodInTheChatIsRecordedInBoundedUnitsAndTheChatGoesOn) {
  ChatRig s;
  ASSERT_TRUE(s.StartChat());
  size_t largestWrite = 0;
  auto toCaller = s.line.onWrite;
  s.line.onWrite = [&](const std::string& bytes) {
    largestWrite = std::max(largestWrite, bytes.size());
    toCaller(bytes);
  };
  const auto units = Flood(false);
  // Two units at a time: the chat takes no more than one in a cycle.
  for (size_t i = 0; i < units.size(); i += 2) {
    s.modem.CallerSends(units[i] + units[i + 1]);
    s.RunFor(0.2);
    s.modem.TakeCallerReceived();
  }
  s.RunFor(1);
  EXPECT_LE(largestWrite, frontend::Chat::kMaxUnit);
  EXPECT_TRUE(s.InChat());
  const int row = s.screen.cursorRow();
  const int col = s.screen.cursorCol();
  EXPECT_GE(row, 1);
  EXPECT_LE(row, 25);
  EXPECT_GE(col, 1);
  EXPECT_LE(col, 80);
  ASSERT_TRUE(s.SysopEnds());
  // Every unit in order; a line break on the last row is all that may come between.
  const std::string text = s.LogText();
  size_t at = 0;
  for (const auto& unit : units) {
    const size_t found = text.find(unit, at);
    ASSERT_NE(found, std::string::npos);
    EXPECT_LE(found - at, 4u);
    at = found + unit.size();
  }
  // A unit that ended in the last row's last columns gets its line break in the next
  // cycle, before the closing line end.
  const std::string tail = text.substr(at);
  EXPECT_TRUE(tail == "\r\n" || tail == "\r\n\r\n\r\n") << testing::PrintToString(tail);
  EXPECT_TRUE(s.RunUntilCallerReceived(kPrompt, 10));
  ASSERT_TRUE(s.Send("H", "", 1));
  ASSERT_TRUE(s.BackToIdle());
  EXPECT_TRUE(s.CallAndReachMenu());
}

TEST(ChatLog, FloodHoldingEscapeTypesNothing) {
  ChatRig s;
  ASSERT_TRUE(s.StartChat());
  s.RunFor(0.5);
  const int row = s.screen.cursorRow();
  std::vector<std::string> rows;
  for (int r = 1; r <= 25; ++r) rows.push_back(s.Row(r));
  for (const auto& unit : Flood(true)) {
    s.modem.CallerSends(unit);
    s.RunFor(0.1);
    s.modem.TakeCallerReceived();
  }
  s.SysopTypes("ok");
  for (int r = 1; r <= 25; ++r) {
    if (r == row) continue;
    EXPECT_EQ(s.Row(r), rows[static_cast<size_t>(r - 1)]) << r;
  }
  EXPECT_EQ(s.TextAt(row, 1, 3), "ok ");
  ASSERT_TRUE(s.SysopEnds());
  EXPECT_EQ(s.LogText(), "ok\r\n");
}

TEST(ChatLog, FloodDuringThePageIsDiscardedAndThePageRunsItsCourse) {
  ChatRig s;
  ASSERT_TRUE(s.Boot());
  ASSERT_TRUE(s.CallAndReachMenu());
  ASSERT_TRUE(s.PageUpToCycles());
  for (const auto& unit : Flood(true)) {
    if (s.Received(kApology)) break;
    s.modem.CallerSends(unit);
    s.RunFor(0.1);
  }
  ASSERT_TRUE(s.RunUntilCallerReceived(kApology, 60));
  EXPECT_EQ(s.Count("\a."), 8);
  s.line.incoming.clear();
  ASSERT_TRUE(s.RunUntilCallerReceived(kPrompt, 10));
  EXPECT_TRUE(s.modem.connected());
  EXPECT_FALSE(s.Exists(kLog));
}

}  // namespace
}  // namespace quorven::chat_test
