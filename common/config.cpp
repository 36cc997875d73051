/*
 * Turns configuration text into numbered entries and back, and checks the system password. On
 * loading, ParseConfigValues calls ReadValue until the text is used up, and only a complete result
 * is moved into the ConfigLines. On saving, StoredValue quotes what ReadValue would otherwise
 * split or drop, so a change to the reading rules needs a matching change in NeedsQuotes. The
 * password entry is hashed on its way out if it is still plain, and VerifyPassword accepts either
 * form.
 */
#include "common/config.h"

#include <crypt.h>

#include <cstring>
#include <memory>

#include "common/program_exit.h"
#include "common/text.h"
#include "common/text_file.h"
#include "host/error.h"

namespace quorven::common {

namespace {

constexpr char kVerifierMarker[] = "$y$";
constexpr int kValueOverrun = 9;  // "Subscript larger than Array!"

bool IsBlank(char c) {
  return c == ' ';
}
// DOS text files may end in Ctrl-Z.
constexpr char kEndOfFile = 26;

// Reads one value at pos by the rules of the configuration reader.
std::string ReadValue(std::string_view s, size_t& pos) {
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
  std::string value;
  if (pos < s.size() && s[pos] == '"') {
    ++pos;
    while (pos < s.size() && s[pos] != '"' && s[pos] != kEndOfFile) value += s[pos++];
    if (pos < s.size() && s[pos] == '"') ++pos;
  } else {
    // Blanks within and after an unquoted value stay; tabs go. The text a b,"c,d" gives "a b" and
    // then "c,d".
    while (pos < s.size()) {
      const char c = s[pos];
      if (c == ',' || c == '\r' || c == '\n' || c == kEndOfFile) break;
      if (c != '\t') value += c;
      ++pos;
    }
  }
  // Past blanks and tabs, then over one comma or one line end (CR LF, CR or LF).
  while (pos < s.size() && (IsBlank(s[pos]) || s[pos] == '\t')) ++pos;
  // At most one separator is taken, so an empty line still counts as a value and later values keep
  // their numbers: "A\n\nB" gives "A", "" and "B".
  if (pos < s.size()) {
    if (s[pos] == '\r') {
      ++pos;
      if (pos < s.size() && s[pos] == '\n') ++pos;
    } else if (s[pos] == ',' || s[pos] == '\n') {
      ++pos;
    }
  }
  return value;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  // The shorter text is padded with zeros below, so the length difference is noted here; otherwise
  // "a" and "a" plus a NUL would compare equal. The loop does not stop at the first difference.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff = static_cast<unsigned char>(diff | (x ^ y));
  }
  return diff == 0;
}

[[noreturn]] void ReportLoadError(Terminal& terminal, std::string_view fileName, int code) {
  auto& local = terminal.local();
  const std::string notice = "There has been an error,#" + std::to_string(code);
  local.Print(notice);
  local.NewLine();
  terminal.Present();
  throw ProgramExit{200, false, notice + " in " + std::string(fileName), code};
}

}  // namespace

namespace {

// The reader ends an unquoted value at a comma or a line end, drops its tabs and takes
// a leading double quote as the start of a quoted one.
bool NeedsQuotes(std::string_view value) {
  // For a value of blanks only, find_first_not_of gives npos; min turns that into an empty view
  // instead of an out-of-range substr.
  const std::string_view v = value.substr(std::min(value.find_first_not_of(' '), value.size()));
  return v.find_first_of(",\r\n\t") != std::string_view::npos || v.starts_with('"');
}

}  // namespace

std::string StoredValue(std::string_view value) {
  std::string v = LTrim(value);
  // Done before NeedsQuotes, since removing a Ctrl-Z can bring a double quote to the front.
  std::erase(v, kEndOfFile);
  if (!NeedsQuotes(v)) return v;
  std::erase(v, '"');
  return '"' + v + '"';
}

bool StoredWhole(std::string_view value) {
  return value.find(kEndOfFile) == std::string_view::npos &&
         (!NeedsQuotes(value) || value.find('"') == std::string_view::npos);
}

