// The simulation harness: runs the front end in-process against fakes under a virtual
// clock, in a temporary home directory. The node runs on its own thread but only while
// the test waits for it, so a test reads like a call and stays deterministic:
//
//   Sim sim;
//   sim.Start();
//   ASSERT_TRUE(sim.RunUntilScreenShows("Modem Activity:"));
//   sim.modem.Ring();
//   ASSERT_TRUE(sim.RunUntil([&] { return sim.modem.connected(); }, 30));
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "frontend/devices.h"
#include "frontend/node.h"
#include "host/child.h"
#include "host/clock.h"
#include "host/fake_console.h"
#include "host/fake_line.h"
#include "host/files/fault_file_system.h"
#include "host/marker.h"
#include "host/screen.h"
#include "host/speaker.h"
#include "tests/sim/scripted_modem.h"

namespace quorven::sim {

struct SimOptions {
  host::CivilTime start{2026, 12, 22, 10, 30, 0};
  bool createSubdirectories = true;
  bool writeConfig = true;
};

class Sim {
 public:
  explicit Sim(SimOptions options = {});
  ~Sim();
  Sim(const Sim&) = delete;
  Sim& operator=(const Sim&) = delete;

  // The default configuration lines (1-16), before WriteConfig's changes.
  static std::map<int, std::string> DefaultConfig();
  // Writes QUORVEN.CFG (or another name) from the defaults with these lines changed.
  void WriteConfig(const std::map<int, std::string>& changes = {},
                   const std::string& name = "QUORVEN.CFG");
  // Writes a file under home; dosName uses backslashes, content is raw bytes.
  void WriteFile(const std::string& dosName, const std::string& content);
  std::string ReadFile(const std::string& dosName) const;
  bool Exists(const std::string& dosName) const;

  // Starts the front end with this command line; it runs only inside RunUntil/RunFor.
  void Start(const std::string& commandLine = "");
  // A node built on the same fakes but not started, for calling its routines directly
  // from the test thread; waits then jump straight to their deadline.
  frontend::Node& DirectNode(const std::string& commandLine = "");

  // Runs the node until pred holds or maxSeconds of virtual time have passed, or the
  // program ends. Returns pred's last value.
  bool RunUntil(const std::function<bool()>& pred, double maxSeconds);
  void RunFor(double seconds);
  bool RunUntilScreenShows(const std::string& utf8Text, double maxSeconds = 30);
  bool RunUntilCallerReceived(const std::string& bytes, double maxSeconds = 30);
  // Runs until the program ends; returns its exit code (nullopt if still running).
  std::optional<int> RunUntilExit(double maxSeconds = 600);
  std::optional<int> exitCode() const { return exitCode_; }
  bool ended() const { return ended_; }
  // The node that runs now (nullptr before the start, after the end and between a
  // restart's two nodes). Only touch it between RunUntil calls: the node is parked then.
  frontend::Node* node() const { return running_; }
  // How many nodes the program has built: 1 plus the number of restarts.
  int nodesBuilt() const { return nodesBuilt_; }

  // Keys on the local keyboard.
  void Press(host::KeyEvent key) { console.Press(key); }
  void Type(std::string_view text) { console.Type(text); }
  void PressF(int n) {
    console.Press(host::KeyEvent::Extended(static_cast<std::uint8_t>(0x3A + n)));
  }
  void PressAlt(char letter) { console.Press(host::KeyEvent::Alt(letter)); }

  // The local screen.
  std::string Row(int row) const { return screen.RowText(row); }
  std::string ScreenText() const { return screen.Text(); }
  // The UTF-8 text of len cells from row, col.
  std::string TextAt(int row, int col, int len) const;
  std::uint8_t AttrAt(int row, int col) const { return screen.At(row, col).attr; }
  bool ScreenShows(const std::string& utf8Text) const;

  std::filesystem::path home;
  host::VirtualClock clock;
  host::FakeConsole console;
  host::ScreenBuffer screen;
  host::FakeLine line;
  host::RecordingSpeaker speaker;
  host::RecordingChildRunner children;
  host::MemoryMarker marker;
  host::SystemFileSystem realFiles;
  // Every file the node writes goes through here; a test sets faults on it.
  host::FaultFileSystem files{realFiles};
  // The node's standard error.
  std::ostringstream diagnostics;
  // A service manager's request to stop.
  bool stopSignal = false;
  ScriptedModem modem;
  std::filesystem::path programPath;

 private:
  struct Stop {};
  void NodeMain(std::string commandLine);
  void OnNodeSleep(std::int64_t deadlineMs);
  void GiveTurnTo(bool node);
  void WaitForTurn(bool node);

  std::mutex mutex_;
  std::condition_variable turnChanged_;
  bool nodeTurn_ = false;
  bool stopRequested_ = false;
  bool started_ = false;
  bool ended_ = false;
  std::optional<int> exitCode_;
  std::string failure_;
  std::function<bool()> pred_;
  std::int64_t limitMs_ = 0;
  std::thread thread_;
  frontend::Node* running_ = nullptr;
  int nodesBuilt_ = 0;
  frontend::Devices devices_;
  std::unique_ptr<frontend::Node> directNode_;
};

}  // namespace quorven::sim
