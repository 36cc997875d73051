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

// What the node knows itself of the caller on the line (never what a caller
// negotiates); every field empty without a caller.
struct CallerFacts {
  std::string address;  // network address and port as the line saw the connection
  std::string ansi;     // "1" or "0", from the front end's emulation detection
  std::string charset;  // "cp437" or "utf8", as the line's device found the terminal
};

// The environment that names the node to every child program: QUORVEN_NODE,
// QUORVEN_BAUD (speed digits), QUORVEN_LINE (the line's device path), and the caller's
// facts QUORVEN_CALLER_ADDRESS (empty on a serial line too), QUORVEN_ANSI and
// QUORVEN_CHARSET, so that a board program can draw for the terminal it has.
std::vector<std::pair<std::string, std::string>> NodeEnvironment(const std::string& node,
                                                                 const std::string& speed,
                                                                 const std::string& linePath,
                                                                 const CallerFacts& caller = {});

// The shell request for job: {"/bin/sh", script, node, speed} run in home, with the
// node environment set. terminalPath is the caller's line terminal, or empty for the
// local terminal.
host::ChildRequest BuildBatchRequest(const BatchJob& job, const std::filesystem::path& script,
                                     const std::filesystem::path& home, const std::string& linePath,
                                     const std::string& terminalPath,
                                     const CallerFacts& caller = {});

// The line that opens a batch file's entries in the child log, so the sysop can tell
// which run wrote what follows: "12-22-2026 10:30:05 BAT\BBS1.BAT 1 38400" and CR LF.
std::string ChildLogHeader(const BatchJob& job, const host::CivilTime& now);

}  // namespace quorven::frontend
