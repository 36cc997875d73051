#include "frontend/events/events.h"

#include <algorithm>
#include <string>

#include "common/program_exit.h"
#include "common/text.h"
#include "common/text_file.h"
#include "frontend/errors/error_handler.h"
#include "frontend/errors/error_log.h"
#include "frontend/line/stats_file.h"
#include "frontend/node.h"
#include "frontend/texts.h"
#include "host/error.h"
#include "host/files/whole_file.h"

namespace quorven::frontend {

namespace {
constexpr size_t kRecordSize = 10;
constexpr size_t kFileSize = 50;

int DigitValue(char c) {
  return c >= '0' && c <= '9' ? c - '0' : 0;
}
}  // namespace

void Events::LoadEvents() {
  auto& term = node_.term;
  auto& table = node_.st.events;
  if (!term.FileExists(texts::kEventFile)) {
    table = EventTable{};
    return;
  }
  try {
    const std::string bytes = common::ReadFileBytes(term.Resolve(texts::kEventFile));
    if (bytes.size() < kFileSize)
      throw host::HostError(host::code::kInputPastEnd, "event file too short");
    for (size_t n = 0; n < 5; ++n) {
      const std::string_view rec(bytes.data() + n * kRecordSize, kRecordSize);
      table.times[n] = common::LTrim(rec.substr(0, 8));
      table.active[n] = DigitValue(rec[8]);
      table.hasRun[n] = DigitValue(rec[9]);
    }
  } catch (const host::HostError& e) {
    term.local().Print("There has been an error, #" + common::PrintNumber(e.code()) + " ");
    term.local().NewLine();
    term.ReturnHome();
    node_.errors().RecordErrorOrReport(e.code(), texts::kDataErrorLog);
    throw common::ProgramExit{200};
  }
}

void Events::SaveEvents() {
  auto& term = node_.term;
  const auto& table = node_.st.events;
  std::string record;
  for (size_t n = 0; n < 5; ++n) {
    // A time text is kept to its 8 bytes so the fixed records stay in place.
    std::string time = table.times[n].substr(0, 8);
    time.resize(8, ' ');
    record += time + std::to_string(table.active[n] % 10) + std::to_string(table.hasRun[n] % 10);
  }
  try {
    const auto path = term.Resolve(texts::kEventFile);
    // The table replaces the first 50 bytes; whatever a longer file holds after them is
    // carried over, and the whole file is saved so that a kill leaves it old or new.
    std::string bytes = term.FileExists(texts::kEventFile) ? common::ReadFileBytes(path) : "";
    bytes.replace(0, std::min(bytes.size(), record.size()), record);
    host::SaveWholeFile(node_.dev.files, path, bytes);
  } catch (const host::HostError& e) {
    node_.errors().RecordErrorOrReport(e.code(), texts::kDataErrorLog);
    throw common::ProgramExit{200};
  }
}

void Events::SaveStatsAndEvents() {
  // One save is a step: a failed save is written again, whole, once.
  node_.handler().Guard([this] {
    node_.statsFile().Save();
    SaveEvents();
  });
}

// The daily scheduler and the event editor arrive with the events change; until then
// no event runs and the editor key does nothing.
void Events::CheckEvents() {}
void Events::EventEditor() {}

}  // namespace quorven::frontend
