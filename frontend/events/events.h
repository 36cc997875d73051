// The five daily events: their table in DATA\EVENT.DAT, the save of statistics and
// events together, the scheduler step and the editor.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorven::host {
class HostError;
}

namespace quorven::frontend {

class Node;

class Events {
 public:
  static constexpr int kCount = 5;

  explicit Events(Node& node);

  // Fills the table from the event data file (defaults when there is none). The event
  // editor reads the file back with thisNodesHasRun: nodes sharing the file each keep
  // their own has-run flags.
  void LoadEvents(bool thisNodesHasRun = false);
  void SaveEvents();
  // The event editor's save once event `edited` (1-5, 0 for none) was changed here:
  // what other nodes' editors saved meanwhile is kept for the other events.
  void SaveEdited(int edited);
  // The statistics file, then the event data file.
  void SaveStatsAndEvents();
  // The scheduler step of every idle pass: runs each active event not yet run today
  // whose time has been reached. Reads no file and parses no time: the due minutes
  // are worked out whenever the times change (Reschedule).
  void CheckEvents();
  // Works out the due minutes again after the table's times have changed.
  void Reschedule();
  void EventEditor();

  // The batch file of event n (1-5): BAT\EVENTn.BAT.
  static std::string BatchName(int n);

 private:
  void RunEvent(int n);
  bool DueNow(int index, int& nowMinute);
  // `skip`: an event (1-5) whose record is not read, 0 for none.
  void ReadRecords(std::string_view bytes, bool withHasRun, int skip = 0);
  void TakeOtherNodesEdits(int keep = 0);
  [[noreturn]] void SaveFailed(const host::HostError& e);

  Node& node_;
  std::array<int, kCount> dueMinute_{};
  // An event's pauses run the trap handlers, and one of them (the screen saver) polls:
  // an event due meanwhile waits for the running one to end.
  bool running_ = false;
  // The file's records as this node last read or wrote them ("" for no file); none
  // before it has done either.
  std::optional<std::string> known_;
};

}  // namespace quorven::frontend
