#include "frontend/swap/exit_and_shell.h"

#include "common/program_exit.h"
#include "frontend/events/events.h"
#include "frontend/node.h"
#include "frontend/startup/startup.h"

namespace quorven::frontend {

// Placeholder until the exit questions and the shell land: leaves at once.
void ExitAndShell::Exit() {
  node_.st.line.receiveArmed = false;
  node_.events().SaveStatsAndEvents();
  node_.startup().ClearRunningMarker();
  throw common::ProgramExit{255, true};
}
void ExitAndShell::DosShell() {}

}  // namespace quorven::frontend