bool ParseConfigValues(std::string_view bytes, int capacity, std::vector<std::string>& values) {
  values.clear();
  // The cut also guarantees progress: ReadValue stops at a Ctrl-Z without passing it, so the loop
  // below would add empty values until capacity.
  const size_t end = std::min(bytes.find(kEndOfFile), bytes.size());
  const std::string_view s = bytes.substr(0, end);
  size_t pos = 0;
  while (pos < s.size()) {
    if (static_cast<int>(values.size()) >= capacity) return false;
    values.push_back(LTrim(ReadValue(s, pos)));
  }
  return true;
}

void LoadConfig(Terminal& terminal, std::string_view fileName, ConfigLines& lines) {
  if (!terminal.FileExists(fileName)) {
    terminal.ShowLocalNotice("Config file is missing..");
    terminal.Wait(2.0);
    throw ProgramExit{200, false, "Config file is missing.. (" + std::string(fileName) + ")"};
  }
  std::string bytes;
  try {
    bytes = ReadFileBytes(terminal.Resolve(fileName));
  } catch (const host::HostError& e) {
    ReportLoadError(terminal, fileName, e.code());
  }
  std::vector<std::string> values;
  if (!ParseConfigValues(bytes, lines.capacity(), values))
    ReportLoadError(terminal, fileName, kValueOverrun);
  // The first value goes to entry 1. Entries beyond the last value read keep what they held
  // before.
  for (size_t i = 0; i < values.size(); ++i) lines[static_cast<int>(i) + 1] = std::move(values[i]);
}

void SaveConfig(host::FileSystem& fs, const Terminal& terminal, std::string_view fileName,
                const ConfigLines& lines, int count) {
  std::vector<std::string> out;
  for (int n = 1; n <= count && n <= lines.capacity(); ++n) {
    // Works on a copy: a plain password is replaced by its verifier in the file only, not in
    // lines.
    std::string value = lines[n];
    if (n == cfg::kSystemPassword && !value.empty() && !IsPasswordVerifier(value)) {
      value = MakePasswordVerifier(value);
    }
    out.push_back(StoredValue(value));
  }
  SaveTextFile(fs, terminal.Resolve(fileName), out);
}

bool IsPasswordVerifier(std::string_view stored) {
  return stored.substr(0, std::strlen(kVerifierMarker)) == kVerifierMarker;
}

std::string MakePasswordVerifier(std::string_view plain) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // Count 0 asks for the default cost and the null pointer for random bytes from the system. Two
  // calls with the same password therefore give different verifiers, which can't be compared with
  // each other.
  if (crypt_gensalt_rn(kVerifierMarker, 0, nullptr, 0, salt, sizeof salt) == nullptr) {
    throw host::HostError(host::code::kDeviceIo, "crypt_gensalt_rn failed");
  }
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const std::string password(plain);
  const char* hash = crypt_rn(password.c_str(), salt, data.get(), sizeof(crypt_data));
  if (hash == nullptr || hash[0] == '*') {
    throw host::HostError(host::code::kDeviceIo, "crypt_rn failed");
  }
  // hash points into data, so it is copied before data is wiped.
  std::string result(hash);
  explicit_bzero(data.get(), sizeof(crypt_data));
  return result;
}

bool VerifyPassword(std::string_view stored, std::string_view entry) {
  if (stored.empty()) return false;
  if (!IsPasswordVerifier(stored)) return ConstantTimeEquals(stored, entry);
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const std::string setting(stored);
  const std::string password(entry);
  // The stored verifier serves as the setting: it carries the method, cost and salt, so the right
  // password produces the same string again.
  const char* hash = crypt_rn(password.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  const bool ok = hash != nullptr && hash[0] != '*' && ConstantTimeEquals(hash, stored);
  explicit_bzero(data.get(), sizeof(crypt_data));
  return ok;
}

bool CheckPassword(const ConfigLines& lines, std::string_view entry) {
  return VerifyPassword(lines[cfg::kSystemPassword], entry);
}

void SetPassword(ConfigLines& lines, std::string_view plain) {
  // Hashing an empty password would give a verifier that an empty entry matches; an empty line
  // makes VerifyPassword refuse every entry.
  lines[cfg::kSystemPassword] = plain.empty() ? std::string() : MakePasswordVerifier(plain);
}

}  // namespace quorven::common
