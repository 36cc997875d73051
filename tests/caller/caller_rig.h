// A simulation rig for caller tests: boots a node, places a call that reaches the
// menu, and waits for the node to be back at the idle screen.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "frontend/errors/error_handler.h"
#include "tests/sim/sim.h"

namespace quorven::caller_test {

inline constexpr char kPrompt[] = "Your Choice? ";

class CallerRig : public sim::Sim {
 public:
  using Sim::Sim;

  // Starts the node and waits for the idle screen.
  bool Boot(const std::string& commandLine = "") {
    Start(commandLine);
    return RunUntilScreenShows("Modem Activity:");
  }
  // Rings and waits until the call is connected.
  bool Connect(double maxSeconds = 40) {
    modem.Ring();
    return RunUntil([this] { return modem.connected(); }, maxSeconds);
  }
  // Rings and waits until the caller has received expected (the menu's prompt).
  bool CallAndReachMenu(const std::string& expected = kPrompt) {
    return Connect() && RunUntilCallerReceived(expected, 30);
  }
  // The caller types text and the node runs until the caller has received expected.
  bool Send(const std::string& text, const std::string& expected, double maxSeconds = 30) {
    modem.TakeCallerReceived();
    modem.CallerSends(text);
    return RunUntilCallerReceived(expected, maxSeconds);
  }
  // Runs until the call is over and the status screen is back.
  bool BackToIdle(double maxSeconds = 60) {
    return RunUntil([this] { return !modem.connected() && ScreenShows("Modem Activity:"); },
                    maxSeconds);
  }
  // The number of times the caller has received text since the last take.
  int Count(const std::string& text) const {
    int n = 0;
    const std::string& all = modem.callerReceived();
    for (size_t pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + 1)) ++n;
    return n;
  }
  bool Received(const std::string& text) const { return Count(text) > 0; }
  // What the caller has received with the ANSI sequences taken out: the text as the
  // caller's screen shows it, line by line.
  std::string PlainReceived() const {
    std::string out;
    const std::string& all = modem.callerReceived();
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i] == '\x1b' && i + 1 < all.size() && all[i + 1] == '[') {
        i += 2;
        while (i < all.size() && !(all[i] >= '@' && all[i] <= '~')) ++i;
        continue;
      }
      out += all[i];
    }
    return out;
  }
  // The arguments after the shell of the n-th child run.
  std::vector<std::string> Args(size_t n) const {
    const auto& argv = children.requests.at(n).argv;
    return std::vector<std::string>(argv.begin() + 2, argv.end());
  }
  std::string Script(size_t n) const { return children.requests.at(n).argv.at(1); }
  std::string ScriptPath(const std::string& hostRelative) const {
    return (home / hostRelative).string();
  }

  // A link in place of the chat log (to DATA\ELSEWHERE.TXT, which holds "keep me"), so
  // that every chat the sysop opens fails; before Boot.
  void BreakTheChatLog() {
    WriteFile("DATA\\ELSEWHERE.TXT", "keep me\r\n");
    std::filesystem::create_symlink(home / "DATA" / "ELSEWHERE.TXT", home / "LOGS" / "CHAT.LOG");
  }
  // With the chat log broken and a caller at the menu, on a day with calls: the sysop's
  // first chat fails and is retried, then `afterRetry` runs, then the second fails and
  // the node restarts. False when a step did not come.
  bool FailTwoChats(const std::function<void()>& afterRetry = {}) {
    node()->st.stats.bbs1CallsToday = 5;
    PressAlt('C');
    if (!RunUntil([&] { return node()->handler().recoveryTried(); }, 20)) return false;
    RunFor(1);
    if (afterRetry) afterRetry();
    PressAlt('C');
    return RunUntil([&] { return nodesBuilt() == 2; }, 20);
  }
};

}  // namespace quorven::caller_test
