// The setup program's command line: at most one argument, the configuration file name,
// or "/?" (or "?") for the usage text.
#pragma once

#include <string>
#include <string_view>

namespace quorven::setup {

struct SetupCommand {
  bool usage = false;
  std::string configName;  // upper case: QUORVEN.CFG or NODEn.CFG
};

// The tail is upper-cased with leading blanks removed; ".CFG" is added when missing, and
// a name that does not begin with NODE becomes QUORVEN.CFG.
SetupCommand ParseSetupCommandLine(std::string_view tail);

// Whether the name is a plain file name: one with a directory in it (a slash or a
// backslash) could only fail once every question was answered, so it is refused first.
bool IsPlainFileName(std::string_view configName);

}  // namespace quorven::setup
