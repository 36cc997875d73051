// The wait-for-call loop: the activity bar, one step of modem, key, mouse, clock and
// event handling (PollOnce), the return to the idle state and the screen saver.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/clock.h"

namespace quorven::frontend {

class Node;

class WaitLoop {
 public:
  explicit WaitLoop(Node& node) : node_(node) {}

  // Runs while DTR is raised; then restarts the program (DTR still lost) or ends it
  // (DTR back at the second look). Never returns.
  [[noreturn]] void Run();
  // One step of the wait loop; a failure in it is handled as the failure of this step.
  void PollOnce();
  void ReturnToIdle();
  void ScreenSaver();

  // Passes of the loop after which the modem is initialised again.
  static constexpr int kReinitPasses = 360;
  // What a pass adds to the screen-saver count: its estimated length in seconds.
  static constexpr int kTicksPerPass = 3;

 private:
  void Pass();
  void PollStep();
  void ActivityBar();
  // The pass of a loop that nobody sees: the bar stands as a pass leaves it and the
  // bar's steps are slept through in one piece, broken only for a step that cannot wait.
  void RestingPass();
  // Sleeps between two steps of a resting loop until untilMs at the latest.
  void Rest(std::int64_t untilMs);
  void FillBar();
  void BarBlock(int col, int fg);
  void AnswerRing();
  void DayChange();
  // One screen-saver blanking; true when the sysop may leave it.
  bool BlankUntilWoken();
  bool SaverWokenByMouse();
  bool PasswordAccepted();
  // While the locked screen saver is up no trap key may act behind its password: the
  // traps are held off, so their keys arrive as plain keys, end the blanking and meet
  // the password prompt. Releasing restores what was enabled before.
  void HoldTraps();
  void ReleaseTraps();

  Node& node_;
  std::optional<std::array<bool, 32>> heldTraps_;
};

}  // namespace quorven::frontend
