/*
 * Checks SendDisplayFile, which sends a display file to the caller while drawing it locally, and
 * the notices shown for files that can't be opened. Other files go out line by line as they are,
 * but a PCB file is rendered first. The tests also cover the flow around the lines: lost carrier,
 * a low clear-to-send signal, input that arrives meanwhile and the pause at the end. Time is
 * virtual, so exact durations can be compared.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/display/display_file.h"
#include "display_rig.h"

namespace quorven::common {
namespace {

using testing::DisplayRig;
using Caller = DisplayRig::Caller;

const std::string kAnsFile = "\x1b[1;31mRed\r\n\x1b[0mPlain\r\n";
// Differs from the file only by the extra CR after each line end; the escape sequences are
// untouched, even for a plain caller.
const std::string kAnsSent = "\x1b[1;31mRed\r\n\r\x1b[0mPlain\r\n\r";

TEST(SendDisplayFile, AnAnsFileGoesOutRawToEveryCaller) {
  for (Caller caller : {Caller::kAnsi, Caller::kPlain}) {
    DisplayRig rig(caller);
    rig.WriteFile("ANSI/MENU.ANS", kAnsFile);
    SendDisplayFile(rig.terminal(), "ANSI\\MENU.ANS");
    EXPECT_EQ(rig.line().sent, kAnsSent);
    // The sysop sees it drawn by the local interpreter.
    EXPECT_EQ(rig.screen().RowText(1), "Red");
    EXPECT_EQ(rig.screen().At(1, 1).attr, host::MakeAttr(12, 0));
    EXPECT_EQ(rig.screen().At(2, 1).attr, host::MakeAttr(7, 0));
    // The 50 ms are the pause after the last line; with clear-to-send high, the lines themselves
    // add no waiting.
    EXPECT_EQ(rig.clock().NowMs(), 50);
  }
}

TEST(SendDisplayFile, LinesEndAtCrAndAtABareLf) {
  DisplayRig rig(Caller::kPlain);
  // One file holds a bare LF, a bare CR, a CR LF and a last line without an end. All four go out
  // with the same line end.
  rig.WriteFile("ANSI/A.ASC", "one\ntwo\rthree\r\nfour");
  SendDisplayFile(rig.terminal(), "ANSI\\A.ASC");
  EXPECT_EQ(rig.line().sent, "one\r\n\rtwo\r\n\rthree\r\n\rfour\r\n\r");
  EXPECT_EQ(rig.screen().RowText(4), "four");
}

TEST(SendDisplayFile, APcbFileReachesTheCallerOnceRendered) {
  const std::string file = "@X1FHi\r\n@X0EBye\r\n";
  for (Caller caller : {Caller::kAnsi, Caller::kPlain}) {
    DisplayRig rendered(caller);
    rendered.WriteFile("ANSI/T.PCB", file);
    RenderPcbFile(rendered.terminal(), "ANSI\\T.PCB");

    DisplayRig rig(caller);
    rig.WriteFile("ANSI/T.PCB", file);
    SendDisplayFile(rig.terminal(), "ANSI\\T.PCB");
    // Equality with a direct render shows that the caller gets the rendered text once and does not
    // get the raw file as well.
    EXPECT_EQ(rig.line().sent, rendered.line().sent);
    EXPECT_EQ(rig.line().sent.find('@'), std::string::npos);
    EXPECT_EQ(rig.screen().Image(), rendered.screen().Image());
  }
  DisplayRig plain(Caller::kPlain);
  plain.WriteFile("ANSI/T.PCB", file);
  SendDisplayFile(plain.terminal(), "ANSI\\T.PCB");
  EXPECT_EQ(plain.line().sent, "Hi\r\n\rBye\r\n\r");
}

TEST(SendDisplayFile, CarrierLostStopsAtTheNextLine) {
  DisplayRig rig(Caller::kAnsi);
  rig.WriteFile("ANSI/LONG.ANS", "1\r\n2\r\n3\r\n4\r\n");
  int writes = 0;
  rig.line().onWrite = [&](const std::string&) {
    if (++writes == 2) rig.line().SetCarrier(false);
  };
  SendDisplayFile(rig.terminal(), "ANSI\\LONG.ANS");
  EXPECT_EQ(rig.line().sent, "1\r\n\r2\r\n\r");
  EXPECT_EQ(rig.screen().RowText(4), "4");  // the local screen shows it all
}

TEST(SendDisplayFile, ClearToSendLowWaitsPerLineAndStillSends) {
  DisplayRig rig(Caller::kPlain);
  rig.WriteFile("ANSI/T.ASC", "a\r\nb\r\nc\r\n");
  rig.line().SetClearToSend(false);
  rig.line().Receive("typed ahead");
  // Keys typed during the pauses are dropped too.
  rig.clock().sleepHook = [&](std::int64_t deadline) {
    rig.line().Receive("k");
    rig.clock().AdvanceTo(deadline);
  };
  SendDisplayFile(rig.terminal(), "ANSI\\T.ASC");
  EXPECT_EQ(rig.line().sent, "a\r\n\rb\r\n\rc\r\n\r");
  // Three lines wait 200 ms each and the final pause adds 50, so 650 ms in all. The line is sent
  // after its wait even though clear-to-send stays low.
  EXPECT_EQ(rig.clock().NowMs(), 3 * 200 + 50);
  EXPECT_EQ(rig.line().incoming, "k");  // only what came during the final pause
}

TEST(SendDisplayFile, ClearToSendHighKeepsTheCallersInput) {
  DisplayRig rig(Caller::kPlain);
  rig.WriteFile("ANSI/T.ASC", "a\r\nb\r\n");
  rig.line().Receive("1");
  SendDisplayFile(rig.terminal(), "ANSI\\T.ASC");
  // Input is dropped only while waiting for clear-to-send, so a menu choice typed early survives
  // here.
  EXPECT_EQ(rig.line().incoming, "1");
  EXPECT_EQ(rig.clock().NowMs(), 50);
}

TEST(SendDisplayFile, AMissingFileSendsNothing) {
  DisplayRig rig(Caller::kAnsi);
  SendDisplayFile(rig.terminal(), "ANSI\\NONE.ANS");
  EXPECT_EQ(rig.line().sent, "");
  // The name and the text are joined without a space, unlike the notices of ShowDisplayFile in the
  // next test.
  EXPECT_NE(rig.screen().RowText(15).find("ANSI\\NONE.ANSDoes not exist!"), std::string::npos);
}

// An empty name gets the same treatment as a missing file, so its notice begins with the space
// that follows the name.
TEST(ShowDisplayFile, MissingFilesGiveTheirNotices) {
  struct Case {
    const char* name;
    const char* notice;
  } cases[] = {
      {"ANSI\\NONE.ANS", "ANSI\\NONE.ANS Does not exist."},
      {"ANSI\\NONE.PCB", "ANSI\\NONE.PCB Does not exist."},
      {"", " Does not exist."},
  };
  for (const auto& c : cases) {
    DisplayRig rig(Caller::kAnsi);
    ShowDisplayFile(rig.terminal(), c.name);
    EXPECT_NE(rig.screen().RowText(15).find(c.notice), std::string::npos) << c.name;
    EXPECT_EQ(rig.line().sent, "");
  }
}

TEST(ShowDisplayFile, ADirectoryOfTheNameIsTreatedAsMissing) {
  DisplayRig rig(Caller::kAnsi);
  // The directory has the exact name of the file that is asked for, so checking merely that the
  // path exists would not be enough.
  std::filesystem::create_directories(rig.home() / "ANSI" / "MENU.ANS");
  SendDisplayFile(rig.terminal(), "ANSI\\MENU.ANS");
  EXPECT_EQ(rig.line().sent, "");
  EXPECT_NE(rig.screen().RowText(15).find("Does not exist"), std::string::npos);
}

TEST(SendDisplayFile, AHugeFileWithNulBytesAndNoLineEndIsSentWhole) {
  std::mt19937 random(7);
  // The bytes are random but exclude CR, LF and Ctrl-Z, so the whole 3 MiB form one line and just
  // one line end is added after it.
  std::string content(3 * 1024 * 1024, '\0');
  for (char& c : content) {
    do {
      c = static_cast<char>(random() & 0xFF);
    } while (c == '\r' || c == '\n' || c == '\x1a');  // a Ctrl-Z would end the text
  }
  DisplayRig rig(Caller::kAnsi);
  rig.WriteFile("ANSI/BIG.ANS", content);
  SendDisplayFile(rig.terminal(), "ANSI\\BIG.ANS");
  // A plain comparison inside EXPECT_TRUE keeps a failure from printing megabytes of binary data.
  EXPECT_TRUE(rig.line().sent == content + "\r\n\r");
  // Random bytes may contain escape sequences that move the cursor, so its exact row isn't
  // predicted, only that it stays on the screen.
  EXPECT_GE(rig.screen().cursorRow(), 1);
  EXPECT_LE(rig.screen().cursorRow(), 25);
}

}  // namespace
}  // namespace quorven::common
