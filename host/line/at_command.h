// Splits the body of a Hayes command line ("E0V1S0=2&D2") into single commands.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace quorven::host {

struct AtCommand {
  char prefix = 0;  // '&' for the extended set, 0 otherwise
  char letter = 0;  // upper case
  int number = -1;  // the number after the letter; -1 when none was given
  // For S: number is the register; op is '=' (set to value) or '?' (query).
  char op = 0;
  int value = 0;
  bool operator==(const AtCommand&) const = default;
};

// Spaces are ignored; numbers above 255 or text that is not a command make the whole
// line invalid (nullopt).
std::optional<std::vector<AtCommand>> SplitAtCommands(std::string_view body);

}  // namespace quorven::host
