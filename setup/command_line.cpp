/*
 * Reduces the argument text to a usage request or a configuration name, which a separate check can
 * then test for directory separators.
 */
#include "setup/command_line.h"

#include "common/text.h"

namespace quorven::setup {

SetupCommand ParseSetupCommandLine(std::string_view tail) {
  const std::string name = common::UpperCase(common::LTrim(tail));
  if (name == "/?" || name == "?") return {.usage = true, .configName = {}};
  std::string file = name;
  if (!file.ends_with(".CFG")) file += ".CFG";
  // An empty tail is ".CFG" by now, so it also becomes QUORVEN.CFG; "node2" stays NODE2.CFG.
  if (!file.starts_with("NODE")) file = "QUORVEN.CFG";
  return {.usage = false, .configName = file};
}

bool IsPlainFileName(std::string_view configName) {
  return configName.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace quorven::setup
