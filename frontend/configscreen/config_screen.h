// The local configuration screen: the settings of the configuration file and five
// run-time switches, each changed by its key; Q writes the file and re-initialises the
// front end. A sysop calling in reaches it from the caller menu, so everything it shows
// goes through SendText and CursorTo.
#pragma once

#include <span>
#include <string>

#include "common/config.h"
#include "common/form.h"

namespace quorven::frontend {

class Node;
class ScreenScope;

// The settings the screen edits, by key (R edits the door name without a row of its own).
std::span<const common::FormField> ConfigScreenFields();
// Where and in which colours the fields stand.
common::FormLayout ConfigScreenLayout();
// Q writes entries 1 to 17: line 17 goes back as it was read.
inline constexpr int kConfigScreenSavedLines = 17;

class ConfigScreen {
 public:
  explicit ConfigScreen(Node& node) : node_(node) {}

  // Runs until Q, or until a calling sysop's carrier is lost or the sysop stays silent
  // for the caller time-out (then nothing is saved), and returns to its caller.
  void Show();

 private:
  void Draw(common::Form& form, const common::ConfigLines& lines);
  void DrawToggles();
  // The next command upper-cased; empty when the calling sysop has gone or stayed
  // silent for the caller time-out.
  std::string NextCommand();
  bool ForCaller() const;
  // Switch 1 to 5; false for any other key.
  bool FlipToggle(const std::string& key);
  void SaveAndReinitialise(ScreenScope& scope, const common::ConfigLines& lines);

  Node& node_;
  bool enteredOnline_ = false;
};

}  // namespace quorven::frontend
