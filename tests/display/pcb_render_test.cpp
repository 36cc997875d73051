/*
 * Checks what RenderPcbFile sends to the caller and draws locally for files with colour codes. An
 * ANSI caller gets escape sequences around the characters and a plain caller gets bare text, while
 * the local screen is coloured in both cases and also when offline. Each test writes a file into a
 * DisplayRig, renders it, then reads the fake line's sent bytes and the screen buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/display/display_file.h"
#include "display_rig.h"

namespace quorven::common {
namespace {

using testing::DisplayRig;
using Caller = DisplayRig::Caller;

const std::string kWhiteOnBlue = "\x1b[1;37;44m";
const std::string kPlainReset = "\x1b[0;30m";
// The extra CR after CR LF is part of what the caller receives at each line end.
const std::string kLineEnd = "\r\n\r";

// Each character gets its own colour sequence. The reset follows it when the background digit is
// not 0, as with 1F; for black on black the colour sequence is itself 0;30, so it stands once
// before each letter. Background digit 8 or 9 means blinking on background 0 or 1, hence 9C draws
// as 12 on 1 with blink. The Ctrl-E literal is split because A is a hex digit and would otherwise
// join the escape.
TEST(PcbRender, CodeColoursEachCharacterForEachKindOfCaller) {
  struct Case {
    const char* name;
    Caller caller;
    std::string file;
    std::string sent;
    host::Cell first;  // the cell at row 1, column 1 afterwards
  } cases[] = {
      {"ansi caller",
       Caller::kAnsi,
       "@X1FHi\r\n",
       kWhiteOnBlue + "H" + kPlainReset + kWhiteOnBlue + "i" + kPlainReset + kLineEnd,
       {'H', host::MakeAttr(15, 1)}},
      {"plain caller", Caller::kPlain, "@X1FHi\r\n", "Hi" + kLineEnd, {'H', host::MakeAttr(15, 1)}},
      {"offline", Caller::kOffline, "@X1FHi\r\n", "", {'H', host::MakeAttr(15, 1)}},
      {"no code is black on black",
       Caller::kAnsi,
       "Hi\r\n",
       kPlainReset + "H" + kPlainReset + "i" + kLineEnd,
       {'H', host::MakeAttr(0, 0)}},
      {"no code offline", Caller::kOffline, "Hi", "", {'H', host::MakeAttr(0, 0)}},
      {"blinking for an ansi caller",
       Caller::kAnsi,
       "@X8CA",
       "\x1b[5;31mA" + kPlainReset + kLineEnd,
       {'A', host::MakeAttr(12, 0, true)}},
      {"blinking for a plain caller",
       Caller::kPlain,
       "@X9CA",
       "A" + kLineEnd,
       {'A', host::MakeAttr(12, 1, true)}},
      {"lower-case digits",
       Caller::kAnsi,
       "@x1fA",
       "\x1b[0;30;44mA" + kPlainReset + kLineEnd,
       {'A', host::MakeAttr(0, 1)}},
      {"ctrl-e never shown",
       Caller::kPlain,
       "\x05"
       "A\x05",
       "A" + kLineEnd,
       {'A', host::MakeAttr(0, 0)}},
  };
  for (const auto& c : cases) {
    DisplayRig rig(c.caller);
    rig.WriteFile("ANSI/T.PCB", c.file);
    RenderPcbFile(rig.terminal(), "ANSI\\T.PCB");
    EXPECT_EQ(rig.line().sent, c.sent) << c.name;
    EXPECT_EQ(rig.screen().At(1, 1), c.first) << c.name;
  }
}

TEST(PcbRender, ThePairCarriesAcrossLines) {
  DisplayRig rig(Caller::kAnsi);
  rig.WriteFile("ANSI/T.PCB", "@X0EA\r\nB\r\n");
  RenderPcbFile(rig.terminal(), "ANSI\\T.PCB");
  const std::string yellow = "\x1b[1;33m";
  EXPECT_EQ(rig.line().sent, yellow + "A" + kLineEnd + yellow + "B" + kLineEnd);
  EXPECT_EQ(rig.screen().At(2, 1), (host::Cell{'B', host::MakeAttr(14, 0)}));
  EXPECT_EQ(rig.screen().cursorRow(), 3);
}

TEST(PcbRender, ACodeCutShortTakesTheLineEnd) {
  DisplayRig rig(Caller::kPlain);
  rig.WriteFile("ANSI/T.PCB", "AB@X\r\nCD\r\n");
  RenderPcbFile(rig.terminal(), "ANSI\\T.PCB");
  // The unfinished code uses up the first line end, so both lines go out as one with a single line
  // end.
  EXPECT_EQ(rig.line().sent, "ABCD" + kLineEnd);
  EXPECT_EQ(rig.screen().RowText(1), "ABCD");
}

TEST(PcbRender, ClsClearsOnlyTheLocalScreenBeforeItsLine) {
  DisplayRig rig(Caller::kPlain);
  rig.WriteFile("ANSI/T.PCB", "@X07First\r\nSecond\r\nxCLSx\r\nLast\r\n");
  RenderPcbFile(rig.terminal(), "ANSI\\T.PCB");
  // The caller gets the letters CLS as ordinary text and no clear command. Locally the first two
  // lines vanish, and the line with CLS starts again at row 1.
  EXPECT_EQ(rig.line().sent,
            "First" + kLineEnd + "Second" + kLineEnd + "xCLSx" + kLineEnd + "Last" + kLineEnd);
  EXPECT_EQ(rig.screen().RowText(1), "xCLSx");
  EXPECT_EQ(rig.screen().RowText(2), "Last");
  EXPECT_EQ(rig.screen().RowText(3), "");
}

TEST(PcbRender, AVeryLongLineIsRenderedAndSentWhole) {
  DisplayRig rig(Caller::kPlain);
  // The a's fill 102400 / 80 = 1280 whole rows, so CLS starts a row of its own. After the line end
  // the cursor is on row 25, which leaves CLS on row 24 and a full row of a's above it. The clear
  // must come before the line starts, although CLS lies far beyond its beginning.
  std::string line(100 * 1024, 'a');
  line += "CLS";
  rig.WriteFile("ANSI/T.PCB", "@X07Before\r\n" + line + "\r\n");
  RenderPcbFile(rig.terminal(), "ANSI\\T.PCB");
  EXPECT_EQ(rig.line().sent, "Before" + kLineEnd + line + kLineEnd);
  EXPECT_EQ(rig.screen().RowText(23), std::string(80, 'a'));
  EXPECT_EQ(rig.screen().RowText(24), "CLS");
}

TEST(PcbRender, MissingFileShowsANoticeAndWaits) {
  DisplayRig rig(Caller::kAnsi);
  RenderPcbFile(rig.terminal(), "ANSI\\NONE.PCB");
  EXPECT_EQ(rig.line().sent, "");
  EXPECT_NE(rig.screen().RowText(15).find("File does not exist"), std::string::npos);
  // The two seconds pass on the virtual clock, so the notice costs the test no real time.
  EXPECT_EQ(rig.clock().NowMs(), 2000);
}

}  // namespace
}  // namespace quorven::common
