// One node of the front end: its operating state, the terminal routines bound to its
// devices, and its subsystems. The event handlers (trap keys, the serial receive
// event, the caller inactivity timer) run only at a boundary of the node's own flow:
// inside Pause, or at an explicit Boundary call between two steps of a loop.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/key_router.h"
#include "common/program_exit.h"
#include "common/terminal.h"
#include "frontend/devices.h"
#include "frontend/state.h"

namespace quorven::frontend {

class Startup;
class ErrorLog;
class ErrorHandler;
class ModemControl;
class WaitLoop;
class StatsFile;
class StatusScreen;
class LocalKeys;
class CallerSession;
class ExitAndShell;
class Events;
class Chat;
class ConfigScreen;
class SoundEffects;

// Thrown to start the program again from the top with fresh state.
struct ProgramRestart {};

class Node {
 public:
  Node(Devices& devices, std::string commandLine);
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Start-up, initialisation and the wait-for-call loop. Ends by throwing
  // common::ProgramExit or ProgramRestart.
  void Run();

  // The node's own pause: handlers run at its boundaries while it waits.
  void Pause(double seconds);
  // One sleep of a pause, without its boundary: until untilMs or the inactivity
  // timer's time, console input, line bytes for the receive event, or one of moreFds
  // becoming readable (-1 entries are ignored). May return early.
  void SleepOnce(std::int64_t untilMs, std::array<int, 2> moreFds = {-1, -1});
  // Runs the handlers that are due: held trap keys, the inactivity timer and the
  // serial receive event.
  void Boundary();

  // The caller inactivity timer: one periodic timer whose handler runs at a boundary.
  void ArmTimer(int seconds, std::function<void()> handler);
  void TimerOff();
  // Turns the timer on again with its handler and period, a full period from now;
  // nothing when it was never armed.
  void TimerOn() {
    if (!timer_.handler) return;
    timer_.on = true;
    timer_.deadlineMs = dev.clock.NowMs() + timer_.periodMs;
  }
  bool timerOn() const { return timer_.on; }

  // Traps are bound to handlers by number; a held trap whose handler is already
  // running is dropped.
  void BindTrap(int trap, std::function<void()> handler);
  void EnableTrap(int trap, bool on) { keys.Enable(trap, on); }
  void EnableTraps(int first, int last, bool on);

  // True, after saying so in the local notice box, when a program on the local terminal
  // could not be seen (a headless node with no sysop attached, or a terminal that has
  // gone): the key that would start one must not start a program that waits for keys.
  bool NoLocalTerminal();

  // The next local key as DOS reads it, or empty; upper-cased when asked.
  std::string ReadKey(bool upper);

  // The caller session's hold on the line (SessionReadsLine): while held, the serial
  // receive event does not run whatever arms it.
  void HoldLine(bool held) { lineHolds_ += held ? 1 : -1; }
  bool ReceiveEventArmed() const { return st.line.receiveArmed && lineHolds_ == 0; }

  // Convenience over the terminal: the configured port's signals.
  bool Carrier() { return term.CarrierPresent(st.settings.comPort); }

  Devices& dev;
  NodeState st;
  common::KeyRouter keys;
  common::Terminal term;
  common::ConfigLines config;

  Startup& startup() { return *startup_; }
  ErrorLog& errors() { return *errors_; }
  ErrorHandler& handler() { return *handler_; }
  ModemControl& modem() { return *modem_; }
  WaitLoop& loop() { return *loop_; }
  StatsFile& statsFile() { return *statsFile_; }
  StatusScreen& status() { return *status_; }
  LocalKeys& localKeys() { return *localKeys_; }
  CallerSession& session() { return *session_; }
  ExitAndShell& exitShell() { return *exitShell_; }
  Events& events() { return *events_; }
  Chat& chat() { return *chat_; }
  ConfigScreen& configScreen() { return *configScreen_; }
  SoundEffects& sound() { return *sound_; }

 private:
  struct Timer {
    bool on = false;
    bool running = false;
    std::int64_t deadlineMs = 0;
    std::int64_t periodMs = 0;
    std::function<void()> handler;
  };
  void NoteConsoleLoss();
  void RunTrap(int trap);
  void RunTimerIfDue();
  void RunReceiveEventIfDue();

  Timer timer_;
  int lineHolds_ = 0;
  std::function<void()> traps_[32];
  bool trapRunning_[32] = {};

  std::unique_ptr<Startup> startup_;
  std::unique_ptr<ErrorLog> errors_;
  std::unique_ptr<ErrorHandler> handler_;
  std::unique_ptr<ModemControl> modem_;
  std::unique_ptr<WaitLoop> loop_;
  std::unique_ptr<StatsFile> statsFile_;
  std::unique_ptr<StatusScreen> status_;
  std::unique_ptr<LocalKeys> localKeys_;
  std::unique_ptr<CallerSession> session_;
  std::unique_ptr<ExitAndShell> exitShell_;
  std::unique_ptr<Events> events_;
  std::unique_ptr<Chat> chat_;
  std::unique_ptr<ConfigScreen> configScreen_;
  std::unique_ptr<SoundEffects> sound_;
};

// Tells the sysop on standard error, in one line that names the node: "quorven: node
// N: text" (the journal of a node run as a service, or what a terminal console prints
// once its screen has been left). Never fails: with standard error gone it says nothing.
void Tell(Devices& devices, std::string_view nodeNumber, std::string_view text);
// The line for a stop screen's notice: the text, and for a numeric error its message.
std::string StopNoticeLine(const common::ProgramExit& end);

// Runs the front end with these devices until it ends, restarting it when asked;
// returns how it ended (the exit code, and whether it was the sysop's exit). After
// kRestartLimit short runs in a row it ends with kErrorEndCode instead of restarting,
// so a fault that persists leaves the back-off to a service manager.
// onNodeBuilt, when set, sees each fresh node before it runs and nullptr when it is
// gone (the simulation harness keeps it to inspect and set the node's state).
common::ProgramExit RunFrontEnd(Devices& devices, const std::string& commandLine,
                                const std::function<void(Node*)>& onNodeBuilt = {});

}  // namespace quorven::frontend
