// Building the shell request for a batch file.
#include "frontend/caller/batch_request.h"

#include <cstdio>

namespace quorven::frontend {

// Turns a batch job into the request for the host shell, along with its environment and its log
// line. SpeedDigits reduces a speed text to digits: "  2400/ARQ" gives "2400", while "/ARQ" gives
// "0". BuildBatchRequest passes job.speed on unchanged, both as an argument and through
// NodeEnvironment, so the caller must run it through SpeedDigits first.
std::string SpeedDigits(std::string_view speed) {
  size_t start = 0;
  while (start < speed.size() && speed[start] == ' ') ++start;
  size_t end = start;
  while (end < speed.size() && speed[end] >= '0' && speed[end] <= '9') ++end;
  if (end == start) return "0";
  return std::string(speed.substr(start, end - start));
}

std::vector<std::pair<std::string, std::string>> NodeEnvironment(const std::string& node,
                                                                 const std::string& speed,
                                                                 const std::string& linePath,
                                                                 const CallerFacts& caller) {
  return {{"QUORVEN_NODE", node},        {"QUORVEN_BAUD", speed},
          {"QUORVEN_LINE", linePath},    {"QUORVEN_CALLER_ADDRESS", caller.address},
          {"QUORVEN_ANSI", caller.ansi}, {"QUORVEN_CHARSET", caller.charset}};
}

host::ChildRequest BuildBatchRequest(const BatchJob& job, const std::filesystem::path& script,
                                     const std::filesystem::path& home, const std::string& linePath,
                                     const std::string& terminalPath, const CallerFacts& caller) {
  host::ChildRequest request;
  // Each argument is its own word, so a script path with spaces stays whole; the script sees the
  // node as $1 and the speed as $2.
  request.argv = {"/bin/sh", script.string(), job.node, job.speed};
  request.env = NodeEnvironment(job.node, job.speed, linePath, caller);
  request.terminalPath = terminalPath;
  request.workingDirectory = home.string();
  return request;
}

std::string ChildLogHeader(const BatchJob& job, const host::CivilTime& now) {
  char stamp[32];
  // With a four-digit year the stamp takes 20 characters, including the space that parts it from
  // the command, so it fits the buffer.
  std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d %02d:%02d:%02d ", now.month, now.day, now.year,
                now.hour, now.minute, now.second);
  return stamp + job.CommandText() + "\r\n";
}

}  // namespace quorven::frontend
