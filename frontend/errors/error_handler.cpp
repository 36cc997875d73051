#include "frontend/errors/error_handler.h"

#include <ostream>

#include "common/program_exit.h"
#include "common/text.h"
#include "frontend/errors/error_log.h"
#include "frontend/errors/failure_code.h"
#include "frontend/line/wait_loop.h"
#include "frontend/node.h"
#include "frontend/sound/sound_effects.h"
#include "frontend/startup/startup.h"
#include "frontend/texts.h"
#include "host/error.h"

namespace quorven::frontend {

namespace {
constexpr int kRetrySound = 1;
constexpr int kRestartSound = 5;
constexpr char kRunSetup[] = "ERROR! Please run SETUP.EXE";
}  // namespace

int ErrorHandler::Code(const std::exception& failure) {
  return FailureCode(failure);
}

void ErrorHandler::Report(std::string_view text) {
  Tell(node_.dev, node_.st.startup.nodeNumber, text);
}

template <class Action>
void ErrorHandler::Safely(std::string_view name, Action&& action) {
  try {
    action();
  } catch (const std::exception& failure) {
    Report(std::string("while handling an error, ") + std::string(name) +
           " failed: " + failure.what());
  }
}

void ErrorHandler::LogAndShow(int code) {
  node_.errors().RecordErrorOrReport(code, texts::kErrorLog);
  Safely("the screen", [&] {
    node_.term.Say(28, 0, std::string(texts::kSystemError) + " ERROR=" + common::PrintNumber(code),
                   1);
  });
}

void ErrorHandler::Handle(int code, std::string_view what) {
  auto& term = node_.term;
  Report("error " + std::to_string(code) + " (" + ErrorLog::MessageFor(code) +
         "): " + std::string(what));
  Safely("returning home", [&] { term.ReturnHome(); });
  node_.st.idle.localBusy = LocalBusy::kOff;
  // The run goes on after a retry, so it keeps its marker: cleared, a second copy of the
  // node could start on the same line. Every other outcome ends or restarts this run.
  const bool retrying =
      code != host::code::kOverflow && node_.st.stats.bbs1CallsToday > 1 && !recoveryTried_;
  if (!retrying) {
    Safely("clearing the running marker", [&] { node_.startup().ClearRunningMarker(); });
  }
  if (code == host::code::kOverflow) {
    Safely("the screen", [&] {
      term.ShowLocalNotice(kRunSetup);
      term.Present();
    });
    throw common::ProgramExit{200, false, kRunSetup, code};
  }
  // Too early in the day to be sure the node ever worked: ending stops a restart loop
  // right after start-up. Unlike a normal end it is logged and ends with its own code.
  if (node_.st.stats.bbs1CallsToday <= 1) {
    LogAndShow(code);
    Safely("the screen", [&] { term.Present(); });
    throw common::ProgramExit{
        kErrorEndCode, false,
        "ended by error " + std::to_string(code) + " before the day's second call, without a retry",
        code};
  }
  if (!recoveryTried_) {
    recoveryTried_ = true;
    Safely("the sound", [&] { node_.sound().PlaySoundEffect(kRetrySound); });
    Safely("returning to idle", [&] { node_.loop().ReturnToIdle(); });
    return;
  }
  Safely("the sound", [&] { node_.sound().PlaySoundEffect(kRestartSound); });
  LogAndShow(code);
  Safely("the pause", [&] { term.Wait(1.0); });
  throw ProgramRestart{};
}

}  // namespace quorven::frontend
