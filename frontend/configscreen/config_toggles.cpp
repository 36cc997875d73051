// The configuration screen's five switches at column 52: each one's key, row, label,
// how its state is shown and what its key does. They change the running node at once
// and are not kept in the file.
#include <string_view>

#include "common/pc_colour.h"
#include "frontend/caller/caller_session.h"
#include "frontend/configscreen/config_screen.h"
#include "frontend/node.h"

namespace quorven::frontend {

namespace {

using namespace common::colour;

constexpr int kToggleCol = 52;

struct ToggleState {
  std::string_view text;
  common::Colours colours;
};

struct Toggle {
  char key;
  int row;
  std::string_view label;
  ToggleState (*state)(const NodeState&);
  void (*flip)(Node&);
};

constexpr ToggleState Plain(std::string_view text) {
  return {text, {kLightCyan, kBlack}};
}

ToggleState BoardState(bool enabled) {
  return enabled ? Plain("Enabled ") : ToggleState{"Disabled", {kLightRed, kBlue}};
}

constexpr Toggle kToggles[] = {
    {'1', 4, "Mode: ",
     [](const NodeState& st) {
       return Plain(st.switches.bbsDownMode == 0 ? "Intercept" : "BBSDown  ");
     },
     [](Node& node) {
       auto& mode = node.st.switches.bbsDownMode;
       mode = mode == 1 ? 0 : 1;
     }},
    {'2', 5, "BBS #1: ", [](const NodeState& st) { return BoardState(st.switches.bbs1Enabled); },
     [](Node& node) { node.st.switches.bbs1Enabled = !node.st.switches.bbs1Enabled; }},
    {'3', 6, "BBS #2: ", [](const NodeState& st) { return BoardState(st.switches.bbs2Enabled); },
     [](Node& node) { node.st.switches.bbs2Enabled = !node.st.switches.bbs2Enabled; }},
    {'4', 7, "Keyword Access: ",
     [](const NodeState& st) {
       return st.switches.keywordAccessOn == 1 ? ToggleState{"On ", {kLightRed, kBlack}}
                                               : Plain("Off");
     },
     [](Node& node) { node.session().FlipKeywordAccess(); }},
    {'5', 8, "Screen Saver:",
     [](const NodeState& st) {
       return st.idle.screenSaverLocked ? ToggleState{" Locked  ", {kLightRed, kBlack}}
                                        : Plain(" Unlocked");
     },
     [](Node& node) { node.st.idle.screenSaverLocked = !node.st.idle.screenSaverLocked; }},
};

}  // namespace

void ConfigScreen::DrawToggles() {
  auto& term = node_.term;
  auto& sw = node_.st.switches;
  // With both boards off every caller would be turned away: the mode says so.
  if (!sw.bbs1Enabled && !sw.bbs2Enabled) sw.bbsDownMode = 1;
  for (const auto& t : kToggles) {
    const ToggleState state = t.state(node_.st);
    term.CursorTo(t.row, kToggleCol);
    term.Say(kYellow, kBlack, std::string(1, t.key) + ") ");
    term.Say(kLightMagenta, kBlack, t.label);
    term.Say(state.colours.fg, state.colours.bg, state.text);
  }
}

bool ConfigScreen::FlipToggle(const std::string& key) {
  for (const auto& t : kToggles) {
    if (key.size() == 1 && key[0] == t.key) {
      t.flip(node_);
      return true;
    }
  }
  return false;
}

}  // namespace quorven::frontend
