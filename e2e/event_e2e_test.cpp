// A timed event end to end: the real quorven binary under libfaketime, its clock set a
// minute before the event (and running ten times fast), the batch file run once, a
// real telnet caller finding the line busy meanwhile, the status screen back with the
// flag saved; then the clock carried across midnight clears the flag and the event
// runs again the next morning.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e/installation.h"

namespace quorven::e2e {
namespace {

constexpr char kFakeTimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void Write(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// The node's clock: starts at the time written, from the moment it is written, ten
// times as fast as real time (the node's waits shrink alike).
void SetClock(const std::filesystem::path& file, const std::string& time) {
  Write(file, "@" + time + " x10\n");
}

TEST(EventE2E, RunsOnceWithTheLineBusyAndAgainAfterMidnight) {
  if (!std::filesystem::exists(kFakeTimeLibrary)) GTEST_FAIL() << "libfaketime is not installed";
  Installation inst;
  const auto home = inst.home();
  const auto clockFile = home.parent_path() / "faketime";
  // The batch file leaves a mark with the node's day (its clock restarts in a child)
  // and waits for the test (at most a minute) so a caller can try the line meanwhile.
  Write(home / "BAT" / "EVENT1.BAT",
        "head -n 1 DATA/QUORVEN.DAT | tr -d '\\r' >> EVENT1.RAN\n"
        "i=0; while [ ! -e GO ] && [ $i -lt 600 ]; do sleep 1; i=$((i+1)); done\n");
  Write(home / "DATA" / "EVENT.DAT",
        std::string("08:00 AM10") + "12:00 AM00" + "12:00 AM00" + "12:00 AM00" + "12:00 AM00");
  SetClock(clockFile, "2026-12-22 07:59:00");

  LaunchOptions o = inst.Launch();
  o.env.push_back({"LD_PRELOAD", kFakeTimeLibrary});
  o.env.push_back({"FAKETIME_TIMESTAMP_FILE", clockFile.string()});
  o.env.push_back({"FAKETIME_NO_CACHE", "1"});
  o.env.push_back({"TZ", "UTC"});
  // The sanitizer runtime of a test build does not mind coming after the preload.
  for (auto& [k, v] : o.env) {
    if (k == "ASAN_OPTIONS") v += ":verify_asan_link_order=0";
  }
  PtyScreen local(o);
  ASSERT_TRUE(local.WaitForText("Modem Activity:", 10s)) << local.Dump();
  EXPECT_TRUE(local.WaitForText("7:59 AM", 5s)) << local.Dump();
  EXPECT_FALSE(std::filesystem::exists(home / "EVENT1.RAN"));

  // 08:00: the event runs, the line is busy for a caller.
  ASSERT_TRUE(local.WaitFor([&] { return std::filesystem::exists(home / "EVENT1.RAN"); }, 30s))
      << local.Dump();
  EXPECT_TRUE(local.WaitForText("Running Event #1", 5s)) << local.Dump();
  {
    LaunchOptions t;
    t.argv = {"telnet", "127.0.0.1", ModemPortOf(o)};
    PtyScreen caller(t);
    EXPECT_TRUE(caller.WaitForText("BUSY", 15s)) << caller.Dump();
    EXPECT_TRUE(caller.WaitForText("Connection closed", 15s)) << caller.Dump();
  }
  Write(home / "GO", "");
  ASSERT_TRUE(local.WaitFor(
      [&] { return local.Contains("Modem Activity:") && !local.Contains("Running Event"); }, 15s))
      << local.Dump();
  ASSERT_TRUE(
      local.WaitFor([&] { return Slurp(home / "DATA" / "EVENT.DAT").substr(8, 2) == "11"; }, 5s));
  // A minute later it has still run once.
  ASSERT_TRUE(local.WaitFor([&] { return local.Contains("8:01 AM"); }, 15s)) << local.Dump();
  EXPECT_EQ(Slurp(home / "EVENT1.RAN"), "12-22-2026\n");

  // Across midnight: the day change clears the flag.
  SetClock(clockFile, "2026-12-22 23:59:40");
  ASSERT_TRUE(
      local.WaitFor([&] { return Slurp(home / "DATA" / "EVENT.DAT").substr(8, 2) == "10"; }, 30s))
      << local.Dump();
  EXPECT_EQ(Slurp(home / "DATA" / "QUORVEN.DAT").substr(0, 10), "12-23-2026");
  EXPECT_EQ(Slurp(home / "EVENT1.RAN"), "12-22-2026\n");

  // The next morning it runs again.
  SetClock(clockFile, "2026-12-23 07:59:40");
  ASSERT_TRUE(
      local.WaitFor([&] { return Slurp(home / "EVENT1.RAN") == "12-22-2026\n12-23-2026\n"; }, 30s))
      << Slurp(home / "EVENT1.RAN") << local.Dump();
  ASSERT_TRUE(
      local.WaitFor([&] { return Slurp(home / "DATA" / "EVENT.DAT").substr(8, 2) == "11"; }, 15s));
  EXPECT_TRUE(local.WaitForText("Modem Activity:", 10s)) << local.Dump();
}

}  // namespace
}  // namespace quorven::e2e
