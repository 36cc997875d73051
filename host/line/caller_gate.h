// The caller gate: decides on each new connection before it rings a node, by the
// rules of a file (re-read when the file changes, found out by a stat() on each
// connection: no timer, no thread) and the counts of recent connections and calls up.
// A node in a hunt group shares its counts with the group's other nodes through a
// mapped file under a lock, so that the limits hold for the group as a whole.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "host/line/gate_counts.h"
#include "host/line/gate_rules.h"

namespace quorven::host {

class CallerGate {
 public:
  // rulesFile "": the built-in rules. sharedCounts "": counts kept in this process;
  // else the file of counts the group shares (created mode 0600). Throws HostError 68
  // when the shared file cannot be opened or mapped.
  CallerGate(std::string rulesFile, const std::string& sharedCounts);
  ~CallerGate();
  CallerGate(const CallerGate&) = delete;
  CallerGate& operator=(const CallerGate&) = delete;

  // Counts a connection from peer ("address:port") and decides on it; a peer whose
  // address is not known passes. nowMs on one clock for every node that shares counts.
  GateVerdict Check(const std::string& peer, std::int64_t nowMs);
  // This node's call with peer is up; CallEnded when it is over.
  void CallStarted(const std::string& peer);
  void CallEnded();
  // What went wrong with the rules file since the last look (a line not understood,
  // the file unreadable), one text each.
  std::vector<std::string> TakeProblems();

 private:
  void MapShared(const std::string& path);
  void Reload();
  void Lock();
  void Unlock();

  std::string rulesFile_;
  struct stat seen_ {};
  bool seenFile_ = false;
  bool missingSaid_ = false;
  GateRules rules_;
  std::vector<std::string> problems_;
  GateCounts* counts_ = nullptr;
  int sharedFd_ = -1;
  ProcessAlive alive_;
};

}  // namespace quorven::host
