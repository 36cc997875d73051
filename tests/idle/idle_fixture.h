// Shared set-up of the idle-screen tests: a known state on disk, a node brought to its
// idle screen, and the cells the activity bar animates.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "frontend/node.h"
#include "tests/sim/golden.h"
#include "tests/sim/sim.h"

namespace quorven::idle_test {

// The start of every simulation: 22 December 2026, 10:30:00.
inline constexpr char kToday[] = "12-22-2026";

// Counters 3 and 12 for today and two logged errors, so every field of the status
// panel shows something other than its default.
inline void WriteKnownState(sim::Sim& s) {
  s.WriteFile("DATA\\QUORVEN.DAT", std::string(kToday) + "\r\n3\r\n12\r\n");
  s.WriteFile("LOGS\\ERROR.LOG",
              "ERROR 53 occured on 12-21-2026 at 09:00:00\r\nFile not found.\r\n"
              "ERROR 57 occured on 12-21-2026 at 09:10:00\r\nDevice I/O Error!\r\n");
}

// Row 22 from column 35 to 75: the activity bar, which moves with every step.
inline const sim::Region kBar{22, 35, 22, 75};

// Starts the node and runs it to its idle screen with the clock drawn.
inline bool StartIdle(sim::Sim& s, const std::string& commandLine = "") {
  s.Start(commandLine);
  return s.RunUntil(
      [&] { return s.ScreenShows("Modem Activity:") && s.TextAt(12, 66, 8) == "10:30 AM"; }, 30);
}

inline int CommandCount(const sim::Sim& s, const std::string& command) {
  return static_cast<int>(std::count(s.modem.commands.begin(), s.modem.commands.end(), command));
}

inline bool ScreenBlank(const sim::Sim& s) {
  for (int r = 1; r <= host::ScreenBuffer::kRows; ++r) {
    if (!s.Row(r).empty()) return false;
  }
  return true;
}

// The node that runs now; the test fails when there is none.
inline frontend::Node& Running(sim::Sim& s) {
  frontend::Node* n = s.node();
  if (n == nullptr) throw std::runtime_error("no node is running");
  return *n;
}

}  // namespace quorven::idle_test
