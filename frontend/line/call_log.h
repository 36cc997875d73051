// The call log LOGS\CALLS.LOG: one line per call, also on standard error. It names
// the node, the caller's address (or the serial device), the connect speed, ANSI or
// not, the choices taken, the duration and how the call ended. Only the names of
// choices are kept, never what the caller typed, so no password can reach it.
#pragma once

#include <cstdint>
#include <string>

#include "host/clock.h"
#include "host/line.h"

namespace quorven::frontend {

class Node;

// How a call ended, as the log line says it.
namespace call_end {
inline constexpr char kBoard[] = "board launched";
inline constexpr char kDoor[] = "door launched";
inline constexpr char kCaller[] = "hung up by caller";
inline constexpr char kTimeout[] = "time-out";
inline constexpr char kHangUpChoice[] = "H";
inline constexpr char kSysop[] = "sysop";
inline constexpr char kBbsDown[] = "BBS-down";
inline constexpr char kBusy[] = "busy";
inline constexpr char kWrongAnswers[] = "third wrong answer";
inline constexpr char kRefused[] = "refused";
inline constexpr char kNodeEnded[] = "node ended";
inline constexpr char kNodeRestarted[] = "node restarted";
}  // namespace call_end

// The record of the call online, kept by the node from its CONNECT to its end.
struct CallRecord {
  bool open = false;
  std::int64_t startMs = 0;
  host::CivilTime start{};
  std::string address;
  std::string speed;
  bool ansi = false;
  std::string choices;
  std::string ending;
  std::uint64_t busySeen = 0;  // the line's busy count already logged
};

// Opens the record once the connect speed and the emulation are known.
void BeginCall(Node& node);
// Adds a choice ("board 1", "door", "keyword", "page", "chat") to the open record.
void NoteChoice(Node& node, const char* choice);
// Sets how the open call ends; the first cause named wins.
void NoteEnding(Node& node, const char* ending);
// Writes the open record's line when the caller is gone; does nothing otherwise.
void FinishCall(Node& node);
// Writes the open record's line as the node ends or restarts during the call, whatever
// the carrier says (the record goes with the node's state); `ending` unless an earlier
// cause was named.
void FinishCallAsNodeEnds(Node& node, const char* ending);
// Writes a line for each caller the line's device turned away busy since the last look.
void LogBusyCalls(Node& node);

// Writes a line for each caller the line's gate refused since the last look, with the
// reason, and says a problem with the gate's rules on the diagnostics.
void LogLineEvents(Node& node);
// The line of one refusal, without its line end.
std::string RefusalLogLine(const host::CivilTime& at, const std::string& node,
                           const host::LineEvent& event);

// The text of one line, without its line end.
std::string CallLogLine(const CallRecord& call, const std::string& node, std::int64_t nowMs);

}  // namespace quorven::frontend
