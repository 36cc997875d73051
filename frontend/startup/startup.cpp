/*
 * Brings a node from its raw command line to the wait-for-call loop. Run settles the node number
 * and claims the running marker before it loads the configuration and applies the switches;
 * Initialise then prepares files, settings, counters and the serial line, and can be repeated on
 * its own. Results are passed on through the node's state rather than returned. A condition that
 * forbids starting is thrown as common::ProgramExit, after the marker is cleared, except when the
 * marker belongs to another live run.
 */
#include "frontend/startup/startup.h"

#include <filesystem>

#include "common/program_exit.h"
#include "common/text.h"
#include "frontend/caller/caller_session.h"
#include "frontend/events/events.h"
#include "frontend/line/local_keys.h"
#include "frontend/line/modem_control.h"
#include "frontend/line/stats_file.h"
#include "frontend/line/wait_loop.h"
#include "frontend/node.h"
#include "frontend/texts.h"

namespace quorven::frontend {

namespace {

struct UsageLine {
  int colour;
  const char* text;
};

// The usage screen shown for /?; the first line is the product title.
constexpr UsageLine kUsage[] = {
    {15, "Usage:"},
    {14, "      Quorven + Switches  "},
    {14, "      **NOTE**   If there are No Switches, then Node # will default to 1 and"},
    {14, "      Keyword Access is OFF and Both BBS's are ON"},
    {15, "Where:"},
    {14, "Node Must be entered FIRST if using Multiple nodes"},
    {14, "eg. Quorven 2"},
    {14, "OR  Quorven 2 /D   -puts node 2 in BBSDown mode"},
    {14, "**NOTE** Quorven will look for NodeX.CFG"},
    {14, "     Where X is the node # if greater than 1"},
    {15, "Switches:"},
    {7, "/1 Turns BBS #1 Off"},
    {7, "/2 Turns BBS #2 Off"},
    {7, "/A Runs InterQuorven in an ALREADY CONNECTED status"},
    {7, "/B Puts Quorven in BBSDown Mode"},
    {7, "/C Turns the chat pager off"},
    {7, "/D Sets InterQuorven in BBSDown Mode (See Quorven.doc)"},
    {7, "/K Turns ON Keyword Access, which is OFF by default"},
    {7, "/S Turns the sound off"},
    {7, "/CLEAR Clears the ALREADY RUNNING status."},
    {7, "/? Shows this screen"},
};

constexpr char kAlreadyRunning[] = "Quorven is already running!";

// Checked in this order; the first one missing is the one named in the exit notice.
constexpr const char* kSubdirectories[] = {"BAT", "DATA", "ANSI", "LOGS"};

// Finds a switch anywhere in the line, with or without blanks around it. The match is
// case-sensitive, so it relies on NormaliseCommandLine having upper-cased the line.
bool Has(std::string_view commandLine, std::string_view sw) {
  return commandLine.find(sw) != std::string_view::npos;
}

}  // namespace

std::string Startup::NormaliseCommandLine(std::string_view raw) {
  // Leading blanks must go because NodeNumberFor looks only at the first two characters.
  return common::LTrim(common::UpperCase(raw));
}

// Two characters limit the node to two digits: "12 /D" gives "12", and "2 /D" is cut to "2 " and
// then trimmed to "2". A line that starts with a switch gives "1".
std::string Startup::NodeNumberFor(std::string_view commandLine) {
  std::string node(commandLine.substr(0, 2));
  if (common::NumericValue(node) > 1) {
    // Only the digits name the file: a blank after a one-digit node is not part of it.
    while (!node.empty() && (node.back() < '0' || node.back() > '9')) node.pop_back();
    return node;
  }
  return "1";
}

// Node "2" reads NODE2.CFG, while node "1" uses the unnumbered file.
std::string Startup::ConfigFileFor(std::string_view nodeNumber) {
  if (common::NumericValue(nodeNumber) > 1) return "NODE" + std::string(nodeNumber) + ".CFG";
  return "QUORVEN.CFG";
}

void Startup::Run() {
  auto& st = node_.st;
  auto& term = node_.term;
  st.startup.commandLine = NormaliseCommandLine(st.startup.commandLine);
  const std::string& cmd = st.startup.commandLine;

  // Must come before ClaimRunningMarker, so that an old marker is gone by the time it is tested.
  if (Has(cmd, "/CLEAR")) ClearRunningMarker();
  // Does not return: the usage screen ends the program by throwing, before any marker is claimed.
  if (Has(cmd, "/?")) ShowUsageScreen();

  st.startup.nodeNumber = NodeNumberFor(cmd);
  ClaimRunningMarker();

  // The screen and cursor are saved before the lines below move and hide the cursor; later the
  // original position could no longer be read.
  st.startup.savedDosScreen = node_.dev.screen.Image();
  st.startup.savedCursorRow = node_.dev.screen.cursorRow();
  st.startup.savedCursorCol = node_.dev.screen.cursorCol();
  term.local().Locate(1, 1);
  term.local().ShowCursor(false);

  st.startup.configFileName = ConfigFileFor(st.startup.nodeNumber);
  // Both files are checked before the configuration is read, so a missing one ends with its own
  // notice.
  RequireFile(st.startup.configFileName);
  RequireFile(texts::kProgramFile);
  common::LoadConfig(term, st.startup.configFileName, node_.config);
  ApplySwitches();

  node_.localKeys().BindTraps();
  node_.EnableTraps(trap::kScrollLock, trap::kAltO, true);

  Initialise();
  // Initialise has opened the line by now, so a caller who was already connected is served before
  // the waiting loop starts.
  if (node_.Carrier()) {
    st.switches.callerOnline = true;
    node_.session().Run();
  }
  node_.loop().Run();
}

// Each switch only moves a setting away from its default; one that is absent leaves the current
// value alone.
void Startup::ApplySwitches() {
  auto& sw = node_.st.switches;
  const std::string& cmd = node_.st.startup.commandLine;
  if (Has(cmd, "/1")) sw.bbs1Enabled = false;
  if (Has(cmd, "/2")) sw.bbs2Enabled = false;
  if (Has(cmd, "/A")) sw.callerOnline = true;
  if (Has(cmd, "/B") || Has(cmd, "/D")) sw.bbsDownMode = 1;
  if (Has(cmd, "/C")) sw.chatPagerOn = false;
  if (Has(cmd, "/S")) sw.soundOn = false;
  if (Has(cmd, "/K")) sw.keywordAccessOn = 1;
  if (Has(cmd, "/CLEAR")) ClearRunningMarker();
  // With both boards off there is nothing to offer a caller, so the node goes into the same mode
  // as /B and /D.
  if (!sw.bbs1Enabled && !sw.bbs2Enabled) sw.bbsDownMode = 1;
}

void Startup::Initialise() {
  auto& st = node_.st;
  auto& term = node_.term;
  // Comes first because later steps look for files in these directories; it throws when one is
  // missing.
  SubdirectoryTest();
  term.local().Clear();
  node_.EnableTraps(trap::kF1, trap::kF8, true);
  term.local().SetColour(14, 0);
  // Read again on each initialisation, so edits to the file take effect without a restart.
  // ApplySettings must follow, as it copies from these lines.
  common::LoadConfig(term, st.startup.configFileName, node_.config);
  ApplySettings();
  st.idle.screenSaverTicks = 0;
  ChooseDisplayFiles();
  st.line.comSpec = node_.modem().BuildComSpec();
  // A kill during a save may have left its temporary file behind.
  node_.statsFile().RemoveLeftTemporaries();
  node_.statsFile().Load();
  node_.events().LoadEvents();
  // The port is opened only after the counters are read, so a port that cannot be
  // opened meets the day's real counts in the error handler. A caller already
  // connected at start is served before any modem command is sent, so it is opened
  // here without one.
  if (!node_.dev.line.IsOpen()) node_.dev.line.Open(st.line.comSpec);
  // Only ever sets the flag: without a carrier, a value set by /A stays.
  if (node_.Carrier()) st.switches.callerOnline = true;
  term.local().SetColour(7, 0);
  node_.loop().ReturnToIdle();
}

void Startup::ApplySettings() {
  auto& s = node_.st.settings;
  const auto& cfg = node_.config;
  using common::NumericValue;
  using common::ToInt16;
  s.sysopName = cfg[common::cfg::kSysopName];
  s.systemName = cfg[common::cfg::kSystemName];
  s.comPort = ToInt16(NumericValue(cfg[common::cfg::kComPort]));
  // During a call this field holds the connect speed, so each initialisation puts the configured
  // value back.
  s.maxBaud = cfg[common::cfg::kMaxBaud];
  s.comIrq = ToInt16(NumericValue(cfg[common::cfg::kComIrq]));
  // Minutes must fit the program's integers; the product is taken in 64 bits.
  const std::int64_t minutes = ToInt16(NumericValue(cfg[common::cfg::kSaverMinutes]));
  // Minutes become seconds with a floor of 1: 5 gives 300, while 0 or a negative number gives 1.
  s.screenSaverLimit = std::max<std::int64_t>(1, minutes * 60);
  s.userTimeout = ToInt16(NumericValue(cfg[common::cfg::kUserTimeout]));
  s.modemInit = cfg[common::cfg::kModemInit] + "\r\n";
  s.modemAnswer = cfg[common::cfg::kModemAnswer] + "\r\n";
  s.modemHangup = cfg[common::cfg::kModemHangup] + "\r\n";
  s.modemOffhook = cfg[common::cfg::kModemOffhook] + "\r\n";
  s.doorName = cfg[common::cfg::kDoorName];
  s.bbs1Name = cfg[common::cfg::kBbs1Name];
  s.bbs2Name = cfg[common::cfg::kBbs2Name];
  // The terminal holds its own copies of these two values, so they have to be set again whenever
  // the settings change.
  node_.term.comPort = s.comPort;
  node_.term.inputIdleSeconds = s.userTimeout;
}

// A marker found here has three outcomes: a live owner ends this program, a dead owner's marker is
// reported and taken over, and one this run already holds is simply written again.
void Startup::ClaimRunningMarker() {
  auto& marker = node_.dev.marker;
  // The first seven characters are compared with the marker text, so the area read must hold at
  // least that many.
  const auto area = marker.Read();
  // A step retried after an error claims again the marker this run already holds.
  if (std::string(area.begin(), area.begin() + 7) == texts::kRunningMarker && !markerSet_) {
    if (marker.OwnerAlive()) {
      node_.term.Say(30, 0, kAlreadyRunning, 1);
      node_.term.Present();
      // The marker is deliberately not cleared on this exit, since it belongs to the other run.
      throw common::ProgramExit{255, false, kAlreadyRunning};
    }
    // Left by a run that was killed or lost its power: it cannot be running.
    Tell(node_.dev, node_.st.startup.nodeNumber,
         "the running marker was left by a run that has ended; starting");
  }
  marker.Write(texts::kRunningMarker);
  marker.Claim();
  markerSet_ = true;
}

void Startup::ClearRunningMarker() {
  node_.dev.marker.Write(texts::kMarkerCleared);
  node_.dev.marker.Release();
  // Makes a later ClaimRunningMarker test the marker afresh instead of taking it for this run's
  // own.
  markerSet_ = false;
}

void Startup::RequireFile(std::string_view name) {
  // The program file is looked up by its actual path; any other name goes through the terminal's
  // file test.
  const bool exists = name == texts::kProgramFile ? std::filesystem::exists(node_.dev.programPath)
                                                  : node_.term.FileExists(name);
  if (exists) return;
  auto& term = node_.term;
  term.local().Clear();
  term.local().SetColour(26, 0);
  const std::string notice = std::string(name) + " is missing!";
  term.ShowLocalNotice(notice);
  term.local().Locate(24, 1);
  // This run is about to end, so the marker is given up first; otherwise the next start would
  // report a run that left it behind.
  ClearRunningMarker();
  term.Present();
  throw common::ProgramExit{0, false, notice};
}

void Startup::ShowUsageScreen() {
  auto& term = node_.term;
  term.local().Clear();
  term.local().Locate(15, 1);
  term.Say(9, 0, texts::kProductTitle, 1);
  for (const auto& line : kUsage) term.Say(line.colour, 0, line.text, 1);
  ClearRunningMarker();
  term.local().SetColour(7, 0);
  term.Present();
  throw common::ProgramExit{.code = 0, .screenIsAnswer = true};
}

void Startup::SubdirectoryTest() {
  auto& term = node_.term;
  for (const char* dir : kSubdirectories) {
    if (term.FileExists(dir)) continue;
    term.local().Clear();
    // Paints a blank box over rows 9 to 13, columns 21 to 62. The text starts at column 22, which
    // leaves a one-column margin.
    for (int row = 9; row <= 13; ++row) {
      term.local().Locate(row, 21);
      term.Say(14, 1, std::string(42, ' '), 1);
    }
    const std::string lines[] = {
        std::string("This version of ") + texts::kProductTitle + " ",
        "uses SUB directories to store files.",
        "One or more sub directories are missing.",
        "Make a backup of your .CFG file(s) ",
        "then run SETUP.EXE",
    };
    // The count must match both the entries in lines and the five rows of the box.
    for (int i = 0; i < 5; ++i) {
      term.local().Locate(9 + i, 22);
      term.Say(14, 1, lines[i], 1);
    }
    // Done before the key prompt, so a program stopped while waiting there leaves no marker.
    ClearRunningMarker();
    // A headless console has no key to give: the prompt ends at once; a stop ends it too.
    term.WaitKeyPrompt("Press any key..", node_.dev.stopAsked);
    term.local().SetColour(7, 0);
    // The screen text does not say which directory is missing; only this notice does. The loop
    // below joins the screen lines into one sentence run, dropping their trailing blanks so that
    // single spaces separate them.
    std::string notice = "The sub directory " + std::string(dir) + " is missing.";
    for (std::string line : lines) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      notice += " " + line;
    }
    throw common::ProgramExit{200, false, notice};
  }
}

