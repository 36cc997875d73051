// The error logger: a code's message, the two-line entries of LOGS\ERROR.LOG and
// LOGS\DATA.ERR, and the count of logged errors shown on the status screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/clock.h"

namespace quorven::frontend {

class Node;

class ErrorLog {
 public:
  explicit ErrorLog(Node& node) : node_(node) {}

  // Appends the entry for code to logName, shows the message in the notice box and
  // pauses 2 s.
  void RecordError(int code, std::string_view logName);
  // The number of lines of logName that begin with "ERROR".
  std::int64_t CountLoggedErrors(std::string_view logName);

  // RecordError for a caller that is itself handling a failure: when the entry cannot
  // be written or shown, that goes to standard error instead and the caller goes on.
  void RecordErrorOrReport(int code, std::string_view logName);

  static std::string MessageFor(int code);
  // "ERROR 53 occured on 03-07-1996 at 14:05:09"
  static std::string EntryHeader(int code, const host::CivilTime& when);

 private:
  Node& node_;
};

}  // namespace quorven::frontend
