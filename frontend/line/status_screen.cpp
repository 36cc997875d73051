// The idle status screen, drawn panel by panel in a fixed order (later texts may cover
// earlier ones), and the clock in its status panel.
#include "frontend/line/status_screen.h"

#include <cstdio>

#include "common/config.h"
#include "common/text.h"
#include "frontend/errors/error_log.h"
#include "frontend/node.h"
#include "frontend/texts.h"

namespace quorven::frontend {

namespace {

struct Text {
  int row;
  int col;
  int fg;
  int bg;
  const char* text;
};

struct Frame {
  int lightFg;
  int darkFg;
  int top;
  int left;
  int height;
  int width;
};

constexpr Frame kOuterFrame = {0, 11, 2, 2, 22, 77};
constexpr Frame kCommandPanel = {9, 0, 3, 4, 20, 28};
constexpr Frame kTitlePanel = {9, 0, 3, 32, 4, 45};
constexpr Frame kStatusPanel = {9, 0, 8, 32, 8, 45};
constexpr Frame kModemPanel = {9, 0, 17, 32, 6, 45};

constexpr Text kHeadings[] = {{4, 10, 12, 1, "Commands:"}, {13, 10, 12, 1, "Function Keys:"}};

// The command letters, their ")" and their texts, one row each from row 5.
constexpr const char* kCommandLetters[] = {"A", "B", "D", "E", "H", "I", "Q", "S"};
constexpr const char* kCommandTexts[] = {"Answer Modem", "BBSDown Mode",  "DOS Shell",
                                         "Event Editor", "Hang-up Modem", "Initialize Modem",
                                         "Quit",         "Setup Config"};

// Function keys F3 to F7 from row 16; F1 and F2 show the boards' switches.
constexpr const char* kFunctionTexts[] = {"Refresh Screen", "Toggle Sound", "Enable Keyword",
                                          "Blank Screen", "Chat Toggle"};

constexpr Text kAltHint[] = {{21, 7, 12, 1, "<ALT>-Z"}, {22, 7, 14, 1, "Show <ALT> Commands"}};

constexpr Text kStatusLabels[] = {
    {12, 35, 15, 1, "Mode:"},       {13, 35, 15, 1, "Screensaver:"},
    {14, 35, 15, 1, "Chat Pager:"}, {15, 35, 15, 1, "Keyword Access:"},
    {12, 60, 15, 1, "Time:"},       {13, 60, 15, 1, "Node:"},
    {14, 60, 15, 1, "Sound:"},      {15, 60, 15, 1, "Errors:"}};

const char* OnOff(bool on) {
  return on ? "On " : "Off";
}

void DrawFrame(common::Terminal& term, const Frame& f) {
  term.DrawLocalFrame(f.lightFg, f.darkFg, f.top, f.left, f.height, f.width);
}

}  // namespace

void StatusScreen::At(int row, int col, int fg, int bg, std::string_view text) {
  auto& local = node_.term.local();
  local.SetColour(fg, bg);
  local.Locate(row, col);
  local.Print(text);
}

void StatusScreen::Draw() {
  auto& local = node_.term.local();
  local.SetColour(7, 0);
  local.Clear();
  local.ShowCursor(false);
  DrawFrame(node_.term, kOuterFrame);
  DrawCommandPanel();
  DrawFrame(node_.term, kTitlePanel);
  At(5, 36, 12, 1, texts::kProductTitle);
  DrawFrame(node_.term, kStatusPanel);
  DrawStatusPanel();
  DrawFrame(node_.term, kModemPanel);
  At(18, 40, 14, 1, "Modem Activity:");
  At(19, 35, 0, 0, std::string(40, ' '));
  At(20, 35, 0, 0, std::string(40, ' '));
  At(22, 35, 14, 0, common::Repeat(177, 39));
}

void StatusScreen::DrawCommandPanel() {
  const auto& sw = node_.st.switches;
  DrawFrame(node_.term, kCommandPanel);
  for (const auto& t : kHeadings) At(t.row, t.col, t.fg, t.bg, t.text);
  for (int i = 0; i < 8; ++i) At(5 + i, 7, 15, 1, kCommandLetters[i]);
  for (int i = 0; i < 8; ++i) At(5 + i, 8, 14, 1, ")");
  for (int i = 0; i < 8; ++i) At(5 + i, 10, 14, 1, kCommandTexts[i]);
  for (int i = 0; i < 7; ++i) At(14 + i, 7, 15, 1, "F" + std::to_string(i + 1));
  for (int i = 0; i < 7; ++i) At(14 + i, 9, 14, 1, ")");
  if (sw.bbs1Enabled) {
    At(14, 11, 14, 1, "Disable BBS #1");
  } else {
    At(14, 11, 12, 1, "Enable BBS1 ");
  }
  if (sw.bbs2Enabled) {
    At(15, 11, 14, 1, "Disable BBS #2");
  } else {
    At(15, 11, 12, 1, "Enable BBS2 ");
  }
  for (int i = 0; i < 5; ++i) At(16 + i, 11, 14, 1, kFunctionTexts[i]);
  for (const auto& t : kAltHint) At(t.row, t.col, t.fg, t.bg, t.text);
}

void StatusScreen::DrawStatusPanel() {
  const auto& st = node_.st;
  const auto& sw = st.switches;
  const std::string& bbs1 = node_.config[common::cfg::kBbs1Name];
  const std::string& bbs2 = node_.config[common::cfg::kBbs2Name];
  At(9, 35, 15, 1, "Calls:");
  At(10, 35, 14, 1, bbs1 + ":");
  At(11, 35, 14, 1, bbs2 + ":");
  At(10, 36 + static_cast<int>(bbs1.size()), 15, 1, common::PrintNumber(st.stats.bbs1CallsToday));
  At(11, 36 + static_cast<int>(bbs2.size()), 15, 1, common::PrintNumber(st.stats.bbs2CallsToday));
  for (const auto& t : kStatusLabels) At(t.row, t.col, t.fg, t.bg, t.text);
  if (sw.bbsDownMode == 0) {
    At(12, 41, 10, 1, "Intercept ");
  } else {
    At(12, 41, 14, 1, "BBSDown   ");
  }
  if (sw.keywordAccessOn == 1) {
    At(15, 51, 12, 1, "On ");
  } else {
    At(15, 51, 14, 1, "Off");
  }
  At(14, 47, 14, 1, OnOff(sw.chatPagerOn));
  const std::int64_t errors = node_.errors().CountLoggedErrors(texts::kErrorLog);
  At(15, 67, errors == 0 ? 10 : 28, 1, common::PrintNumber(errors));
  if (common::NumericValue(st.startup.nodeNumber) >= 1) At(13, 66, 14, 1, st.startup.nodeNumber);
  At(14, 67, 14, 1, OnOff(sw.soundOn));
  const std::string& minutes = node_.config[common::cfg::kSaverMinutes];
  At(13, 48, 10, 1, minutes.substr(0, 3));
  At(13, 49 + static_cast<int>(minutes.size()), 15, 1, "Mins.");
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
  if (st.idle.localBusy != LocalBusy::kOff || st.idle.localScreenActive || node_.Carrier()) return;
  At(12, 66, 10, 1, st.idle.clockText);
}

}  // namespace quorven::frontend
