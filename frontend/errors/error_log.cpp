/*
 * Turns an error number into a message, appends a two-line entry to a log and shows the message on
 * the local screen. ErrorHandler comes in through RecordErrorOrReport, which wraps RecordError and
 * falls back to the diagnostics stream when that throws. CountLoggedErrors reads the same format
 * back: it relies on the word EntryHeader puts first, so the two must change together.
 */
#include "frontend/errors/error_log.h"

#include <cstdio>
#include <map>
#include <ostream>

#include "common/text.h"
#include "common/text_file.h"
#include "frontend/node.h"
#include "frontend/texts.h"
#include "host/files/whole_file.h"

namespace quorven::frontend {

namespace {

// Built on the first call and kept until the program ends, so the reference handed out stays
// valid.
const std::map<int, const char*>& Messages() {
  static const std::map<int, const char*> table = {
      {1, "MODEM OR UNKNOWN ERROR!"},
      {2, "Syntax Error on READ"},
      {3, "RETURN Without GOSUB"},
      {5, "Illegal Function CALL"},
      {6, "OverFlow"},
      {7, "Out of Memory!"},
      {9, "Subscript larger than Array!"},
      {10, "Duplicate Definition, Array"},
      {11, "Division by Zero!"},
      {13, "TYPE MISMATCH!"},
      {15, "String too long!"},
      {19, "No RESUME!"},
      {20, "RESUME without ERROR!"},
      {24, "Device time-out, Please reset modem"},
      {25, "Device fault, A hardware error has occurred."},
      {27, "Out of paper!"},
      {52, "Device or File not found!"},
      {53, "File not found!"},
      {54, "Bad File Mode! PUT/GET"},
      {55, "File Already open!"},
      {57, "Device I/O error!"},
      {58, "File Already Exists!, NAME"},
      {61, "Insufficient Disk Space."},
      {62, "INPUT Past END!"},
      {63, "BAD record number, too large/small"},
      {64, "Unable to open port or file."},
      {67, "Too many files open!"},
      {68, "Device unavailable!"},
      {69, "Communications buffer overflow."},
      {70, "Permission denied, Write Protected"},
      {71, "Disk not ready!"},
      {72, "HDD or FDD MEDIA failure!"},
      {73, "Dos 3.0 or later required!!"},
      {74, "Rename across disks!"},
      {75, "Path/file access error"},
      {76, "Incorrect Path!"},
      {201, "Out of stack space"},
      {203, "Mismatched common variables"},
      {204, "Mismatched program options,CHAIN"},
      {205, "Mismatched program revisions, CHAIN"},
      {206, "Invalid program file, CHAIN/RUN"},
      {207, "Array is static, DIM/REDIM"},
      {208, "Invalid string handle"},
      {209, "Incompatible mouse driver"},
      {210, "Huge array not allowed"},
      {241, "Far heap corrupted!!"},
      {242, "String memory corrupt!!"},
      {256, "Dos 3.0 or later required!!"},
      {257, "Missing numeric coprocessor!"},
      {258, "Program to big to fit in memory!"},
      {259, "80286 CPU required"},
      {260, "80386 CPU required!"},
      {401, "Expression too complex"},
      {402, "Statement too complex"},
      {411, "\",\" required"},
      {412, "\";\" required"},
      {413, "\"(\" required"},
      {414, "\")\" required"},
      {415, "\"=\" required"},
      {416, "\"-\" required"},
      {417, "\"*\" required"},
      {517, "Expansion memory fault, EMS/XMS"},
  };
  return table;
}

// The remainder keeps the text within the buffer whatever n is: 7 gives "07", 59 stays "59".
std::string TwoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n % 100);
  return buf;
}

}  // namespace

// A code without a table row gets the general text: 68 gives "Device unavailable!", 200 gives
// "INTERNAL ERROR!".
std::string ErrorLog::MessageFor(int code) {
  const auto& table = Messages();
  const auto it = table.find(code);
  return it == table.end() ? "INTERNAL ERROR!" : it->second;
}

// The month comes before the day, and hour 9, minute 5, second 2 end the line as "09:05:02". The
// line end is left to RecordError.
std::string ErrorLog::EntryHeader(int code, const host::CivilTime& t) {
  char date[16];
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return "ERROR " + std::to_string(code) + " occured on " + date + " at " + TwoDigits(t.hour) +
         ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

// The entry is appended before the notice appears, so an exception from the append skips both the
// notice and the two-second wait.
void ErrorLog::RecordError(int code, std::string_view logName) {
  auto& term = node_.term;
  const std::string message = MessageFor(code);
  term.Wait(0.05);
  term.ReturnHome();
  // Header and message go out in one call, each closed by its own line end.
  host::AppendToLog(
      node_.dev.files, term.Resolve(logName),
      EntryHeader(code, node_.dev.clock.Now()) + texts::kCrLf + message + texts::kCrLf);
  term.ShowLocalNotice(message);
  term.local().Locate(24, 1);
  term.Wait(2.0);
}

// A log that does not exist counts as zero errors.
std::int64_t ErrorLog::CountLoggedErrors(std::string_view logName) {
  auto& term = node_.term;
  if (!term.FileExists(logName)) return 0;
  std::int64_t count = 0;
  for (const auto& line : common::ReadTextLines(term.Resolve(logName))) {
    // Only the start of a line is compared, so an entry counts once: its header matches, while a
    // message line such as "INTERNAL ERROR!" does not. A line shorter than five characters simply
    // compares unequal.
    if (line.compare(0, 5, "ERROR") == 0) ++count;
  }
  return count;
}

// LogAndShow calls this outside Safely, so a std::exception must not escape here: it would replace
// the exit or restart that Handle throws next.
void ErrorLog::RecordErrorOrReport(int code, std::string_view logName) {
  try {
    RecordError(code, logName);
  } catch (const std::exception& failure) {
    try {
      node_.dev.diagnostics << "quorven: error " << code << " (" << MessageFor(code)
                            << ") could not be logged in " << logName << ": " << failure.what()
                            << std::endl;
    } catch (...) {
      // Standard error itself is gone: there is nowhere left to tell.
    }
  }
}

}  // namespace quorven::frontend
