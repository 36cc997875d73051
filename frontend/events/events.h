// The five daily events: their table in DATA\EVENT.DAT, the save of statistics and
// events together, the scheduler step and the editor.
#pragma once

namespace quorven::frontend {

class Node;

class Events {
 public:
  explicit Events(Node& node) : node_(node) {}

  void LoadEvents();
  void SaveEvents();
  // The statistics file, then the event data file.
  void SaveStatsAndEvents();
  void CheckEvents();
  void EventEditor();

 private:
  Node& node_;
};

}  // namespace quorven::frontend
