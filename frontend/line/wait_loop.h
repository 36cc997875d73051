// The wait-for-call loop: the activity bar, one step of modem, key, mouse, clock and
// event handling (PollOnce), the return to the idle state, the daily statistics and
// the screen saver.
#pragma once

#include <string>

#include "host/clock.h"

namespace quorven::frontend {

class Node;

class WaitLoop {
 public:
  explicit WaitLoop(Node& node) : node_(node) {}

  // Runs while DTR is raised; then the restart after loss of DTR.
  void Run();
  void PollOnce();
  void ReturnToIdle();
  void ScreenSaver();
  // Reads DATA\QUORVEN.DAT (creating it when absent).
  void LoadStats();
  // Rewrites DATA\QUORVEN.DAT from the counters.
  void SaveStats();

 private:
  void ActivityBar();
  void DayChange();
  Node& node_;
};

// Today's date as the statistics file keeps it (MM-DD-YYYY).
std::string TodayText(host::Clock& clock);

}  // namespace quorven::frontend
