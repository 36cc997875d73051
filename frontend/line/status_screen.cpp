#include "frontend/line/status_screen.h"

#include "common/config.h"
#include "common/text.h"
#include "frontend/errors/error_log.h"
#include "frontend/node.h"
#include "frontend/texts.h"

namespace quorven::frontend {

namespace {

struct Label {
  int row;
  int col;
  int fg;
  int bg;
  const char* text;
};

// The fixed texts of the status screen.
constexpr Label kLabels[] = {
    {4, 10, 12, 1, "Commands:"},       {13, 10, 12, 1, "Function Keys:"},
    {5, 7, 15, 1, "A"},                {6, 7, 15, 1, "B"},
    {7, 7, 15, 1, "D"},                {8, 7, 15, 1, "E"},
    {9, 7, 15, 1, "H"},                {10, 7, 15, 1, "I"},
    {11, 7, 15, 1, "Q"},               {12, 7, 15, 1, "S"},
    {5, 10, 14, 1, "Answer Modem"},    {6, 10, 14, 1, "BBSDown Mode"},
    {7, 10, 14, 1, "DOS Shell"},       {8, 10, 14, 1, "Event Editor"},
    {9, 10, 14, 1, "Hang-up Modem"},   {10, 10, 14, 1, "Initialize Modem"},
    {11, 10, 14, 1, "Quit"},           {12, 10, 14, 1, "Setup Config"},
    {16, 11, 14, 1, "Refresh Screen"}, {17, 11, 14, 1, "Toggle Sound"},
    {18, 11, 14, 1, "Enable Keyword"}, {19, 11, 14, 1, "Blank Screen"},
    {20, 11, 14, 1, "Chat Toggle"},    {21, 7, 12, 1, "<ALT>-Z"},
    {22, 7, 14, 1, "Show <ALT> Commands"},
    {9, 35, 15, 1, "Calls:"},          {12, 35, 15, 1, "Mode:"},
    {13, 35, 15, 1, "Screensaver:"},   {14, 35, 15, 1, "Chat Pager:"},
    {15, 35, 15, 1, "Keyword Access:"}, {12, 60, 15, 1, "Time:"},
    {13, 60, 15, 1, "Node:"},          {14, 60, 15, 1, "Sound:"},
    {15, 60, 15, 1, "Errors:"},        {18, 40, 14, 1, "Modem Activity:"},
};

const char* OnOff(bool on) { return on ? "On " : "Off"; }

}  // namespace

void StatusScreen::Draw() {
  auto& term = node_.term;
  auto& local = term.local();
  const auto& st = node_.st;
  auto at = [&local](int row, int col, int fg, int bg, std::string_view text) {
    local.SetColour(fg, bg);
    local.Locate(row, col);
    local.Print(text);
  };
  local.SetColour(7, 0);
  local.Clear();
  local.ShowCursor(false);
  term.DrawLocalFrame(0, 11, 2, 2, 22, 77);
  term.DrawLocalFrame(9, 0, 3, 4, 20, 28);
  for (int i = 0; i < 8; ++i) at(5 + i, 8, 14, 1, ")");
  for (int i = 0; i < 7; ++i) {
    at(14 + i, 7, 15, 1, "F" + std::to_string(i + 1));
    at(14 + i, 9, 14, 1, ")");
  }
  for (const auto& l : kLabels) {
    if (l.row == 9 && l.col == 35) {
      // The right-hand panels are framed before their texts.
      term.DrawLocalFrame(9, 0, 3, 32, 4, 45);
      at(5, 36, 12, 1, texts::kProductTitle);
      term.DrawLocalFrame(9, 0, 8, 32, 8, 45);
    }
    if (l.row == 18 && l.col == 40) term.DrawLocalFrame(9, 0, 17, 32, 6, 45);
    at(l.row, l.col, l.fg, l.bg, l.text);
  }
  if (st.switches.bbs1Enabled) {
    at(14, 11, 14, 1, "Disable BBS #1");
  } else {
    at(14, 11, 12, 1, "Enable BBS1 ");
  }
  if (st.switches.bbs2Enabled) {
    at(15, 11, 14, 1, "Disable BBS #2");
  } else {
    at(15, 11, 12, 1, "Enable BBS2 ");
  }
  const std::string& line10 = node_.config[common::cfg::kBbs1Name];
  const std::string& line11 = node_.config[common::cfg::kBbs2Name];
  at(10, 35, 14, 1, line10 + ":");
  at(11, 35, 14, 1, line11 + ":");
  at(10, 36 + static_cast<int>(line10.size()), 15, 1, common::PrintNumber(st.stats.bbs1CallsToday));
  at(11, 36 + static_cast<int>(line11.size()), 15, 1, common::PrintNumber(st.stats.bbs2CallsToday));
  if (st.switches.bbsDownMode == 0) {
    at(12, 41, 10, 1, "Intercept ");
  } else {
    at(12, 41, 14, 1, "BBSDown   ");
  }
  if (st.switches.keywordAccessOn == 1) {
    at(15, 51, 12, 1, "On ");
  } else {
    at(15, 51, 14, 1, "Off");
  }
  at(14, 47, 14, 1, OnOff(st.switches.chatPagerOn));
  const std::int64_t errors = node_.errors().CountLoggedErrors(texts::kErrorLog);
  at(15, 67, errors == 0 ? 10 : 28, 1, common::PrintNumber(errors));
  if (common::NumericValue(st.startup.nodeNumber) >= 1) at(13, 66, 14, 1, st.startup.nodeNumber);
  at(14, 67, 14, 1, OnOff(st.switches.soundOn));
  const std::string& line7 = node_.config[common::cfg::kSaverMinutes];
  at(13, 48, 10, 1, line7.substr(0, 3));
  at(13, 49 + static_cast<int>(line7.size()), 15, 1, "Mins.");
  at(19, 35, 0, 0, std::string(40, ' '));
  at(20, 35, 0, 0, std::string(40, ' '));
  at(22, 35, 14, 0, std::string(39, static_cast<char>(177)));
}

std::string StatusScreen::ClockTextFor(int hour, int minute) {
  const bool pm = hour >= 12;
  int shown = pm ? hour - 12 : hour;
  if (shown == 0) shown = 12;
  char minutes[4];
  std::snprintf(minutes, sizeof minutes, "%02d", (minute % 60 + 60) % 60);
  return std::to_string(shown) + ":" + minutes + (pm ? " PM" : " AM");
}

void StatusScreen::ShowClock() {
  auto& st = node_.st;
  const auto now = node_.dev.clock.Now();
  st.idle.clockText = ClockTextFor(now.hour, now.minute);
  if (st.idle.localBusy != 0 || st.idle.localScreenActive || node_.Carrier()) return;
  auto& local = node_.term.local();
  local.SetColour(10, 1);
  local.Locate(12, 66);
  local.Print(st.idle.clockText);
}

}  // namespace quorven::frontend
