// The event editor's two screens: the table of the five events and the edit screen of
// one. Everything goes through the shared output routines, so a sysop calling in sees
// the same screens as the console.
#pragma once

#include <optional>
#include <string>

namespace quorven::frontend {

class Node;

class EventEditorScreens {
 public:
  explicit EventEditorScreens(Node& node) : node_(node) {}

  // Runs until the sysop leaves the table with Q (or the caller who opened the editor
  // is gone); the table is saved on the way out.
  void Run();

 private:
  // How an edit screen ended.
  enum class Outcome {
    kStay,        // a key handled; keep waiting
    kSave,        // Q: the table screen saves and redraws
    kDrop,        // E refused with a caller online: the changes are dropped
    kCallerGone,  // the caller who opened the editor has hung up
  };
  struct EditKey {
    const char* key;
    Outcome (EventEditorScreens::*action)(int n);
  };
  static const EditKey kEditKeys[];

  void DrawTable();
  // A number 1-5 from the table screen, 0 for Q, -1 when the caller has gone.
  int TableChoice();
  // The edit screen of event n; dropped or unfinished changes are undone.
  Outcome EditEvent(int n);
  Outcome EditKeys(int n);
  void DrawEditScreen(int n);
  Outcome EnterTime(int n);
  Outcome ToggleActive(int n);
  Outcome ToggleHasRun(int n);
  Outcome EditBatchFile(int n);
  Outcome Quit(int n);
  void RunSysopEditor(int n);
  // The next key: a local key upper-cased, else everything waiting from a caller as
  // it came. Nothing once the caller who opened the editor has gone.
  std::optional<std::string> WaitKey();
  // True once the caller who opened the editor has hung up.
  bool CallerGone() const;

  Node& node_;
  bool openedByCaller_ = false;
};

}  // namespace quorven::frontend
