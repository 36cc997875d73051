// The front end's entry: the command line and its switches, the running marker, the
// choice of configuration file, the initialisation that runs again after every child
// program, the sub-directory test and the choice of display files.
#pragma once

#include <string>
#include <string_view>

namespace quorven::frontend {

class Node;

class Startup {
 public:
  explicit Startup(Node& node) : node_(node) {}

  // The whole start-up sequence, ending in the wait-for-call loop.
  void Run();
  // The initialisation: sub-directories, configuration, display files, open text,
  // statistics and events, then ReturnToIdle.
  void Initialise();
  // Takes the in-memory settings from the configuration lines.
  void ApplySettings();

  // Ends with "Quorven is already running!" (exit code 255) while a live run owns the
  // running marker; one left by a run that has ended is said once on standard error and
  // taken over.
  void ClaimRunningMarker();
  void ClearRunningMarker();
  // True from ClaimRunningMarker until the marker is cleared.
  bool markerSet() const { return markerSet_; }
  // Returns only when the file exists; otherwise shows "<name> is missing!" and ends
  // the program with exit code 0.
  void RequireFile(std::string_view name);
  void ShowUsageScreen();
  // Stops the program (exit code 200) with its screen when BAT, DATA, ANSI or LOGS is missing.
  void SubdirectoryTest();
  void ChooseDisplayFiles();

  // The command line upper-cased with its leading blanks removed.
  static std::string NormaliseCommandLine(std::string_view raw);
  // The node number of a normalised command line ("1" unless its first two
  // characters read as a number above 1).
  static std::string NodeNumberFor(std::string_view commandLine);
  static std::string ConfigFileFor(std::string_view nodeNumber);

 private:
  void ApplySwitches();
  Node& node_;
  bool markerSet_ = false;
};

}  // namespace quorven::frontend
