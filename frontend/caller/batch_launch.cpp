// Handing the caller to another program: the two bulletin boards (which end the
// session), the door (which comes back to the menu), and RunBatch, which runs a batch
// file through the host shell and re-initialises the front end afterwards.
#include "common/config.h"
#include "frontend/caller/caller_session.h"
#include "frontend/errors/error_handler.h"
#include "frontend/events/events.h"
#include "frontend/line/call_log.h"
#include "frontend/line/stats_file.h"
#include "frontend/line/wait_loop.h"
#include "frontend/node.h"
#include "frontend/sound/sound_effects.h"
#include "frontend/startup/startup.h"
#include "frontend/swap/child_program.h"
#include "frontend/swap/exit_and_shell.h"
#include "frontend/texts.h"

namespace quorven::frontend {

namespace {

constexpr int kBoardReturnedSound = 12;

struct Board {
  const char* batch;
  bool Switches::*enabled;
  std::int64_t Stats::*callsToday;
  std::string Settings::*name;
};

constexpr Board kBoards[] = {
    {texts::kBbs1Batch, &Switches::bbs1Enabled, &Stats::bbs1CallsToday, &Settings::bbs1Name},
    {texts::kBbs2Batch, &Switches::bbs2Enabled, &Stats::bbs2CallsToday, &Settings::bbs2Name},
};

}  // namespace

void CallerSession::RunBatch(const BatchJob& job) {
  auto& st = node_.st;
  auto& dev = node_.dev;
  st.session.batchCommand = job.CommandText();
  // One batch run is a step: a failure while the terminal is handed over is retried
  // once; a child that has started is never started again by the retry.
  bool started = false;
  node_.handler().Guard([&] {
    if (started) return;
    const bool caller = node_.Carrier();
    std::string terminal = caller ? dev.line.BeginChildSession() : std::string();
    if (!caller) {
      node_.term.Present();
      dev.console.Suspend();
      terminal = dev.console.ChildTerminal();
    }
    struct GiveBack {
      Devices& dev;
      bool caller;
      ~GiveBack() {
        if (caller) {
          dev.line.EndChildSession();
        } else {
          dev.console.Resume();
        }
      }
    } giveBack{dev, caller};
    CallerFacts facts;
    if (caller) {
      facts = {dev.line.CallerAddress(), node_.term.ansiCaller ? "1" : "0",
               dev.line.CallerCharset()};
    }
    auto request = BuildBatchRequest(job, node_.term.Resolve(job.dosName), dev.home,
                                     dev.line.DevicePath(), terminal, facts);
    // What the child writes to its standard error (the shell's word on a batch file that
    // is missing or fails, too) is for the sysop's log, not the caller's screen; the
    // front end goes on as after any batch file.
    if (caller) {
      request.errorLog = node_.term.Resolve(texts::kChildLog).string();
      request.errorLogHeader = ChildLogHeader(job, dev.clock.Now());
    }
    started = true;
    const int status = RunChildProgram(node_, request, job.CommandText());
    // A program that ended the call itself: the call's end is the hand-over. One that
    // never started handed nothing over.
    if (caller && status >= 0 && !node_.Carrier()) {
      NoteEnding(node_, job.dosName == texts::kDoorBatch ? call_end::kDoor : call_end::kBoard);
    }
  });
  st.switches.callerOnline = false;
  // A key pressed while the batch file ran is dropped.
  st.idle.keyPending = node_.ReadKey(false);
  node_.term.ReturnHome();
  node_.events().SaveStatsAndEvents();
  common::LoadConfig(node_.term, st.startup.configFileName, node_.config);
  st.session.batchCommand.clear();
  node_.startup().Initialise();
}

CallerSession::Next CallerSession::ChoiceBbs1() {
  return LaunchBbs(0);
}
CallerSession::Next CallerSession::ChoiceBbs2() {
  return LaunchBbs(1);
}

CallerSession::Next CallerSession::LaunchBbs(int bbs) {
  auto& st = node_.st;
  auto& term = node_.term;
  const Board& board = kBoards[bbs];
  if (!(st.switches.*board.enabled)) {
    ShowOfflineNotice();
    return Next::kStay;
  }
  st.session.chosenBbs = std::to_string(bbs + 1);
  NoteChoice(node_, bbs == 0 ? "board 1" : "board 2");
  node_.TimerOff();
  term.local().NewLine();
  term.local().NewLine();
  CountCall(st.stats.*board.callsToday);
  term.Say(14, 0, "", 1);
  term.Say(14, 0, "Loading...", 0);
  term.Say(11, 0, st.settings.*board.name, 0);
  RunBatch({board.batch, st.startup.nodeNumber, SpeedDigits(st.settings.maxBaud)});
  if (st.switches.soundOn) node_.sound().PlaySoundEffect(kBoardReturnedSound);
  if (st.switches.quitAfterCall) node_.exitShell().Exit();
  node_.loop().ReturnToIdle();
  return Next::kEnd;
}

CallerSession::Next CallerSession::ChoiceDoor() {
  auto& st = node_.st;
  auto& term = node_.term;
  term.Say(14, 0, "Loading...", 0);
  term.Say(11, 0, st.settings.doorName, 0);
  if (!Exists(texts::kDoorBatch)) return Next::kStay;
  NoteChoice(node_, "door");
  // The re-initialisation puts the configured speed back; the call keeps its own.
  const std::string connectSpeed = st.settings.maxBaud;
  // The time in the door is not menu time: the caller's time-out starts again after it.
  node_.TimerOff();
  RunBatch({texts::kDoorBatch, st.startup.nodeNumber, SpeedDigits(connectSpeed)});
  ShowCallerMenu();
  st.settings.maxBaud = connectSpeed;
  if (node_.Carrier()) ArmInactivityTimer();
  return Next::kStay;
}

}  // namespace quorven::frontend
