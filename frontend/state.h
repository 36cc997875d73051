// The node's operating state: everything the front end keeps in memory, grouped by
// subsystem. A restart throws it away and builds a fresh one at its defaults.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/line/call_log.h"

namespace quorven::frontend {

// Start-up values and the command line's choices.
struct StartupState {
  std::string commandLine;  // upper-cased, leading blanks removed
  std::string nodeNumber = "1";
  std::string configFileName = "QUORVEN.CFG";
  std::string savedDosScreen;  // the screen as it was at start
  int savedCursorRow = 1;
  int savedCursorCol = 1;
};

// Switches of the command line and the local keys.
struct Switches {
  bool soundOn = true;
  bool chatPagerOn = true;
  bool bbs1Enabled = true;
  bool bbs2Enabled = true;
  int bbsDownMode = 0;      // 1 BBSDown, 0 Intercept
  int keywordAccessOn = 0;  // only 1 counts as on
  bool callerOnline = false;
  bool offHookPending = false;
  bool quitAfterCall = false;
};

// Settings taken from the configuration lines at every initialisation.
struct Settings {
  std::string sysopName;
  std::string systemName;
  int comPort = 0;
  std::string maxBaud;  // during a call: the connect speed
  int comIrq = 0;
  std::int64_t screenSaverLimit = 1;  // seconds, at least 1
  int userTimeout = 0;                // seconds
  std::string modemInit;              // each with CR LF appended
  std::string modemAnswer;
  std::string modemHangup;
  std::string modemOffhook;
  std::string doorName;
  std::string bbs1Name;
  std::string bbs2Name;
  std::string chatLogName = "LOGS\\CHAT.LOG";
};

// The display file chosen for each purpose (empty: none found).
struct DisplayFiles {
  std::string menu;
  std::string offline;
  std::string goodbye;
  std::string timeout;
  std::string bbsDown;
  std::string noChat;
};

// Who holds the idle screen's clock and modem display off (LocalBusy). The values are
// the ones the flag has always had: the status screen tests for any non-zero value,
// the events for the screen saver's -1.
enum class LocalBusy : int {
  kOff = 0,
  kScreenSaver = -1,
  kHeld = 1,  // after F1, F2, F4, F5 and during the local logon
};

// The idle screen and the wait-for-call loop.
struct IdleState {
  int idlePasses = 0;
  std::int64_t screenSaverTicks = 0;
  LocalBusy localBusy = LocalBusy::kOff;
  bool localScreenActive = false;
  std::string keyPending;
  std::string clockText;
  bool altHelpShown = false;
  bool screenSaverLocked = false;
};

// The daily call counters of DATA\QUORVEN.DAT.
struct Stats {
  std::vector<std::string> lines = {"", "", ""};
  std::string statsDate;
  std::int64_t bbs1CallsToday = 0;
  std::int64_t bbs2CallsToday = 0;
  // The counters as this node last read or wrote them: a save adds what this node
  // counted since then to what the file holds, so other nodes' calls are kept.
  std::int64_t bbs1Saved = 0;
  std::int64_t bbs2Saved = 0;
};

// The serial line and the modem's responses.
struct LineState {
  std::string comSpec;
  std::string modemInput;
  std::string modemLastLine;
  bool receiveArmed = false;
};

// One caller's session.
struct SessionState {
  int chatPages = 0;
  int wrongAnswers = 0;
  bool hangUpAsked = false;  // the caller chose H: the hang-up sends no "System Error"
  bool remoteSysopOk = false;
  std::string batchCommand;
  std::string chosenBbs;
  bool localLogonTimedOut = false;
};

// The five daily events.
struct EventTable {
  std::array<std::string, 5> times = {"12:00 AM", "12:00 AM", "12:00 AM", "12:00 AM", "12:00 AM"};
  std::array<int, 5> active = {0, 0, 0, 0, 0};
  std::array<int, 5> hasRun = {0, 0, 0, 0, 0};
};

struct NodeState {
  StartupState startup;
  Switches switches;
  Settings settings;
  DisplayFiles displayFiles;
  IdleState idle;
  Stats stats;
  LineState line;
  SessionState session;
  EventTable events;
  CallRecord call;
  bool errorRecoveryTried = false;
  bool chatLogOpen = false;
};

}  // namespace quorven::frontend
