// The status screen of the real binary in the demo installation, decoded by libvterm:
// it appears, F4 flips the sound field, Alt-Z shows the help screen and Enter leaves it,
// and Q leaves the program with the terminal given back.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorven::e2e
