// The idle status screen, drawn panel by panel in a fixed order (later texts may cover
// earlier ones), and the clock in its status panel.
#include "frontend/line/status_screen.h"

#include <cstdio>

#include "common/config.h"
#include "common/pc_colour.h"
#include "common/text.h"
#include "frontend/errors/error_log.h"
#include "frontend/node.h"
#include "frontend/texts.h"

namespace quorven::frontend {

namespace {

using namespace common::colour;

// Rows and columns are absolute screen positions, not offsets into a panel, so moving a frame
// means moving its texts too.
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

// The panels tile inside this frame: the command panel starts at column 4 and is 28 wide, so the
// right-hand panels start at 32. Title and status panel leave one row between them (3 + 4 = 7,
// next top 8), as do status and modem panel (8 + 8 = 16, next top 17).
constexpr Frame kOuterFrame = {kBlack, kLightCyan, 2, 2, 22, 77};
constexpr Frame kCommandPanel = {kLightBlue, kBlack, 3, 4, 20, 28};
constexpr Frame kTitlePanel = {kLightBlue, kBlack, 3, 32, 4, 45};
constexpr Frame kStatusPanel = {kLightBlue, kBlack, 8, 32, 8, 45};
constexpr Frame kModemPanel = {kLightBlue, kBlack, 17, 32, 6, 45};
constexpr std::size_t kClockWidth = 8;  // "12:00 PM"

constexpr Text kHeadings[] = {{4, 10, kLightRed, kBlue, "Commands:"},
                              {13, 10, kLightRed, kBlue, "Function Keys:"}};

// The command letters, their ")" and their texts, one row each from row 5.
constexpr const char* kCommandLetters[] = {"A", "B", "D", "E", "H", "I", "Q", "S"};
// Paired with kCommandLetters by index, so both lists must keep the same order and length; the
// drawing loops count to a fixed 8.
constexpr const char* kCommandTexts[] = {"Answer Modem", "BBSDown Mode",  "DOS Shell",
                                         "Event Editor", "Hang-up Modem", "Initialize Modem",
                                         "Quit",         "Setup Config"};

// Function keys F3 to F7 from row 16; F1 and F2 show the boards' switches.
constexpr const char* kFunctionTexts[] = {"Refresh Screen", "Toggle Sound", "Enable Keyword",
                                          "Blank Screen", "Chat Toggle"};

constexpr Text kAltHint[] = {{21, 7, kLightRed, kBlue, "<ALT>-Z"},
                             {22, 7, kYellow, kBlue, "Show <ALT> Commands"}};

// Only the labels; each value is printed separately at its own column, such as the clock at 66
// behind "Time:" at 60.
constexpr Text kStatusLabels[] = {
    {12, 35, kWhite, kBlue, "Mode:"},       {13, 35, kWhite, kBlue, "Screensaver:"},
    {14, 35, kWhite, kBlue, "Chat Pager:"}, {15, 35, kWhite, kBlue, "Keyword Access:"},
    {12, 60, kWhite, kBlue, "Time:"},       {13, 60, kWhite, kBlue, "Node:"},
    {14, 60, kWhite, kBlue, "Sound:"},      {15, 60, kWhite, kBlue, "Errors:"}};

// A field's text and colour in each of its two states, on blue.
struct FieldState {
  // A new text is printed straight over the old one without erasing, so trailing blanks matter:
  // "Enable BBS #1 " is padded to 14 characters to cover all of "Disable BBS #1".
  const char* text;
  int fg;
};
struct FieldRow {
  StatusScreen::Field field;
  StatusScreen::Look look;
  int row;
  int col;
  FieldState on;
  FieldState off;
};

using F = StatusScreen::Field;
using L = StatusScreen::Look;
// A field without a row of its own for a look is drawn as the whole screen draws it.
constexpr FieldRow kFields[] = {
    {F::kBbs1, L::kScreen, 14, 11, {"Disable BBS #1", kYellow}, {"Enable BBS1 ", kLightRed}},
    {F::kBbs1,
     L::kFunctionKey,
     14,
     11,
     {"Disable BBS #1 ", kYellow},
     {"Enable BBS #1 ", kLightRed}},
    {F::kBbs2, L::kScreen, 15, 11, {"Disable BBS #2", kYellow}, {"Enable BBS2 ", kLightRed}},
    {F::kBbs2,
     L::kFunctionKey,
     15,
     11,
     {"Disable BBS #2 ", kYellow},
     {"Enable BBS #2 ", kLightRed}},
    // The mode is "on" in BBSDown.
    {F::kMode, L::kScreen, 12, 41, {"BBSDown   ", kYellow}, {"Intercept ", kLightGreen}},
    {F::kMode, L::kFunctionKey, 12, 41, {"BBSDown  ", kYellow}, {"Intercept ", kLightGreen}},
    {F::kMode, L::kModeKey, 12, 41, {"BBSDown   ", kYellow}, {"Intercept", kLightGreen}},
    {F::kKeywordAccess, L::kScreen, 15, 51, {"On ", kLightRed}, {"Off", kYellow}},
    {F::kChatPager, L::kScreen, 14, 47, {"On ", kYellow}, {"Off", kYellow}},
    {F::kSound, L::kScreen, 14, 67, {"On ", kYellow}, {"Off", kYellow}},
};

// Which switch a field shows.
struct FieldSwitch {
  F field;
  bool (*on)(const Switches&);
};
// The tests differ: any nonzero bbsDownMode counts as on, while keywordAccessOn counts as on only
// when it is exactly 1.
constexpr FieldSwitch kFieldSwitches[] = {
    {F::kBbs1, [](const Switches& sw) { return sw.bbs1Enabled; }},
    {F::kBbs2, [](const Switches& sw) { return sw.bbs2Enabled; }},
    {F::kMode, [](const Switches& sw) { return sw.bbsDownMode != 0; }},
    {F::kKeywordAccess, [](const Switches& sw) { return sw.keywordAccessOn == 1; }},
    {F::kChatPager, [](const Switches& sw) { return sw.chatPagerOn; }},
    {F::kSound, [](const Switches& sw) { return sw.soundOn; }},
};

// Gives back the function that reads the switch, not its value, so the caller applies it to the
// current switches. Each Field needs a row in kFieldSwitches, because the fallback is the first
// row, that of kBbs1.
auto SwitchOf(F field) {
  for (const auto& row : kFieldSwitches) {
    if (row.field == field) return row.on;
  }
  return kFieldSwitches[0].on;
}

// An exact match of field and look wins at once; otherwise the field's kScreen row is used, so
// kSound with kFunctionKey gives the row at 14, 67. Every field must therefore have a kScreen row,
// as the result is dereferenced without a test.
const FieldRow& RowOf(F field, L look) {
  const FieldRow* found = nullptr;
  for (const auto& row : kFields) {
    if (row.field != field) continue;
    if (row.look == look) return row;
    if (row.look == L::kScreen) found = &row;
  }
  return *found;
}

void DrawFrame(common::Terminal& term, const Frame& f) {
  term.DrawLocalFrame(f.lightFg, f.darkFg, f.top, f.left, f.height, f.width);
}

}  // namespace

void StatusScreen::At(int row, int col, int fg, int bg, std::string_view text) {
  node_.term.local().PrintAt(row, col, fg, bg, text);
}

// The switch is read at the moment of the call, so a key handler must change it before it redraws
// the field.
void StatusScreen::DrawField(Field field, Look look) {
  const FieldRow& row = RowOf(field, look);
  const FieldState& state = SwitchOf(field)(node_.st.switches) ? row.on : row.off;
  At(row.row, row.col, state.fg, kBlue, state.text);
}

// Each frame is drawn before the texts that lie on it. The time itself is not drawn here: after
// the clear its place stays empty until the next ShowClock.
void StatusScreen::Draw() {
  auto& local = node_.term.local();
  local.SetColour(kLightGrey, kBlack);
  local.Clear();
  local.ShowCursor(false);
  DrawFrame(node_.term, kOuterFrame);
  DrawCommandPanel();
  DrawFrame(node_.term, kTitlePanel);
  At(5, 36, kLightRed, kBlue, texts::kProductTitle);
  DrawFrame(node_.term, kStatusPanel);
  DrawStatusPanel();
  DrawFrame(node_.term, kModemPanel);
  At(18, 40, kYellow, kBlue, "Modem Activity:");
  At(19, 35, kBlack, kBlack, std::string(40, ' '));
  At(20, 35, kBlack, kBlack, std::string(40, ' '));
  // Covers columns 35 to 73. The wait loop paints its activity bar on this same row, in columns 36
  // to 74, and its trailing block reaches back to 35.
  At(22, 35, kYellow, kBlack, common::Repeat(177, 39));
}

void StatusScreen::DrawCommandPanel() {
  DrawFrame(node_.term, kCommandPanel);
  for (const auto& t : kHeadings) At(t.row, t.col, t.fg, t.bg, t.text);
  for (int i = 0; i < 8; ++i) At(5 + i, 7, kWhite, kBlue, kCommandLetters[i]);
  for (int i = 0; i < 8; ++i) At(5 + i, 8, kYellow, kBlue, ")");
  for (int i = 0; i < 8; ++i) At(5 + i, 10, kYellow, kBlue, kCommandTexts[i]);
  // F1 to F7 take rows 14 to 20, with the bracket in column 9 because the key names fill 7 and 8.
  for (int i = 0; i < 7; ++i) At(14 + i, 7, kWhite, kBlue, "F" + std::to_string(i + 1));
  for (int i = 0; i < 7; ++i) At(14 + i, 9, kYellow, kBlue, ")");
  DrawField(Field::kBbs1, Look::kScreen);
  DrawField(Field::kBbs2, Look::kScreen);
  // Starts at row 16, beside F3, since the two board fields just drawn fill the rows of F1 and F2.
  for (int i = 0; i < 5; ++i) At(16 + i, 11, kYellow, kBlue, kFunctionTexts[i]);
  for (const auto& t : kAltHint) At(t.row, t.col, t.fg, t.bg, t.text);
}

void StatusScreen::DrawStatusPanel() {
  const auto& st = node_.st;
  const std::string& bbs1 = node_.config[common::cfg::kBbs1Name];
  const std::string& bbs2 = node_.config[common::cfg::kBbs2Name];
  At(9, 35, kWhite, kBlue, "Calls:");
  At(10, 35, kYellow, kBlue, bbs1 + ":");
  At(11, 35, kYellow, kBlue, bbs2 + ":");
  // The count follows the colon whatever the name's length: a name of 4 characters fills columns
  // 35 to 38, the colon is at 39 and the count starts at 36 + 4 = 40.
  At(10, 36 + static_cast<int>(bbs1.size()), kWhite, kBlue,
     common::PrintNumber(st.stats.bbs1CallsToday));
  At(11, 36 + static_cast<int>(bbs2.size()), kWhite, kBlue,
     common::PrintNumber(st.stats.bbs2CallsToday));
  for (const auto& t : kStatusLabels) At(t.row, t.col, t.fg, t.bg, t.text);
  DrawField(Field::kMode, Look::kScreen);
  DrawField(Field::kKeywordAccess, Look::kScreen);
  DrawField(Field::kChatPager, Look::kScreen);
  // Counted anew from the log at each full draw; the number on screen does not change between
  // draws.
  const std::int64_t errors = node_.errors().CountLoggedErrors(texts::kErrorLog);
  At(15, 67, errors == 0 ? kLightGreen : kLightRed + kBlink, kBlue, common::PrintNumber(errors));
  // A node number below 1 leaves the place behind "Node:" empty. Otherwise the text is shown as it
  // was given, not the parsed value.
  if (common::NumericValue(st.startup.nodeNumber) >= 1)
    At(13, 66, kYellow, kBlue, st.startup.nodeNumber);
  DrawField(Field::kSound, Look::kScreen);
  const std::string& minutes = node_.config[common::cfg::kSaverMinutes];
  At(13, 48, kLightGreen, kBlue, minutes.substr(0, 3));
  // Leaves one blank after the minutes: "10" fills columns 48 and 49, and "Mins." starts at 49 + 2
  // = 51.
  At(13, 49 + static_cast<int>(minutes.size()), kWhite, kBlue, "Mins.");
}

// Expects an hour from 0 to 23: 0:05 gives "12:05 AM", 12:05 gives "12:05 PM" and 13:05 gives
// "1:05 PM".
std::string StatusScreen::ClockTextFor(int hour, int minute) {
  const bool pm = hour >= 12;
  int shown = pm ? hour - 12 : hour;
  if (shown == 0) shown = 12;
  char minutes[4];
  // The double remainder brings any minute into 0 to 59, negative ones too (-1 becomes 59), so two
  // digits and the terminator always fit the buffer.
  std::snprintf(minutes, sizeof minutes, "%02d", (minute % 60 + 60) % 60);
  return std::to_string(shown) + ":" + minutes + (pm ? " PM" : " AM");
}

void StatusScreen::ShowClock() {
  auto& st = node_.st;
  const auto now = node_.dev.clock.Now();
  st.idle.clockText = ClockTextFor(now.hour, now.minute);
  // Tested only after clockText is set, so the stored time stays current even while something else
  // owns the screen.
  if (st.idle.localBusy != LocalBusy::kOff || st.idle.localScreenActive || node_.Carrier()) return;
  // Padded to the longest time, so that "1:00 PM" covers all of "12:59 PM".
  std::string shown = st.idle.clockText;
  if (shown.size() < kClockWidth) shown.append(kClockWidth - shown.size(), ' ');
  At(12, 66, kLightGreen, kBlue, shown);
}

}  // namespace quorven::frontend
