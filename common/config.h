// The node's configuration file: one value per line, found by its line number, read
// with the program's value-reading rules; the system password stored as a verifier.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/terminal.h"
#include "host/files/file_system.h"

namespace quorven::common {

// Setting line numbers.
namespace cfg {
inline constexpr int kSysopName = 1;
inline constexpr int kSystemName = 2;
inline constexpr int kReserved = 3;
inline constexpr int kComPort = 4;
inline constexpr int kMaxBaud = 5;
inline constexpr int kComIrq = 6;
inline constexpr int kSaverMinutes = 7;
inline constexpr int kUserTimeout = 8;
inline constexpr int kSystemPassword = 9;
inline constexpr int kBbs1Name = 10;
inline constexpr int kBbs2Name = 11;
inline constexpr int kModemInit = 12;
inline constexpr int kModemAnswer = 13;
inline constexpr int kModemHangup = 14;
inline constexpr int kModemOffhook = 15;
inline constexpr int kDoorName = 16;
}  // namespace cfg

// Entries 1..capacity; entry 0 holds nothing. Entries never read are empty.
class ConfigLines {
 public:
  static constexpr int kFrontEndCapacity = 500;
  static constexpr int kSetupCapacity = 100;

  explicit ConfigLines(int capacity = kFrontEndCapacity)
      : lines_(static_cast<size_t>(capacity) + 1) {}
  std::string& operator[](int n) { return lines_.at(static_cast<size_t>(n)); }
  const std::string& operator[](int n) const { return lines_.at(static_cast<size_t>(n)); }
  int capacity() const { return static_cast<int>(lines_.size()) - 1; }

 private:
  std::vector<std::string> lines_;
};

// Splits file bytes into values by the reading rules. Returns false when the file
// holds more values than capacity.
bool ParseConfigValues(std::string_view bytes, int capacity, std::vector<std::string>& values);

// How a value is written so that it loads back on its own line as it is: as it stands
// when the reader gives it back so, else between double quotes (which keep commas,
// tabs and line ends). Only what no form can keep is lost: a Ctrl-Z, which ends the
// file, and the double quotes of a value that needs the quotes.
std::string StoredValue(std::string_view value);
// Whether StoredValue keeps all of value (leading blanks aside, which loading drops).
bool StoredWhole(std::string_view value);

// Reads the file into lines. A missing file shows "Config file is missing..", waits 2 s
// and ends the program with exit code 200; any error while reading (more values than
// the array holds included) prints "There has been an error,#" and the code and ends
// with exit code 200.
void LoadConfig(Terminal& terminal, std::string_view fileName, ConfigLines& lines);

// Saves entries 1..count as the whole file, line 9 in its stored form. Throws HostError
// on failure; the old file then stays as it was.
void SaveConfig(host::FileSystem& fs, const Terminal& terminal, std::string_view fileName,
                const ConfigLines& lines, int count);

// True when entry is the configured password (case counts); false for every entry
// when line 9 is empty. Verifiers and an older plain-text line are both accepted.
bool CheckPassword(const ConfigLines& lines, std::string_view entry);
// Stores the verifier of a new password in entry 9; an empty password empties it.
void SetPassword(ConfigLines& lines, std::string_view plain);

// The stored form: a yescrypt verifier from the system's libcrypt, marker "$y$".
bool IsPasswordVerifier(std::string_view stored);
std::string MakePasswordVerifier(std::string_view plain);
bool VerifyPassword(std::string_view stored, std::string_view entry);

}  // namespace quorven::common
