// What one input field looks like and what it takes: the prompt, the colours, the
// longest value, masking and the characters it refuses. Terminal::InputField runs it;
// Form (common/form.h) keeps a table of them.
#pragma once

#include <string_view>

namespace quorven::common {

// A PC colour pair: foreground 0-15 (16-31 blinking), background 0-7.
struct Colours {
  int fg = 7;
  int bg = 0;
};

// Characters a field does not take: each is refused with a beep and not echoed, and
// the entry goes on.
struct Refusals {
  std::string_view anywhere{};  // never taken
  bool leadingBlank = false;    // a blank is not taken as the first character

  bool Refuses(std::string_view valueSoFar, char c) const {
    if (leadingBlank && c == ' ' && valueSoFar.empty()) return true;
    return anywhere.find(c) != std::string_view::npos;
  }
};

// A value of the configuration file: the file has no quoting, so a comma or a double
// quote would cut or change the value at the next load, and a leading blank would be
// dropped. Fields that edit a setting refuse these, so what is saved loads back as typed.
inline constexpr Refusals kConfigValueRefusals{",\"", true};

struct FieldSpec {
  std::string_view prompt{};  // shown on its own line; the field stands on the next
  Colours promptColours{15, 0};
  Colours fieldColours{15, 1};
  int maxLength = 20;   // the longest value typed key by key
  bool masked = false;  // each character echoes as "*"
  Refusals refused{};
  // A ring on the line ends a local entry as Escape does, so that a prompt left open at
  // an unattended console (the screen saver's password) does not keep callers waiting.
  bool endsOnRing = false;
};

}  // namespace quorven::common
