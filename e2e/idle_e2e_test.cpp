// The status screen of the real binary in the demo installation, decoded by libvterm:
// it appears, F4 flips the sound field, Alt-Z shows the help screen and Enter leaves it,
// and Q leaves the program with the terminal given back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/installation.h"

namespace quorven::e2e {
namespace {

TEST(IdleE2E, StatusScreenKeysAndHelpScreen) {
  Installation inst;
  PtyScreen t(inst.Launch());
  ASSERT_TRUE(t.WaitForText("Modem Activity:", 10s)) << t.Dump();
  EXPECT_TRUE(t.AltScreen());
  EXPECT_EQ(t.CellText(5, 3), "│");
  EXPECT_NE(t.RowText(5).find("Inter-Quorven"), std::string::npos) << t.Dump();
  const int soundCol = 67;
  ASSERT_TRUE(t.WaitFor(
      [&] { return t.CellText(14, soundCol) + t.CellText(14, soundCol + 1) == "On"; }, 5s))
      << t.Dump();
  EXPECT_EQ(t.Cell(14, soundCol).pcFg(), 14);
  EXPECT_EQ(t.Cell(14, soundCol).pcBg(), 1);

  t.Press(Key::kF4);
  ASSERT_TRUE(t.WaitFor([&] { return t.CellText(14, soundCol + 1) == "f"; }, 5s)) << t.Dump();
  t.Press(Key::kF4);
  ASSERT_TRUE(t.WaitFor([&] { return t.CellText(14, soundCol + 1) == "n"; }, 5s)) << t.Dump();

  t.PressAlt('z');
  ASSERT_TRUE(t.WaitFor(
      [&] { return t.RowText(20).find("Press <RETURN> to return") != std::string::npos; }, 5s))
      << t.Dump();
  EXPECT_TRUE(t.Contains("<ALT>-Key Usage:")) << t.Dump();
  EXPECT_EQ(t.Cell(20, 32).pcFg(), 15);
  t.Press(Key::kEnter);
  ASSERT_TRUE(t.WaitForText("Modem Activity:", 5s)) << t.Dump();
  EXPECT_FALSE(t.Contains("<ALT>-Key Usage:"));

  t.Type("Q");
  const auto status = t.WaitExit(10s);
  ASSERT_TRUE(status) << t.Dump();
  EXPECT_EQ(status->code, 255);
  t.WaitQuiet();
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.Contains("ERRORLEVEL=255")) << t.Dump();
}

// The rows of the status screen that neither the clock, the modem's replies nor the
// activity bar change.
std::vector<std::string> StillRows(const PtyScreen& t) {
  std::vector<std::string> rows;
  for (int row = 2; row <= 24; ++row) {
    if (row != 12 && row != 19 && row != 20 && row != 22) rows.push_back(t.RowText(row));
  }
  return rows;
}

// A window made smaller and then larger again loses what was outside it; so does a
// screen written over by another program (a wall message). The node draws every cell
// again after a resize, and F3 does so whatever happened to the terminal.
TEST(IdleE2E, StatusScreenIsWholeAgainAfterAResizeAndAfterF3) {
  Installation inst;
  PtyScreen t(inst.Launch());
  ASSERT_TRUE(t.WaitForText("Modem Activity:", 10s)) << t.Dump();
  t.WaitQuiet(300ms);
  const std::vector<std::string> whole = StillRows(t);
  ASSERT_NE(whole[3].find("Inter-Quorven"), std::string::npos) << t.Dump();

  t.Resize(15, 50);
  t.WaitQuiet(700ms);
  t.Resize(25, 80);
  EXPECT_TRUE(t.WaitFor([&] { return StillRows(t) == whole; }, 5s)) << t.Dump();

  const std::string terminal = "/proc/" + std::to_string(t.pid()) + "/fd/1";
  std::ofstream other(terminal, std::ios::binary);
  ASSERT_TRUE(other) << terminal;
  other << "\x1b[H\x1b[2JBroadcast message from root" << std::flush;
  ASSERT_TRUE(t.WaitForText("Broadcast message", 5s)) << t.Dump();
  t.Press(Key::kF3);
  EXPECT_TRUE(t.WaitFor([&] { return StillRows(t) == whole; }, 5s)) << t.Dump();
  EXPECT_FALSE(t.Contains("Broadcast message")) << t.Dump();
}

// The screen saver asks the terminal for mouse motion reports only while it shows; a move
// of the mouse (reported cell by cell, as a terminal does) brings the status screen back.
TEST(IdleE2E, MouseMoveEndsTheScreenSaver) {
  Installation inst;
  const auto cfg = inst.home() / "QUORVEN.CFG";
  std::ifstream in(cfg, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::vector<std::string> lines;
  std::istringstream split(text);
  for (std::string line; std::getline(split, line);) lines.push_back(line);
  lines.at(6) = "1\r";  // the saver after one minute
  std::ofstream out(cfg, std::ios::binary | std::ios::trunc);
  for (const auto& line : lines) out << line << "\n";
  out.close();
  LaunchOptions o = inst.Launch();
  o.env.push_back({"QUORVEN_TIME_SCALE", "20"});  // the minute passes in three seconds
  PtyScreen t(o);
  ASSERT_TRUE(t.WaitForText("Modem Activity:", 10s)) << t.Dump();
  EXPECT_EQ(t.CountInOutput("\x1b[?1003h"), 0) << "no motion reports while idle";
  ASSERT_TRUE(t.WaitFor([&] { return !t.Contains("Modem Activity:"); }, 20s)) << t.Dump();
  ASSERT_TRUE(t.WaitFor([&] { return t.CountInOutput("\x1b[?1003h") == 1; }, 2s));
  t.WaitQuiet(300ms);
  EXPECT_FALSE(t.Contains("Modem Activity:"));
  for (int col = 20; col < 23; ++col) {
    t.Send("\x1b[<35;" + std::to_string(col) + ";10M");  // a move, no button held
    t.WaitQuiet(50ms);
  }
  ASSERT_TRUE(t.WaitForText("Modem Activity:", 5s)) << t.Dump();
  EXPECT_EQ(t.CountInOutput("\x1b[?1003l"), 1) << "motion reports off again";
}

}  // namespace
}  // namespace quorven::e2e
