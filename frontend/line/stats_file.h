// The daily statistics file DATA\QUORVEN.DAT: the date the counters belong to and the
// two call counters, one per line: the sums over all nodes of the installation. Saved
// whole, so a kill during a save leaves the day's counts of before or after it, never a
// torn file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/clock.h"

namespace quorven::frontend {

class Node;

class StatsFile {
 public:
  explicit StatsFile(Node& node) : node_(node) {}

  // Reads the counters (creating the file for today when absent).
  void Load();
  // The lock that the nodes of one installation hold while they read, merge and save
  // the statistics and event files or clear their left temporaries.
  std::filesystem::path LockPath() const;
  // Removes the temporary files a save cut short by a kill left behind, under the lock
  // (another node may be saving right now).
  void RemoveLeftTemporaries();
  // Adds the calls this node counted since its last load or save to the file, under
  // the lock that the nodes of one installation share, and takes the sums as its own.
  void Save();
  // The same with the lock already held by the caller.
  void SaveLocked();

 private:
  void Adopt(const std::vector<std::string>& lines);

  Node& node_;
};

// Today's date as the statistics file keeps it (MM-DD-YYYY).
std::string TodayText(host::Clock& clock);
// A counter on disk plus what this node counted since lastSaved, kept within range.
std::int64_t MergeCount(std::int64_t onDisk, std::int64_t inMemory, std::int64_t lastSaved);
// Adds one call to a daily counter; at the largest value it stays there.
void CountCall(std::int64_t& counter);
// The three statistics lines of a file's bytes: lines after the third are dropped,
// missing ones are empty.
std::vector<std::string> StatsLinesOf(const std::string& bytes);

}  // namespace quorven::frontend
