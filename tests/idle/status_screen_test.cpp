// The status screen against its stored snapshot, the fields the function keys and B
// redraw, the Alt-key help screen and the clock text.
#include "frontend/line/status_screen.h"

#include <gtest/gtest.h>

#include <functional>

#include "frontend/startup/startup.h"
#include "tests/idle/idle_fixture.h"

namespace quorven::idle_test {
namespace {

using host::MakeAttr;
using sim::Sim;
using sim::Snapshot;

// Checks what the status screen draws, cell by cell, in text and colour. The snapshot tests first
// call WriteKnownState, because the stored picture belongs to that state, and then compare the
// screen either with the picture itself or with a copy patched by the change a key should make.
// The other tests read single fields at fixed rows and columns. Some build a node directly and
// call its methods by hand; others let StartIdle run the node up to its idle screen, where the
// moving activity bar has to be left out of the comparison.
constexpr char kStatusGolden[] = "status_screen";
constexpr char kStatusTitle[] =
    "Status screen: counters 3 and 12, two logged errors, modem answered OK, 10:30 AM";

TEST(StatusScreen, WholeScreenMatchesTheStoredSnapshot) {
  Sim s;
  WriteKnownState(s);
  frontend::Node& node = s.DirectNode();
  node.startup().Initialise();
  // The wait loop does not run in this test, so the clock is drawn by hand; the picture includes
  // the time 10:30 AM.
  node.status().ShowClock();
  EXPECT_TRUE(sim::MatchesGolden(s.screen, kStatusGolden, kStatusTitle));
}

TEST(StatusScreen, RunningNodeShowsTheSameScreenApartFromTheBar) {
  Sim s;
  WriteKnownState(s);
  ASSERT_TRUE(StartIdle(s));
  s.RunFor(2);
  EXPECT_TRUE(sim::SameScreen(Snapshot::Of(s.screen), sim::LoadGolden(kStatusGolden), {kBar}));
}

// One key test: press acts on the running node, change makes the same alteration in a copy of the
// snapshot. Since the whole screen is compared afterwards, a field that is redrawn wrongly but
// missing from change makes the row fail.
struct FieldCase {
  const char* name;
  std::function<void(Sim&)> press;
  std::function<void(Snapshot&)> change;
};

TEST(StatusScreen, KeysRedrawOnlyTheirFields) {
  const FieldCase cases[] = {
      {"F1", [](Sim& s) { s.PressF(1); },
       [](Snapshot& e) { e.Put(14, 11, "Enable BBS #1 ", MakeAttr(12, 1)); }},
      {"F2", [](Sim& s) { s.PressF(2); },
       [](Snapshot& e) { e.Put(15, 11, "Enable BBS #2 ", MakeAttr(12, 1)); }},
      {"F1 F2",
       [](Sim& s) {
         s.PressF(1);
         s.PressF(2);
       },
       [](Snapshot& e) {
         // The trailing blank matters: "Enable BBS #1" has 13 characters and must cover the 14 of
         // "Disable BBS #1".
         e.Put(14, 11, "Enable BBS #1 ", MakeAttr(12, 1));
         e.Put(15, 11, "Enable BBS #2 ", MakeAttr(12, 1));
         // With both boards off the mode is written 9 wide, columns 41 to 49, so column 50 keeps
         // the snapshot's cell. The B key writes 10 columns, hence the different number of blanks
         // in its row.
         e.Put(12, 41, "BBSDown  ", MakeAttr(14, 1));
       }},
      {"F4", [](Sim& s) { s.PressF(4); },
       [](Snapshot& e) { e.Put(14, 67, "Off", MakeAttr(14, 1)); }},
      {"F7", [](Sim& s) { s.PressF(7); },
       [](Snapshot& e) { e.Put(14, 47, "Off", MakeAttr(14, 1)); }},
      {"Scroll Lock", [](Sim& s) { s.Press(host::KeyEvent::Extended(host::scan::kScrollLock)); },
       [](Snapshot& e) { e.Put(14, 47, "Off", MakeAttr(14, 1)); }},
      {"F7 F7",
       [](Sim& s) {
         // The second press undoes the first, so the change is empty and the untouched snapshot is
         // expected.
         s.PressF(7);
         s.PressF(7);
       },
       [](Snapshot&) {}},
      {"B", [](Sim& s) { s.Type("B"); },
       [](Snapshot& e) { e.Put(12, 41, "BBSDown   ", MakeAttr(14, 1)); }},
      {"B B", [](Sim& s) { s.Type("BB"); },
       [](Snapshot& e) {
         // "Intercept" is one shorter: the last blank of "BBSDown   " stays.
         e.Put(12, 41, "BBSDown   ", MakeAttr(14, 1));
         // The order of the two Puts counts: column 50 keeps the blank of the first one, with
         // attribute 14 on 1, while columns 41 to 49 turn to 10 on 1.
         e.Put(12, 41, "Intercept", MakeAttr(10, 1));
       }},
  };
  const Snapshot golden = sim::LoadGolden(kStatusGolden);
  for (const auto& c : cases) {
    Sim s;
    WriteKnownState(s);
    ASSERT_TRUE(StartIdle(s)) << c.name;
    c.press(s);
    s.RunFor(1);
    // A fresh copy for each row, as change alters it in place.
    Snapshot expected = golden;
    c.change(expected);
    EXPECT_TRUE(sim::SameScreen(Snapshot::Of(s.screen), expected, {kBar})) << c.name;
  }
}

TEST(StatusScreen, F5TogglesTheKeywordField) {
  Sim s;
  WriteKnownState(s);
  s.WriteFile("BAT\\KEYWORD.BAT", "echo keyword\r\n");
  ASSERT_TRUE(StartIdle(s));
  s.PressF(5);
  s.RunFor(1);
  // Checked before the picture, so that a key that had no effect is told apart from a field drawn
  // wrongly.
  ASSERT_EQ(Running(s).st.switches.keywordAccessOn, 1);
  Snapshot expected = sim::LoadGolden(kStatusGolden);
  expected.Put(15, 51, "On ", MakeAttr(12, 1));
  EXPECT_TRUE(sim::SameScreen(Snapshot::Of(s.screen), expected, {kBar}));
}

TEST(StatusScreen, SwitchedOffBoardsAndModesAsDrawn) {
  struct Case {
    const char* cmd;
    const char* bbs1;
    std::uint8_t bbs1Attr;
    const char* bbs2;
    const char* mode;
    std::uint8_t modeAttr;
  } cases[] = {
      {"", "Disable BBS #1", MakeAttr(14, 1), "Disable BBS #2", "Intercept ", MakeAttr(10, 1)},
      {"/1", "Enable BBS1   ", MakeAttr(12, 1), "Disable BBS #2", "Intercept ", MakeAttr(10, 1)},
      {"/1 /2", "Enable BBS1   ", MakeAttr(12, 1), "Enable BBS2   ", "BBSDown   ", MakeAttr(14, 1)},
      {"/D", "Disable BBS #1", MakeAttr(14, 1), "Disable BBS #2", "BBSDown   ", MakeAttr(14, 1)},
  };
  for (const auto& c : cases) {
    Sim s;
    ASSERT_TRUE(StartIdle(s, c.cmd)) << c.cmd;
    // A board switched off on the command line reads "Enable BBS1", not "Enable BBS #1" as after
    // the function key; both are filled to 14 columns. The mode turns to "BBSDown" with both
    // boards off, or with /D, which leaves the board labels alone.
    EXPECT_EQ(s.TextAt(14, 11, 14), c.bbs1) << c.cmd;
    EXPECT_EQ(s.AttrAt(14, 11), c.bbs1Attr) << c.cmd;
    EXPECT_EQ(s.TextAt(15, 11, 14), c.bbs2) << c.cmd;
    EXPECT_EQ(s.TextAt(12, 41, 10), c.mode) << c.cmd;
    EXPECT_EQ(s.AttrAt(12, 41), c.modeAttr) << c.cmd;
  }
}

TEST(StatusScreen, NoErrorsShowGreenZeroAndNamesPlaceTheCounters) {
  Sim s;
  // Four digits for the saver minutes, one more than the field shows.
  s.WriteConfig({{10, "Main"}, {11, "The Other Board"}, {7, "1234"}});
  s.WriteFile("DATA\\QUORVEN.DAT", std::string(kToday) + "\r\n7\r\n-2\r\n");
  ASSERT_TRUE(StartIdle(s));
  EXPECT_EQ(s.TextAt(15, 67, 2), " 0");
  // The number's leading blank is in column 67, so the zero itself is in 68.
  EXPECT_EQ(s.AttrAt(15, 68), MakeAttr(10, 1));
  EXPECT_EQ(s.TextAt(10, 35, 8), "Main: 7 ");
  // The counter follows the name's colon directly, so its column moves with the name's length. The
  // minus takes the place of the blank that stands before the 7 above.
  EXPECT_EQ(s.TextAt(11, 35, 19), "The Other Board:-2 ");
  // The saver minutes show their first three characters; "Mins." follows the full text.
  EXPECT_EQ(s.TextAt(13, 48, 10), "123  Mins.");
}

TEST(StatusScreen, ClockText) {
  struct Case {
    int hour;
    int minute;
    const char* text;
  } cases[] = {{0, 0, "12:00 AM"},  {0, 5, "12:05 AM"},   {9, 5, "9:05 AM"},  {11, 59, "11:59 AM"},
               {12, 0, "12:00 PM"}, {12, 30, "12:30 PM"}, {13, 7, "1:07 PM"}, {23, 59, "11:59 PM"}};
  for (const auto& c : cases) {
    // Hour 0 and hour 12 both read 12, and 13 becomes 1. The hour has no leading zero but the
    // minute has: 13 and 7 give "1:07 PM".
    EXPECT_EQ(frontend::StatusScreen::ClockTextFor(c.hour, c.minute), c.text)
        << c.hour << ":" << c.minute;
  }
}

TEST(StatusScreen, ClockDrawnOnlyWhenTheScreenIsFree) {
  struct Case {
    const char* name;
    frontend::LocalBusy localBusy;
    bool localScreenActive;
    bool carrier;
    bool drawn;
  } cases[] = {{"free", frontend::LocalBusy::kOff, false, false, true},
               {"busy after a function key", frontend::LocalBusy::kHeld, false, false, false},
               {"screen saver", frontend::LocalBusy::kScreenSaver, false, false, false},
               {"local screen", frontend::LocalBusy::kOff, true, false, false},
               {"caller online", frontend::LocalBusy::kOff, false, true, false}};
  for (const auto& c : cases) {
    Sim s(sim::SimOptions{.start = {2026, 12, 22, 13, 7, 0}});
    frontend::Node& node = s.DirectNode();
    node.st.idle.localBusy = c.localBusy;
    node.st.idle.localScreenActive = c.localScreenActive;
    // The startup does not run here, so the test opens the line and sets the carrier and the port
    // number itself. Each row that expects no drawing differs from the free one in a single
    // condition, which shows that this condition alone is enough.
    s.line.Open("COM1:38400,N,8,1");
    s.line.SetCarrier(c.carrier);
    node.st.settings.comPort = 1;
    node.status().ShowClock();
    // The text is brought up to date even when it may not be drawn.
    EXPECT_EQ(node.st.idle.clockText, "1:07 PM") << c.name;
    EXPECT_EQ(s.TextAt(12, 66, 7) == "1:07 PM", c.drawn) << c.name;
    if (c.drawn) {
      EXPECT_EQ(s.AttrAt(12, 66), MakeAttr(10, 1)) << c.name;
    }
  }
}

// A shorter time after a longer one leaves nothing of the longer behind: 12:59 PM, then
// 1:00 PM, must not read "1:00 PMM".
TEST(StatusScreen, ShorterClockTextCoversTheLongerOne) {
  Sim s(sim::SimOptions{.start = {2026, 12, 22, 12, 59, 0}});
  frontend::Node& node = s.DirectNode();
  node.status().ShowClock();
  ASSERT_EQ(s.TextAt(12, 66, 8), "12:59 PM");
  s.clock.AdvanceTo(s.clock.NowMs() + 60'000);
  node.status().ShowClock();
  EXPECT_EQ(node.st.idle.clockText, "1:00 PM");
  EXPECT_EQ(s.TextAt(12, 66, 8), "1:00 PM ");
  // Column 73 is the eighth of the field, where the M of "12:59 PM" stood. Its attribute shows
  // that the covering blank has the clock's own colour.
  EXPECT_EQ(s.AttrAt(12, 73), MakeAttr(10, 1));
}

}  // namespace
}  // namespace quorven::idle_test
