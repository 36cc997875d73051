/*
 * Two nested key loops let a sysop change the times and flags of the events in node_.st.events,
 * from the console or over the line. Run redraws the table from the file on each pass and hands
 * the chosen number to EditEvent, whose key loop calls the handler found in kEditKeys. Handlers
 * change the shared table directly, and the Outcome they return decides whether Run saves it, goes
 * back to the table or stops. EditEvent therefore keeps a copy from before the edit and puts the
 * event back when its changes are not to be kept.
 */
#include "frontend/events/event_editor.h"

#include "common/pc_colour.h"
#include "common/text.h"
#include "frontend/caller/caller_session.h"
#include "frontend/events/editor_child.h"
#include "frontend/events/event_time.h"
#include "frontend/events/events.h"
#include "frontend/line/wait_loop.h"
#include "frontend/node.h"
#include "frontend/screen_scope.h"
#include "frontend/swap/child_program.h"
#include "frontend/texts.h"

namespace quorven::frontend {

namespace {

using namespace common::colour;

constexpr std::uint8_t kSingleLine = 0xC4;
constexpr std::uint8_t kDoubleLine = 0xCD;
constexpr int kRuleLength = 60;
constexpr int kEditRuleLength = 20;
constexpr int kTimeFieldLength = 8;
constexpr double kKeySeconds = 0.05;
constexpr double kRefusalSeconds = 2.0;
constexpr int kQuit = 0;
constexpr int kGone = -1;

const char* YesNo(bool yes) {
  return yes ? "Y" : "N";
}

// 1 becomes 0 and 0 becomes 1; another value (a hand-edited file) stays.
void Flip(int& flag) {
  if (flag == 1) {
    flag = 0;
  } else if (flag == 0) {
    flag = 1;
  }
}

}  // namespace

// EditKeys goes on through the remaining rows after a handler returns kStay, so a letter may stand
// in only one row. A new key also needs its line in DrawEditScreen.
const EventEditorScreens::EditKey EventEditorScreens::kEditKeys[] = {
    {"A", &EventEditorScreens::EnterTime},    {"B", &EventEditorScreens::ToggleActive},
    {"C", &EventEditorScreens::ToggleHasRun}, {"E", &EventEditorScreens::EditBatchFile},
    {"Q", &EventEditorScreens::Quit},
};

void EventEditorScreens::Run() {
  auto& events = node_.events();
  ScreenScope scope(node_, LocalScreen::kEventEditor);
  openedByCaller_ = node_.Carrier();
  bool callerGone = false;
  while (!callerGone) {
    DrawTable();
    const int choice = TableChoice();
    if (choice == kQuit) break;
    const Outcome outcome = choice == kGone ? Outcome::kCallerGone : EditEvent(choice);
    callerGone = outcome == Outcome::kCallerGone;
    // This save must come before the next DrawTable, whose reload replaces times and switches with
    // those of the file. The number shields the event just edited: with choice 3, a file changed
    // by another node supplies events 1, 2, 4 and 5, while 3 stays as set here.
    if (outcome == Outcome::kSave) events.SaveEdited(choice);
  }
  scope.Leave();
  // A caller who hung up is seen off by the session, which goes back to idle.
  if (!callerGone) {
    if (node_.Carrier()) {
      node_.session().ShowCallerMenu();
    } else {
      node_.loop().ReturnToIdle();
    }
  }
  // No event has the number 0, so none is shielded here: if another node has changed the file, its
  // times and switches are taken for all five before writing.
  events.SaveEdited(0);
}

int EventEditorScreens::TableChoice() {
  while (true) {
    const auto key = WaitKey();
    if (!key) return kGone;
    if (*key == "Q") return kQuit;
    // The whole string must be one digit: "3" gives 3, while "12" arriving at once from a caller
    // is ignored, not read as 1.
    if (key->size() == 1 && (*key)[0] >= '1' && (*key)[0] <= '5') return (*key)[0] - '0';
  }
}

void EventEditorScreens::DrawTable() {
  auto& term = node_.term;
  const auto& table = node_.st.events;
  // With true, this node's has-run flags stay as they are in memory; times and switches come from
  // the file. A file that cannot be read ends the program from here.
  node_.events().LoadEvents(true);
  term.ClearScreen();
  term.CursorTo(5, 15);
  term.Say(kLightGreen, kBlack, std::string(texts::kProductTitle) + " ", 1);
  term.CursorTo(6, 15);
  term.Say(kWhite, kBlack, "Event Setup:", 1);
  term.CursorTo(7, 10);
  term.Say(kWhite, kBlack, common::Repeat(kSingleLine, kRuleLength), 1);
  term.CursorTo(8, 10);
  term.Say(kLightMagenta, kBlack, "Event:    File:           Time:        Active:    Has Run?:", 1);
  for (int n = 1; n <= Events::kCount; ++n) {
    const auto i = static_cast<size_t>(n - 1);
    const std::string number = std::to_string(n);
    term.Say(kWhite, kBlack, std::string(10, ' ') + number + ") -  ");
    term.Say(kCyan, kBlack, "EVENT" + number + ".BAT");
    term.Say(kYellow, kBlack, std::string(8, ' ') + table.times[i]);
    term.Say(kYellow, kBlack, std::string(10, ' ') + YesNo(table.active[i] != 0));
    term.Say(kYellow, kBlack, std::string(10, ' ') + YesNo(table.hasRun[i] == 1), 1);
  }
  term.CursorTo(14, 10);
  term.Say(kWhite, kBlack, common::Repeat(kSingleLine, kRuleLength), 1);
  term.CursorTo(15, 15);
  term.Say(kWhite, kBlack, "Enter the number (1-5) to edit or Q to quit.", 1);
}

EventEditorScreens::Outcome EventEditorScreens::EditEvent(int n) {
  node_.st.idle.keyPending.clear();
  const EventTable before = node_.st.events;
  DrawEditScreen(n);
  const Outcome outcome = EditKeys(n);
  // Changes dropped, or left unfinished by a caller who hung up (a dropped line is no
  // Escape at the time prompt, which would switch the event on): the event as it was.
  if (outcome == Outcome::kDrop || outcome == Outcome::kCallerGone) {
    // The reload in DrawTable would not undo a has-run flag, and after a hang-up Run saves without
    // any reload, so the old values must be back in memory first.
    auto& table = node_.st.events;
    const auto i = static_cast<size_t>(n - 1);
    table.times[i] = before.times[i];
    table.active[i] = before.active[i];
    table.hasRun[i] = before.hasRun[i];
    node_.events().Reschedule();
  }
  return outcome;
}

EventEditorScreens::Outcome EventEditorScreens::EditKeys(int n) {
  while (true) {
    const auto key = WaitKey();
    if (!key) return Outcome::kCallerGone;
    for (const auto& row : kEditKeys) {
      if (*key != row.key) continue;
      const Outcome outcome = (this->*row.action)(n);
      if (outcome != Outcome::kStay) return outcome;
    }
  }
}

void EventEditorScreens::DrawEditScreen(int n) {
  auto& term = node_.term;
  const auto& table = node_.st.events;
  const auto i = static_cast<size_t>(n - 1);
  auto option = [&term](const char* letter, const char* text) {
    term.Say(kLightMagenta, kBlack, letter);
    term.Say(kWhite, kBlack, text);
  };
  term.ClearScreen();
  term.CursorTo(5, 1);
  term.Say(kWhite, kBlack, "Event #" + std::to_string(n), 1);
  term.Say(kLightMagenta, kBlack, common::Repeat(kDoubleLine, kEditRuleLength), 1);
  option("A) ", "Event time: ");
  term.Say(kYellow, kBlack, table.times[i], 1);
  option("B) ", "Active: ");
  term.Say(kYellow, kBlack, YesNo(table.active[i] != 0), 1);
  option("C) ", "Has run?: ");
  term.Say(kYellow, kBlack, YesNo(table.hasRun[i] != 0), 1);
  option("E) ", "Edit batch file");
  term.Say(kWhite, kBlack, "", 1);
  option("Q) ", "Quit");
  term.Say(kWhite, kBlack, "", 1);
}

EventEditorScreens::Outcome EventEditorScreens::EnterTime(int n) {
  auto& table = node_.st.events;
  const auto i = static_cast<size_t>(n - 1);
  const std::string kept = table.times[i];
  std::string entry = kept;
  node_.term.InputField({.prompt = "Enter new time: (HH:MM AM/PM Format)",
                         .promptColours = {kWhite, kBlack},
                         .fieldColours = {kYellow, kBlue},
                         .maxLength = kTimeFieldLength},
                        entry);
  if (CallerGone()) return Outcome::kCallerGone;
  // Escape leaves the entry empty: the old time stays, and the event is made active
  // all the same.
  if (entry.empty()) entry = kept;
  // The scheduler compares the clock with minutes worked out beforehand, not with this text, so
  // Reschedule has to follow. For example, "7:30PM" is kept as "07:30 PM" and falls due at minute
  // 19 * 60 + 30 = 1170.
  table.times[i] = NormaliseEventTime(entry);
  table.active[i] = 1;
  node_.events().Reschedule();
  DrawEditScreen(n);
  return Outcome::kStay;
}

EventEditorScreens::Outcome EventEditorScreens::ToggleActive(int n) {
  auto& flag = node_.st.events.active[static_cast<size_t>(n - 1)];
  Flip(flag);
  node_.term.CursorTo(8, 12);
  node_.term.Say(kYellow, kBlack, YesNo(flag != 0), 1);
  return Outcome::kStay;
}

EventEditorScreens::Outcome EventEditorScreens::ToggleHasRun(int n) {
  // An active event whose time has already passed today becomes due again once this flag goes from
  // 1 to 0.
  Flip(node_.st.events.hasRun[static_cast<size_t>(n - 1)]);
  DrawEditScreen(n);
  return Outcome::kStay;
}

EventEditorScreens::Outcome EventEditorScreens::EditBatchFile(int n) {
  if (!node_.Carrier()) {
    RunSysopEditor(n);
    return Outcome::kStay;
  }
  node_.term.SendBoxedText(kYellow, kBlue, "Unable to edit batch file while connected!", kWhite,
                           kBlue);
  node_.Pause(kRefusalSeconds);
  // Refusing also leaves the edit screen, so time and flag changes made there since it was opened
  // are undone by EditEvent.
  return Outcome::kDrop;
}

EventEditorScreens::Outcome EventEditorScreens::Quit(int /*n*/) {
  return Outcome::kSave;
}

void EventEditorScreens::RunSysopEditor(int n) {
  auto& dev = node_.dev;
  if (node_.NoLocalTerminal()) return;
  auto request = EditorRequest(dev.editor, node_.term.Resolve(Events::BatchName(n)), dev.home);
  node_.term.Present();
  dev.console.Suspend();
  request.terminalPath = dev.console.ChildTerminal();
  struct Resume {
    host::Console& console;
    ~Resume() { console.Resume(); }
  };
  // Declared after Suspend so that the console is resumed on every way out from here, an exception
  // included. It needs its name: an unnamed temporary would resume the console before the editor
  // starts.
  const Resume resume{dev.console};
  RunChildProgram(node_, request, "the editor on " + Events::BatchName(n));
}

bool EventEditorScreens::CallerGone() const {
  // Without the first test, an editor opened at the console with no call on the line would count
  // as abandoned at once.
  return openedByCaller_ && !node_.Carrier();
}

std::optional<std::string> EventEditorScreens::WaitKey() {
  while (true) {
    std::string key = node_.ReadKey(true);
    if (key.empty() && node_.Carrier()) key = node_.term.ReadLineInput();
    // Input already waiting is handed out before the hang-up test, so a caller's last keys still
    // take effect after the line drops.
    if (!key.empty()) return key;
    if (CallerGone()) return std::nullopt;
    // The sysop at the console detached: nobody can press the next key here, so the
    // editor is left as with Q (the table saved) and the node goes back to its calls.
    if (!openedByCaller_ && node_.dev.console.Headless()) return "Q";
    node_.Pause(kKeySeconds);
  }
}

}  // namespace quorven::frontend
