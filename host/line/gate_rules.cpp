// Parsing of the caller gate's file; see gate_rules.h.
#include "host/line/gate_rules.h"

#include <charconv>

namespace quorven::host {

namespace {

// Returns a view into the caller's buffer, so nothing is copied. A carriage return is cut at the
// back only, for files with CRLF line ends.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Leaves value alone on failure, so a bad line keeps the limit set before it. The whole text must
// be digits: "12x" stops short of the end, and "-1" parses but is negative.
bool ParseCount(std::string_view text, int& value) {
  int parsed = -1;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || parsed < 0) {
    return false;
  }
  value = parsed;
  return true;
}

bool AddNetwork(std::vector<IpNetwork>& list, std::string_view text) {
  const auto network = ParseIpNetwork(text);
  if (network) list.push_back(*network);
  return network.has_value();
}

struct Key {
  std::string_view name;
  bool (*apply)(GateRules&, std::string_view);
};

constexpr Key kKeys[] = {
    {"allow", [](GateRules& r, std::string_view v) { return AddNetwork(r.allow, v); }},
    {"deny", [](GateRules& r, std::string_view v) { return AddNetwork(r.deny, v); }},
    {"per-minute", [](GateRules& r, std::string_view v) { return ParseCount(v, r.perMinute); }},
    {"at-once", [](GateRules& r, std::string_view v) { return ParseCount(v, r.atOnce); }},
};

// Expects a trimmed line; a leading blank would make the name empty.
bool ApplyLine(GateRules& rules, std::string_view line) {
  const std::size_t gap = line.find_first_of(" \t");
  if (gap == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, gap);
  const std::string_view value = Trim(line.substr(gap));
  for (const Key& key : kKeys) {
    if (key.name == name) return key.apply(rules, value);
  }
  return false;
}

// Starts at -1 so that a match on a /0 network (0) differs from no match.
int LongestMatch(const std::vector<IpNetwork>& list, const IpAddress& address) {
  int longest = -1;
  for (const IpNetwork& n : list) {
    if (n.prefix > longest && n.Contains(address)) longest = n.prefix;
  }
  return longest;
}

}  // namespace

GateRules BuiltInGateRules() {
  GateRules rules;
  rules.allow = {*ParseIpNetwork("127.0.0.0/8"), *ParseIpNetwork("::1")};
  return rules;
}

GateRules ParseGateRules(std::string_view text) {
  GateRules rules;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blank and comment lines count too, so that a reported number is the line's place in the
    // file.
    ++number;
    std::string_view line = raw.substr(0, raw.find('#'));
    line = Trim(line);
    if (line.empty()) continue;
    if (!ApplyLine(rules, line)) {
      rules.problems.push_back("line " + std::to_string(number) + ": " + std::string(Trim(raw)));
    }
  }
  return rules;
}

ListVerdict Listed(const GateRules& rules, const IpAddress& address) {
  const int allowed = LongestMatch(rules.allow, address);
  const int denied = LongestMatch(rules.deny, address);
  // Without the first test an address on neither list (-1 and -1) would be denied. With deny /24
  // and allow /32 both matching, 24 >= 32 fails and the caller is allowed.
  if (denied >= 0 && denied >= allowed) return ListVerdict::kDenied;
  if (allowed >= 0) return ListVerdict::kAllowed;
  return ListVerdict::kNone;
}

}  // namespace quorven::host
