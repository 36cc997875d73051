#include "frontend/events/events.h"

#include <algorithm>
#include <string>

#include "common/program_exit.h"
#include "common/text.h"
#include "common/text_file.h"
#include "frontend/caller/batch_request.h"
#include "frontend/errors/error_handler.h"
#include "frontend/errors/error_log.h"
#include "frontend/events/event_editor.h"
#include "frontend/events/event_time.h"
#include "frontend/line/modem_control.h"
#include "frontend/line/stats_file.h"
#include "frontend/line/wait_loop.h"
#include "frontend/node.h"
#include "frontend/sound/sound_effects.h"
#include "frontend/swap/child_program.h"
#include "frontend/texts.h"
#include "host/error.h"
#include "host/files/file_lock.h"
#include "host/files/whole_file.h"

namespace quorven::frontend {

namespace {

constexpr size_t kRecordSize = kEventTimeBytes + 2;
constexpr size_t kFileSize = kRecordSize * Events::kCount;
constexpr int kEventSound = 12;
constexpr double kNoticeSeconds = 0.2;
constexpr double kSettleSeconds = 0.5;

// A flag byte: its digit, 0 for anything else (a missing byte included).
int DigitValue(std::string_view rec, size_t at) {
  if (at >= rec.size()) return 0;
  const char c = rec[at];
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

char DigitOf(int value) {
  return static_cast<char>('0' + std::clamp(value, 0, 9));
}

}  // namespace

Events::Events(Node& node) : node_(node) {
  Reschedule();
}

std::string Events::BatchName(int n) {
  return "BAT\\EVENT" + std::to_string(n) + ".BAT";
}

void Events::LoadEvents(bool thisNodesHasRun) {
  auto& term = node_.term;
  auto& table = node_.st.events;
  if (!term.FileExists(texts::kEventFile)) {
    const auto hasRun = table.hasRun;
    table = EventTable{};
    if (thisNodesHasRun) table.hasRun = hasRun;
    known_ = "";
    Reschedule();
    return;
  }
  try {
    // Only the records are read: a longer file costs nothing, and a shorter one reads
    // as far as it goes (a missing time is empty, a missing flag 0).
    const std::string bytes = common::ReadFileHead(term.Resolve(texts::kEventFile), kFileSize);
    ReadRecords(bytes, !thisNodesHasRun);
    known_ = bytes;
  } catch (const host::HostError& e) {
    const std::string notice = "There has been an error, #" + common::PrintNumber(e.code());
    term.local().Print(notice + " ");
    term.local().NewLine();
    term.ReturnHome();
    node_.errors().RecordErrorOrReport(e.code(), texts::kDataErrorLog);
    throw common::ProgramExit{200, false,
                              notice + " reading " + texts::kEventFile + ": " + e.what(), e.code()};
  }
  Reschedule();
}

void Events::SaveEvents() {
  auto& term = node_.term;
  const auto& table = node_.st.events;
  std::string bytes;
  for (size_t n = 0; n < kCount; ++n) {
    bytes += EventTimeField(table.times[n]);
    bytes += DigitOf(table.active[n]);
    bytes += DigitOf(table.hasRun[n]);
  }
  try {
    const auto path = term.Resolve(texts::kEventFile);
    // Whatever a longer file holds after the records stays as it was.
    if (term.FileExists(texts::kEventFile)) {
      const std::string old = common::ReadFileBytes(path);
      if (old.size() > kFileSize) bytes.append(old, kFileSize);
    }
    host::SaveWholeFile(node_.dev.files, path, bytes);
    known_ = bytes.substr(0, kFileSize);
  } catch (const host::HostError& e) {
    SaveFailed(e);
  }
}

void Events::SaveFailed(const host::HostError& e) {
  node_.errors().RecordErrorOrReport(e.code(), texts::kDataErrorLog);
  throw common::ProgramExit{
      200, false, std::string("could not save ") + texts::kEventFile + ": " + e.what(), e.code()};
}

// Under the lock of every read-merge-save of the shared files, so that two nodes'
// editors saving at once cannot undo each other either.
void Events::SaveEdited(int edited) {
  try {
    const host::FileLock lock(node_.statsFile().LockPath());
    TakeOtherNodesEdits(edited);
    SaveEvents();
  } catch (const host::HostError& e) {
    SaveFailed(e);
  }
}

void Events::SaveStatsAndEvents() {
  // One save is a step: a failed save is written again, whole, once.
  node_.handler().Guard([this] {
    const host::FileLock lock(node_.statsFile().LockPath());
    node_.statsFile().SaveLocked();
    TakeOtherNodesEdits();
    SaveEvents();
  });
}

// The records of the file into the table; a short file reads as far as it goes (a
// missing time is empty, a missing flag 0).
void Events::ReadRecords(std::string_view all, bool withHasRun, int skip) {
  auto& table = node_.st.events;
  for (size_t n = 0; n < kCount; ++n) {
    if (static_cast<int>(n) + 1 == skip) continue;
    const size_t start = std::min(all.size(), n * kRecordSize);
    const std::string_view rec = all.substr(start, kRecordSize);
    table.times[n] = common::LTrim(rec.substr(0, kEventTimeBytes));
    table.active[n] = DigitValue(rec, kEventTimeBytes);
    if (withHasRun) table.hasRun[n] = DigitValue(rec, kEventTimeBytes + 1);
  }
}

// Nodes started in one directory share the file. Times and switches that another node's
// event editor saved since this node last read or wrote the file are taken over before
// this node writes its table, so that its save does not undo the sysop's change; each
// node keeps its own has-run flags, and event `keep` (1-5) stays as this node's editor
// has just set it. A node alone never finds the file changed.
void Events::TakeOtherNodesEdits(int keep) {
  auto& term = node_.term;
  if (!known_ || !term.FileExists(texts::kEventFile)) return;
  std::string bytes;
  try {
    bytes = common::ReadFileHead(term.Resolve(texts::kEventFile), kFileSize);
  } catch (const host::HostError&) {
    return;  // the save that follows meets the file's trouble and reports it
  }
  if (bytes == *known_) return;
  ReadRecords(bytes, false, keep);
  Reschedule();
}

void Events::Reschedule() {
  for (size_t n = 0; n < kCount; ++n) dueMinute_[n] = EventDueMinute(node_.st.events.times[n]);
}

bool Events::DueNow(int index, int& nowMinute) {
  const auto& table = node_.st.events;
  const auto n = static_cast<size_t>(index);
  if (table.active[n] != 1 || table.hasRun[n] != 0 || dueMinute_[n] >= kMinutesPerDay) {
    return false;
  }
  if (nowMinute < 0) {
    const auto now = node_.dev.clock.Now();
    nowMinute = now.hour * 60 + now.minute;
  }
  return nowMinute >= dueMinute_[n];
}

void Events::CheckEvents() {
  if (running_) return;
  int nowMinute = -1;  // read from the clock only when an event is waiting for its time
  for (int i = 0; i < kCount; ++i) {
    if (!DueNow(i, nowMinute)) continue;
    // Polls run while no caller is online, but a call answered from a poll can end its
    // session with the caller still on the line (the third chat page) and come back
    // here: the event waits until the line is free.
    if (node_.st.switches.callerOnline || node_.Carrier()) return;
    running_ = true;
    struct Done {
      bool& running;
      ~Done() { running = false; }
    } done{running_};
    RunEvent(i + 1);
    nowMinute = -1;  // the event took its time
  }
}

void Events::RunEvent(int n) {
  auto& st = node_.st;
  auto& term = node_.term;
  auto& dev = node_.dev;
  const auto index = static_cast<size_t>(n - 1);
  st.events.hasRun[index] = 1;
  const std::string batch = BatchName(n);
  if (!term.FileExists(batch)) return;
  if (st.idle.localBusy == LocalBusy::kScreenSaver) node_.loop().ReturnToIdle();
  // Callers find the line busy; the modem's answer is not shown over the notice.
  node_.modem().SendCommand(st.settings.modemOffhook);
  st.line.receiveArmed = false;
  term.ShowLocalNotice("Running Event #" + std::to_string(n));
  node_.Pause(kNoticeSeconds);
  if (st.switches.soundOn) node_.sound().PlaySoundEffect(kEventSound);

  host::ChildRequest request;
  request.argv = {"/bin/sh", term.Resolve(batch).string()};
  request.env = NodeEnvironment(st.startup.nodeNumber, SpeedDigits(st.settings.maxBaud),
                                dev.line.DevicePath());
  request.workingDirectory = dev.home.string();
  term.Present();
  dev.console.Suspend();
  request.terminalPath = dev.console.ChildTerminal();
  struct Resume {
    host::Console& console;
    ~Resume() { console.Resume(); }
  };
  {
    const Resume resume{dev.console};
    // Whatever happens inside the batch file is its own affair: its exit code is not
    // looked at. One that could not be started is told to the sysop, and counts as run
    // for the day like a batch file that failed, so it is not tried again at every pass.
    RunChildProgram(node_, request, "event " + std::to_string(n) + " (" + batch + ")");
  }

  st.idle.localBusy = LocalBusy::kOff;
  node_.Pause(kSettleSeconds);
  st.events.hasRun[index] = 1;
  term.ReturnHome();
  SaveStatsAndEvents();
  st.idle.keyPending = node_.ReadKey(false);
  st.switches.offHookPending = false;
  node_.loop().ReturnToIdle();
}

void Events::EventEditor() {
  EventEditorScreens(node_).Run();
}

}  // namespace quorven::frontend
