/*
 * Maps a DOS name to a host path by splitting it, refusing forms that leave home, then matching
 * one component at a time against the directory found so far. The existence test goes through the
 * same mapping and turns a refusal into "not found".
 */
#include "host/dos_path.h"

#include <strings.h>

#include <string>
#include <system_error>
#include <vector>

#include "host/error.h"

namespace quorven::host {

namespace {

// Empty components are dropped, so doubled, leading and trailing separators vanish here; Escapes
// therefore looks for a leading separator in the raw name.
std::vector<std::string> SplitComponents(std::string_view name) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : name) {
    if (c == '\\' || c == '/') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

bool Escapes(std::string_view name, const std::vector<std::string>& parts) {
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  for (const auto& p : parts) {
    if (p == ".." || p == ".") return true;
    if (p.find('\0') != std::string::npos) return true;
  }
  return false;
}

// The entry of dir whose name equals part, the exact spelling first, then ignoring case.
std::string MatchEntry(const std::filesystem::path& dir, const std::string& part) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is missing still counts as the
  // exact spelling.
  if (std::filesystem::exists(std::filesystem::symlink_status(dir / part, ec))) return part;
  // A directory that cannot be listed (no descriptor left) has no other spelling; the
  // iterator is only used once it is known to be valid.
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return part;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string n = it->path().filename().string();
    // If several entries differ only in case, the first one the directory lists wins, and that
    // order is unspecified.
    if (strcasecmp(n.c_str(), part.c_str()) == 0) return n;
  }
  return part;
}

}  // namespace

std::filesystem::path ResolveDosPath(const std::filesystem::path& home, std::string_view dosName) {
  const auto parts = SplitComponents(dosName);
  if (Escapes(dosName, parts)) {
    throw HostError(code::kPathFileAccess,
                    "name leaves the home directory: " + std::string(dosName));
  }
  std::filesystem::path path = home;
  for (const auto& part : parts) path /= MatchEntry(path, part);
  return path;
}

bool DosFileExists(const std::filesystem::path& home, std::string_view dosName) {
  // An empty name would resolve to home itself and be reported as an existing directory.
  if (SplitComponents(dosName).empty()) return false;
  std::filesystem::path path;
  try {
    path = ResolveDosPath(home, dosName);
  } catch (const HostError&) {
    return false;
  }
  if (!path.filename().empty() && path.filename().string()[0] == '.') return false;
  std::error_code ec;
  // Links are followed here, so one without a target is not found, nor is a device or socket.
  const auto st = std::filesystem::status(path, ec);
  return !ec && (std::filesystem::is_regular_file(st) || std::filesystem::is_directory(st));
}

}  // namespace quorven::host
