/*
 * Keeps one CallRecord in the node's state while a call is online and turns it into a single log
 * line. BeginCall opens the record, NoteChoice and NoteEnding add to it only while it is open, and
 * FinishCall or FinishCallAsNodeEnds closes it and writes the line. The open flag is cleared
 * before the writing, so a later finish for the same call writes nothing. Busy and refused callers
 * have no record: their lines are built straight from the line's running count and its events.
 */
#include "frontend/line/call_log.h"

#include <cstdio>
#include <ostream>

#include "frontend/caller/batch_request.h"
#include "frontend/node.h"
#include "frontend/texts.h"
#include "host/error.h"
#include "host/files/whole_file.h"

namespace quorven::frontend {

namespace {

// The remainders keep each field within its printed width, so the text is 19 characters and fits
// the buffer.
std::string DateTimeText(const host::CivilTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d:%02d", t.month % 100, t.day % 100,
                t.year % 10000, t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

// A negative span counts as zero. Hours are not wrapped at a day: 90061000 ms is 90061 s and gives
// 25:01:01.
std::string DurationText(std::int64_t ms) {
  const std::int64_t seconds = ms < 0 ? 0 : ms / 1000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return buf;
}

// Appends the line to the log and writes it on standard error. A log that cannot be
// written is said on standard error; the call itself is over either way.
void WriteLine(Node& node, const std::string& line) {
  auto& dev = node.dev;
  // Goes out before the append, so the call is still reported when the log file cannot be written.
  dev.diagnostics << "quorven: call: " << line << std::endl;
  try {
    host::AppendToLog(dev.files, node.term.Resolve(texts::kCallLog), line + texts::kCrLf);
  } catch (const host::HostError& e) {
    dev.diagnostics << "quorven: node " << node.st.startup.nodeNumber
                    << ": the call log cannot be written: " << e.what() << std::endl;
  }
}

}  // namespace

std::string CallLogLine(const CallRecord& call, const std::string& node, std::int64_t nowMs) {
  std::string line = DateTimeText(call.start) + " node " + node + " from " +
                     (call.address.empty() ? "-" : call.address);
  line += " CONNECT " + (call.speed.empty() ? std::string("-") : call.speed);
  line += call.ansi ? " ANSI" : " no-ANSI";
  line += " choices " + (call.choices.empty() ? std::string("none") : call.choices);
  line += " duration " + DurationText(nowMs - call.startMs);
  // A record closed with no cause named is put down to the caller, so code that ends a call itself
  // must call NoteEnding first.
  line += " ended " + (call.ending.empty() ? std::string(call_end::kCaller) : call.ending);
  return line;
}

void BeginCall(Node& node) {
  auto& call = node.st.call;
  auto& dev = node.dev;
  // The line's busy count runs on across calls. If the reset below cleared this mark, callers
  // already logged would be counted again.
  const std::uint64_t busySeen = call.busySeen;
  call = CallRecord{};
  call.busySeen = busySeen;
  call.open = true;
  call.startMs = dev.clock.NowMs();
  call.start = dev.clock.Now();
  call.address = dev.line.CallerAddress();
  if (call.address.empty()) call.address = dev.line.DevicePath();
  // AnswerCall has ConnectSpeed store the speed in maxBaud before it comes here; called earlier,
  // this would record the previous value.
  call.speed = SpeedDigits(node.st.settings.maxBaud);
  call.ansi = node.term.ansiCaller;
}

void NoteChoice(Node& node, const char* choice) {
  auto& call = node.st.call;
  if (!call.open) return;
  // Choices are joined in the order taken: "board 1" and then "page" give "board 1,page".
  if (!call.choices.empty()) call.choices += ",";
  call.choices += choice;
}

void NoteEnding(Node& node, const char* ending) {
  auto& call = node.st.call;
  if (call.open && call.ending.empty()) call.ending = ending;
}

void FinishCall(Node& node) {
  auto& call = node.st.call;
  // With the carrier still up the record stays open, so this can be called repeatedly until the
  // caller has gone.
  if (!call.open || node.Carrier()) return;
  call.open = false;
  WriteLine(node, CallLogLine(call, node.st.startup.nodeNumber, node.dev.clock.NowMs()));
}

void FinishCallAsNodeEnds(Node& node, const char* ending) {
  auto& call = node.st.call;
  if (!call.open) return;
  // Must come before the flag is cleared, because NoteEnding ignores a closed record.
  NoteEnding(node, ending);
  call.open = false;
  WriteLine(node, CallLogLine(call, node.st.startup.nodeNumber, node.dev.clock.NowMs()));
}

void LogBusyCalls(Node& node) {
  auto& call = node.st.call;
  const std::uint64_t busy = node.dev.line.BusyCallsTurnedAway();
  // A count below the mark becomes the new mark; the unsigned subtraction further down would
  // otherwise wrap to a huge number.
  if (busy <= call.busySeen) {
    call.busySeen = busy;
    return;
  }
  // One line covers the whole group: with 3 seen and 5 now, it reports 2 callers.
  const std::uint64_t fresh = busy - call.busySeen;
  call.busySeen = busy;
  const std::string line = DateTimeText(node.dev.clock.Now()) + " node " +
                           node.st.startup.nodeNumber + " from " + node.dev.line.DevicePath() +
                           " " + std::to_string(fresh) + " caller(s) ended " + call_end::kBusy;
  WriteLine(node, line);
}

std::string RefusalLogLine(const host::CivilTime& at, const std::string& node,
                           const host::LineEvent& event) {
  return DateTimeText(at) + " node " + node + " from " +
         (event.peer.empty() ? std::string("-") : event.peer) + " ended " + call_end::kRefused +
         " (" + event.text + ")";
}

void LogLineEvents(Node& node) {
  for (const host::LineEvent& event : node.dev.line.TakeLineEvents()) {
    // Refusals belong in the call log; other events go to the diagnostics alone.
    if (event.refusal) {
      WriteLine(node, RefusalLogLine(node.dev.clock.Now(), node.st.startup.nodeNumber, event));
    } else {
      node.dev.diagnostics << "quorven: node " << node.st.startup.nodeNumber << ": " << event.about
                           << ": " << event.text << std::endl;
    }
  }
}

}  // namespace quorven::frontend