// Two passes give the preference .ANS, then .ASC, then .PCB, because the second pass overwrites
// what the first chose. With MENU.PCB and MENU.ASC present, the .ASC file wins. A purpose with
// none of the three keeps the value it had.
void Startup::ChooseDisplayFiles() {
  auto& files = node_.st.displayFiles;
  // Pairs a base name with the state field it fills, so both passes can assign through the
  // pointer.
  struct Purpose {
    const char* base;
    std::string* variable;
  };
  const Purpose purposes[] = {{"MENU", &files.menu},       {"OFFLINE", &files.offline},
                              {"GOODBYE", &files.goodbye}, {"TIMEOUT", &files.timeout},
                              {"BBSDOWN", &files.bbsDown}, {"NOCHAT", &files.noChat}};
  auto exists = [this](const std::string& name) { return node_.term.FileExists(name); };
  for (const auto& p : purposes) {
    const std::string pcb = std::string("ANSI\\") + p.base + ".PCB";
    if (exists(pcb)) *p.variable = pcb;
  }
  for (const auto& p : purposes) {
    const std::string ans = std::string("ANSI\\") + p.base + ".ANS";
    const std::string asc = std::string("ANSI\\") + p.base + ".ASC";
    if (exists(ans)) {
      *p.variable = ans;
    } else if (exists(asc)) {
      *p.variable = asc;
    }
  }
}

}  // namespace quorven::frontend
