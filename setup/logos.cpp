#include "setup/logos.h"

#include <array>
#include <string>
#include <string_view>

#include "common/text.h"

namespace quorven::setup {

namespace {

constexpr int kLightBlue = 9;
constexpr int kYellow = 14;
constexpr int kBlinkingLightRed = 28;

// A line of the small logo: the block part, then the lettering beside it.
struct LogoLine {
  std::string_view blocks;  // UTF-8 block characters, shown in code page 437
  std::string_view lettering;
};

constexpr std::array<LogoLine, 7> kSmallLogo = {{
    {"  ▄█████▄", ""},
    {" ██     ██", ""},
    {" ██     ██", "  u o r v e n"},
    {" ██  ▄  ██", "  ═══════════"},
    {"  ▀█████▀▄", ""},
    {"         ▀▀", ""},
    {"", ""},
}};

// The product name in a five-row block font.
constexpr std::array<std::string_view, 5> kBanner = {
    " ███   █   █   ███   ████   █   █  █████  █   █",
    "█   █  █   █  █   █  █   █  █   █  █      ██  █",
    "█ █ █  █   █  █   █  ████   █   █  ████   █ █ █",
    "█  █   █   █  █   █  █  █    █ █   █      █  ██",
    " ██ █   ███    ███   █   █    █    █████  █   █",
};

}  // namespace

void DrawSmallLogo(common::Terminal& term) {
  for (const auto& line : kSmallLogo) {
    term.Say(kLightBlue, 0, common::Cp437(line.blocks));
    term.Say(kYellow, 0, common::Cp437(line.lettering), 1);
  }
}

void DrawProductBanner(common::Terminal& term) {
  for (const auto& row : kBanner) term.Say(kBlinkingLightRed, 0, common::Cp437(row), 1);
}

}  // namespace quorven::setup
