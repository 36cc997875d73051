// How a batch file is handed to the host shell: its arguments as separate words, the
// environment that names the node, the speed and the line, and the terminal it gets.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/child.h"
#include "host/clock.h"

namespace quorven::frontend {

// One batch file to run with its two arguments.
struct BatchJob {
  std::string dosName;  // e.g. "BAT\BBS1.BAT"
  std::string node;     // the node number
  std::string speed;    // the connect speed, "0" for a logon at the console

  // The command as the sysop reads it: "BAT\BBS1.BAT 1 38400".
  std::string CommandText() const { return dosName + " " + node + " " + speed; }
};

// The leading decimal digits of a speed text ("2400/ARQ" gives "2400"); "0" when it
// has none. Whatever else a modem or caller put into the text never reaches a child.
std::string SpeedDigits(std::string_view speed);

// The environment that names the node to every child program: QUORVEN_NODE,
// QUORVEN_BAUD (speed digits), QUORVEN_LINE (the line's device path) and
// QUORVEN_CALLER_ADDRESS (the caller's network address and port as the line saw the
// connection, empty without a caller or on a serial line).
std::vector<std::pair<std::string, std::string>> NodeEnvironment(
    const std::string& node, const std::string& speed, const std::string& linePath,
    const std::string& callerAddress = "");

// The shell request for job: {"/bin/sh", script, node, speed} run in home, with
// QUORVEN_NODE, QUORVEN_BAUD and QUORVEN_LINE set. terminalPath is the caller's line
// terminal, or empty for the local terminal.
host::ChildRequest BuildBatchRequest(const BatchJob& job, const std::filesystem::path& script,
                                     const std::filesystem::path& home, const std::string& linePath,
                                     const std::string& terminalPath,
                                     const std::string& callerAddress = "");

// The line that opens a batch file's entries in the child log, so the sysop can tell
// which run wrote what follows: "12-22-2026 10:30:05 BAT\BBS1.BAT 1 38400" and CR LF.
std::string ChildLogHeader(const BatchJob& job, const host::CivilTime& now);

}  // namespace quorven::frontend
