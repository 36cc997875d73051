#include "setup/conversion.h"

#include <algorithm>
#include <array>

#include "common/program_exit.h"
#include "common/text_file.h"
#include "host/error.h"
#include "host/files/file_system.h"
#include "setup/backup_file.h"
#include "setup/logos.h"
#include "setup/screens.h"
#include "setup/texts.h"

namespace quorven::setup {

namespace {

namespace cfg = common::cfg;

constexpr char kEndOfFile = 26;
constexpr int kSubscriptOverrun = 9;  // "Subscript larger than Array!"
constexpr int kOldPassword = 7;
constexpr int kCurrentLines = 16;  // the lines this program writes

// Old line -> current line; old lines 10 and 11 are not carried over.
struct MovedLine {
  int oldLine;
  int line;
};
constexpr std::array<MovedLine, 14> kMovedLines = {{
    {1, cfg::kSysopName},
    {2, cfg::kSystemName},
    {3, cfg::kComPort},
    {4, cfg::kMaxBaud},
    {5, cfg::kUserTimeout},
    {6, cfg::kSaverMinutes},
    {8, cfg::kBbs1Name},
    {9, cfg::kBbs2Name},
    {12, cfg::kComIrq},
    {13, cfg::kModemInit},
    {14, cfg::kModemAnswer},
    {15, cfg::kModemHangup},
    {16, cfg::kModemOffhook},
    {17, cfg::kDoorName},
}};

const std::string& Line(const std::vector<std::string>& lines, int n) {
  static const std::string kEmpty;
  return n >= 1 && n <= static_cast<int>(lines.size()) ? lines[static_cast<size_t>(n - 1)] : kEmpty;
}

bool IsPortDigit(const std::string& s) {
  return s.size() == 1 && s[0] >= '1' && s[0] <= '4';
}

// Whether the backup is there and lines are what converting it gives: the file is this
// program's own conversion, whatever its values look like.
bool IsOwnConversion(const common::Terminal& term, std::string_view configName,
                     const std::vector<std::string>& lines) {
  const auto backup = term.Resolve(BackupName(configName));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(backup, ec)) return false;
  try {
    return IsConversionOf(lines, ReadOldLines(common::ReadFileBytes(backup)));
  } catch (const host::HostError&) {
    return false;  // an unreadable backup tells nothing; the other checks decide
  }
}

}  // namespace

void DetectPrevious(common::Terminal& term, std::string_view configName) {
  constexpr int kBlinkingLightRed = 28;
  constexpr int kLightGreen = 10;
  constexpr int kBrightWhite = 15;
  term.ClearScreen();
  term.Say(kBlinkingLightRed, 0, "", 1);
  term.Say(kBlinkingLightRed, 0, "", 1);
  DrawProductBanner(term);
  DrawSmallLogo(term);
  term.Say(kBrightWhite, 0, "", 1);
  term.Say(kBrightWhite, 0, "", 1);
  term.Say(kBrightWhite, 0, texts::kPreviousFound);
  term.Say(kBrightWhite, 0, configName, 1);
  for (const auto line : texts::kPreviousWarning) term.Say(kBrightWhite, 0, line, 1);
  // Two empty lines, not three: the question then stands on row 24, which a terminal of
  // 24 rows still shows.
  for (int i = 0; i < 2; ++i) term.Say(kBrightWhite, 0, "", 1);
  if (AskKey(term, texts::kContinue, kLightGreen, 0).answer == 0) {
    term.Present();
    throw common::ProgramExit{0};
  }
}

std::string BackupName(std::string_view configName) {
  return std::string(configName.substr(0, configName.find('.'))) + ".OLD";
}

std::vector<std::string> ReadOldLines(std::string_view bytes) {
  // Only the marks that end a DOS text file go; a Ctrl-Z before other bytes is part of
  // its line, and the save names that line (it cannot store the mark).
  while (!bytes.empty() && bytes.back() == kEndOfFile) bytes.remove_suffix(1);
  auto lines = common::SplitLines(bytes);
  if (static_cast<int>(lines.size()) > kOldLinesCapacity) {
    throw host::HostError(kSubscriptOverrun, "more than 200 lines in the old configuration");
  }
  return lines;
}

bool IsCurrentLayout(const std::vector<std::string>& lines) {
  if (common::IsPasswordVerifier(Line(lines, cfg::kSystemPassword))) return true;
  if (!Line(lines, cfg::kReserved).empty()) return false;
  if (IsPortDigit(Line(lines, cfg::kComPort)) || Line(lines, cfg::kModemInit).size() > 1) {
    return true;
  }
  // All sixteen lines with at most one character on line 4: a port as the questions take
  // it, where the older layout has the speed.
  return static_cast<int>(lines.size()) >= kCurrentLines && Line(lines, cfg::kComPort).size() <= 1;
}

bool IsConversionOf(const std::vector<std::string>& lines, const std::vector<std::string>& old) {
  if (static_cast<int>(lines.size()) < kCurrentLines) return false;
  common::ConfigLines converted(common::ConfigLines::kSetupCapacity);
  ConvertOldLines(old, converted);
  for (int n = 1; n <= kCurrentLines; ++n) {
    if (n == cfg::kSystemPassword) continue;
    if (Line(lines, n) != common::StoredValue(converted[n])) return false;
  }
  // The verifier's salt differs at each save: the old password must be the one it checks.
  const std::string& password = Line(old, kOldPassword);
  const std::string& verifier = Line(lines, cfg::kSystemPassword);
  return password.empty() ? verifier.empty() : common::VerifyPassword(verifier, password);
}

std::vector<int> ConvertOldLines(const std::vector<std::string>& old, common::ConfigLines& lines) {
  for (int n = 1; n <= 16; ++n) lines[n].clear();
  std::vector<int> altered;
  for (const auto& moved : kMovedLines) {
    const std::string& value = Line(old, moved.oldLine);
    lines[moved.line] = value;
    if (!common::StoredWhole(value)) altered.push_back(moved.line);
  }
  std::sort(altered.begin(), altered.end());
  common::SetPassword(lines, Line(old, kOldPassword));
  return altered;
}

ConversionResult ConvertOldConfig(common::Terminal& term, std::string_view configName) {
  const std::string bytes = common::ReadFileBytes(term.Resolve(configName));
  const auto old = ReadOldLines(bytes);
  term.CursorTo(16, 1);
  if (IsCurrentLayout(old) || IsOwnConversion(term, configName, old)) {
    term.Say(15, 0, std::string(configName) + std::string(texts::kAlreadyCurrent));
    term.Wait(2.0);
    return {};
  }
  term.Say(7, 0, texts::kConverting);
  term.Wait(0.3);
  WriteBackup(term.Resolve(BackupName(configName)), bytes);
  common::ConfigLines lines(common::ConfigLines::kSetupCapacity);
  ConversionResult result{true, ConvertOldLines(old, lines)};
  host::SystemFileSystem files;
  common::SaveConfig(files, term, configName, lines, 16);
  return result;
}

}  // namespace quorven::setup
