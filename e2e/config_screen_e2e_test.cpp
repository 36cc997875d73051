// The configuration screen of the real binary at a console (a pseudo-terminal decoded by
// libvterm): S opens it over the status screen, B and J change the BBS name and the
// first board's name, Q saves QUORVEN.CFG with CR LF line ends and the status screen
// comes back showing the board's new name; S again shows the new BBS name.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/installation.h"

namespace quorven::e2e {
namespace {

bool RowHas(const PtyScreen& t, int row, std::string_view text) {
  return t.RowText(row).find(text) != std::string::npos;
}

// A field key, then the answer once the entry waits for it (a key typed before the
// entry starts is not the entry's), then the screen drawn again with the value.
void Change(PtyScreen& t, const std::string& key, const std::string& answer, int row) {
  t.Type(key);
  ASSERT_TRUE(t.WaitFor([&] { return RowHas(t, 22, "Change to:"); }, 5s)) << t.Dump();
  t.Type(answer + "\r");
  ASSERT_TRUE(t.WaitFor([&] { return RowHas(t, row, answer) && !RowHas(t, 22, "Change"); }, 5s))
      << t.Dump();
}

TEST(ConfigScreenE2E, ChangeTheBbsNameAndSave) {
  Installation inst;
  const std::filesystem::path cfg = inst.home() / "QUORVEN.CFG";
  const std::string before = FileBytes(cfg);
  PtyScreen t(inst.Launch());
  ASSERT_TRUE(t.WaitForText("Modem Activity:", 10s)) << t.Dump();

  t.Type("S");
  ASSERT_TRUE(t.WaitFor([&] { return RowHas(t, 22, "Command?"); }, 5s)) << t.Dump();
  EXPECT_TRUE(RowHas(t, 2, "Inter-Quorven Configuration")) << t.Dump();
  EXPECT_TRUE(RowHas(t, 5, "B) BBS Name:     Quorven Demo")) << t.Dump();
  EXPECT_TRUE(RowHas(t, 12, "I) KeyWord:      ********")) << t.Dump();
  EXPECT_EQ(t.Cell(5, 19).pcFg(), 11);
  EXPECT_EQ(t.Cell(5, 5).pcFg(), 13);
  EXPECT_EQ(t.Cell(5, 2).pcFg(), 14);
  EXPECT_FALSE(t.Contains("Modem Activity:"));

  Change(t, "B", "Night Owl BBS", 5);
  Change(t, "j", "Owl Main", 13);
  // Nothing is written before Q.
  EXPECT_EQ(FileBytes(cfg), before);

  t.Type("Q");
  ASSERT_TRUE(t.WaitForText("Modem Activity:", 10s)) << t.Dump();
  ASSERT_TRUE(t.WaitFor([&] { return RowHas(t, 10, "Owl Main:"); }, 5s)) << t.Dump();

  const std::string saved = FileBytes(cfg);
  EXPECT_EQ(saved.rfind("Demo Sysop\r\nNight Owl BBS\r\n\r\n1\r\n38400\r\n", 0), 0u) << saved;
  size_t lineEnds = 0;
  for (size_t pos = saved.find("\r\n"); pos != std::string::npos; pos = saved.find("\r\n", pos + 2))
    ++lineEnds;
  EXPECT_EQ(lineEnds, 17u);
  EXPECT_EQ(saved.substr(saved.size() - 4), "\r\n\r\n");        // line 17, empty as it was
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 17);  // no bare line feed
  EXPECT_NE(saved.find("\r\nOwl Main\r\n"), std::string::npos);

  // The running node holds the new name: the screen shows it again.
  t.Type("S");
  ASSERT_TRUE(t.WaitFor([&] { return RowHas(t, 22, "Command?"); }, 5s)) << t.Dump();
  EXPECT_TRUE(RowHas(t, 5, "B) BBS Name:     Night Owl BBS")) << t.Dump();
  t.Type("Q");
  ASSERT_TRUE(t.WaitForText("Modem Activity:", 10s)) << t.Dump();

  t.Type("Q");
  const auto status = t.WaitExit(10s);
  ASSERT_TRUE(status) << t.Dump();
  EXPECT_EQ(status->code, 255);
}

TEST(ConfigScreenE2E, NewSpeedReachesTheBuiltInModemWhichKeepsListening) {
  Installation inst;
  LaunchOptions options = inst.Launch();
  // The call's waits (answer, terminal query) shortened; the screen does not wait.
  options.env.push_back({"QUORVEN_TIME_SCALE", "5"});
  PtyScreen t(options);
  ASSERT_TRUE(t.WaitForText("Modem Activity:", 10s)) << t.Dump();
  t.Type("S");
  ASSERT_TRUE(t.WaitFor([&] { return RowHas(t, 22, "Command?"); }, 5s)) << t.Dump();
  EXPECT_TRUE(RowHas(t, 8, "E) Baud Rate:    38400")) << t.Dump();
  Change(t, "E", "19200", 8);
  t.Type("Q");
  ASSERT_TRUE(t.WaitForText("Modem Activity:", 10s)) << t.Dump();

  // A call on the same port: the modem answers at the speed the line was opened with.
  PtyScreen caller(TelnetCall(ModemPortOf(options)));
  ASSERT_TRUE(caller.WaitForText("Welcome, caller.", 30s)) << caller.Dump() << t.Dump();
  caller.Type("1");
  ASSERT_TRUE(caller.WaitFor([&] { return caller.CountInOutput("connected at 19200") > 0; }, 15s))
      << caller.Dump();
  caller.Type("\r");
  ASSERT_TRUE(caller.WaitFor([&] { return caller.CountInOutput("Welcome, caller.") >= 2; }, 20s))
      << caller.Dump();
  caller.Type("H");
  ASSERT_TRUE(caller.WaitForText("Connection closed", 15s)) << caller.Dump();
}

}  // namespace
}  // namespace quorven::e2e
