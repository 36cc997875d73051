// The host stand-ins: DOS names, the running marker, the open text and the clocks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <vector>

#include "host/clock.h"
#include "host/dos_path.h"
#include "host/error.h"
#include "host/line.h"
#include "host/marker.h"

namespace quorven::host {
namespace {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/quorven-host-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(DosPath, MatchesWithoutRegardToCaseAndCreatesAsWritten) {
  TempDir home;
  std::filesystem::create_directory(home.path() / "Bat");
  std::ofstream(home.path() / "Bat" / "bbs1.bat") << "x";
  EXPECT_EQ(ResolveDosPath(home.path(), "BAT\\BBS1.BAT"), home.path() / "Bat" / "bbs1.bat");
  EXPECT_EQ(ResolveDosPath(home.path(), "BAT\\NEW.TXT"), home.path() / "Bat" / "NEW.TXT");
  EXPECT_TRUE(DosFileExists(home.path(), "bat\\BBS1.bat"));
  EXPECT_TRUE(DosFileExists(home.path(), "BAT"));
  EXPECT_FALSE(DosFileExists(home.path(), "BAT\\BBS2.BAT"));
  EXPECT_FALSE(DosFileExists(home.path(), ""));
}

TEST(DosPath, NamesThatLeaveHomeAreRefused) {
  TempDir home;
  for (const char* name : {"..\\etc\\passwd", "\\etc\\passwd", "/etc/passwd", "C:\\AUTOEXEC.BAT",
                           "BAT\\..\\..\\x", "BAT/../../x"}) {
    try {
      ResolveDosPath(home.path(), name);
      ADD_FAILURE() << name;
    } catch (const HostError& e) {
      EXPECT_EQ(e.code(), code::kPathFileAccess) << name;
    }
    EXPECT_FALSE(DosFileExists(home.path(), name)) << name;
  }
}

TEST(DosPath, HiddenEntriesAreNotFound) {
  TempDir home;
  std::ofstream(home.path() / ".hidden") << "x";
  EXPECT_FALSE(DosFileExists(home.path(), ".hidden"));
}

TEST(Marker, PerNodeAndInstallationInAPrivateDirectory) {
  TempDir runtime;
  const auto dir = runtime.path() / "quorven";
  FileMarker a(dir, "/srv/bbs", "1");
  FileMarker b(dir, "/srv/bbs", "2");
  FileMarker c(dir, "/srv/other", "1");
  EXPECT_EQ(a.Read()[0], 0);
  auto text = [](Marker& m, size_t n) {
    const auto area = m.Read();
    return std::string(area.begin(), area.begin() + static_cast<long>(n));
  };
  a.Write("QUORVEN");
  EXPECT_EQ(text(a, 7), "QUORVEN");
  EXPECT_EQ(b.Read()[0], 0);
  EXPECT_EQ(c.Read()[0], 0);
  a.Write("Hi there!");
  EXPECT_EQ(text(a, 9), "Hi there!");
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The owner holds a lock the kernel drops with the process: another open of the file
// (here a second FileMarker, as another process would) sees a live owner until it is
// released, and none once the owning process has ended without a word.
TEST(Marker, OwnerIsAliveUntilReleasedOrGone) {
  TempDir runtime;
  const auto dir = runtime.path() / "quorven";
  FileMarker mine(dir, "/srv/bbs", "1");
  FileMarker other(dir, "/srv/bbs", "1");
  EXPECT_FALSE(other.OwnerAlive()) << "no file yet";
  mine.Write("QUORVEN");
  EXPECT_FALSE(other.OwnerAlive()) << "written but not claimed";
  mine.Claim();
  EXPECT_TRUE(other.OwnerAlive());
  EXPECT_TRUE(mine.OwnerAlive());
  other.Claim();  // taken: the second copy runs without it
  mine.Release();
  EXPECT_FALSE(other.OwnerAlive());
  const pid_t child = fork();
  if (child == 0) {
    FileMarker owner(dir, "/srv/bbs", "1");
    owner.Claim();
    _exit(owner.OwnerAlive() ? 0 : 1);  // ends without releasing
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(mine.OwnerAlive()) << "a dead owner's lock outlived it";
}

TEST(Marker, RefusesALinkPlantedInItsPlace) {
  TempDir runtime;
  const auto dir = runtime.path() / "quorven";
  FileMarker m(dir, "/srv/bbs", "1");
  m.Write("Hi there!");
  const auto victim = runtime.path() / "victim";
  std::ofstream(victim) << "keep";
  std::filesystem::remove(m.path());
  std::filesystem::create_symlink(victim, m.path());
  EXPECT_THROW(m.Write("QUORVEN"), HostError);
  std::ifstream in(victim);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "keep");
}

TEST(ComSpec, Parse) {
  auto p = ParseComSpec("COM2:38400,N,8,1,IR5");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->port, 2);
  EXPECT_EQ(p->speed, 38400);
  EXPECT_EQ(p->irq, 5);
  EXPECT_FALSE(p->keepDtr);
  auto dt = ParseComSpec("COM1:2400,N,8,1,DT");
  ASSERT_TRUE(dt);
  EXPECT_TRUE(dt->keepDtr);
  for (const char* bad : {"", "COM:2400,N,8,1", "COM1:,N,8,1", "COM1:2400,E,7,1", "LPT1:2400,N,8,1",
                          "COM1:2400,N,8,1,XX", "COM0:2400,N,8,1"}) {
    EXPECT_FALSE(ParseComSpec(bad)) << bad;
  }
}

TEST(Clock, CivilTimeRoundTrip) {
  const CivilTime t{1996, 3, 7, 23, 59, 58};
  EXPECT_EQ(ToEpochSeconds(t), 826243198);
  const CivilTime back = FromEpochSeconds(ToEpochSeconds(t) + 3);
  EXPECT_EQ(back.day, 8);
  EXPECT_EQ(back.hour, 0);
  EXPECT_EQ(back.second, 1);
}

TEST(Clock, VirtualClockMovesOnlyWhenMoved) {
  VirtualClock clock({2026, 12, 31, 23, 59, 0});
  EXPECT_EQ(clock.NowMs(), 0);
  clock.SleepUntil(61000, {});
  EXPECT_EQ(clock.NowMs(), 61000);
  const CivilTime t = clock.Now();
  EXPECT_EQ(t.year, 2027);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 1);
}

// A thread with a poll() of its own learns how long to wait from its clock; on virtual
// time it waits until the clock tells it that time moved.
TEST(Clock, ThreadsWaitOnRealTimeOrForTheVirtualClocksMove) {
  struct Case {
    double scale;
    std::int64_t from, deadline;
    int realMs;
  } cases[] = {
      {1, 0, 1000, 1000}, {100, 0, 2000, 20}, {3, 5, 15, 4}, {1, 10, 10, 0}, {1, 10, 3, 0}};
  for (const Case& c : cases) {
    RealClock clock(c.scale);
    EXPECT_EQ(clock.PollTimeoutMs(c.from, c.deadline), c.realMs) << c.scale << " " << c.deadline;
  }
  VirtualClock clock;
  EXPECT_EQ(clock.PollTimeoutMs(0, 1), -1);
  EXPECT_EQ(clock.PollTimeoutMs(5, 5), 0);

  std::vector<std::int64_t> seen;
  const int id = clock.AddJumpListener([&] { seen.push_back(clock.NowMs()); });
  clock.Advance(40);
  clock.AdvanceTo(100);
  clock.AdvanceTo(90);  // not a move: time does not go back
  clock.SleepUntil(250, {});
  clock.RemoveJumpListener(id);
  clock.Advance(1);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{40, 100, 250}));
  EXPECT_EQ(clock.NowMs(), 251);
}

// When the time of day next reaches a whole minute, on the clock's own scale: virtual
// time exactly, across midnight and a setting of the date; real time whatever its scale.
TEST(Clock, NextMinuteOfTheTimeOfDay) {
  VirtualClock clock({2026, 12, 31, 23, 59, 30});
  EXPECT_EQ(clock.NextMinuteMs(), 30000);
  clock.Advance(29999);
  EXPECT_EQ(clock.NextMinuteMs(), 30000);
  clock.Advance(1);  // midnight
  EXPECT_EQ(clock.NextMinuteMs(), 90000);
  clock.Advance(500);
  clock.SetCivil({2027, 1, 1, 8, 0, 15});
  EXPECT_EQ(clock.NextMinuteMs(), 30500 + 45000);

  for (const double scale : {1.0, 60.0}) {
    RealClock real(scale);
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int second = real.Now().second;
      const std::int64_t left = real.NextMinuteMs() - real.NowMs();
      if (real.Now().second != second) continue;  // a second passed between the looks
      EXPECT_GT(left, 0) << scale;
      EXPECT_LE(left, static_cast<std::int64_t>((60 - second) * 1000 * scale) + 1) << scale;
      EXPECT_GE(left, static_cast<std::int64_t>((59 - second) * 1000 * scale)) << scale;
      break;
    }
  }
}

// Only a factor that shortens waits, and not to nothing, is taken.
TEST(Clock, TimeScaleIsAFactorFromOneToTheLimit) {
  struct Case {
    const char* text;
    std::optional<double> scale;
  } cases[] = {
      {"1", 1.0},          {"20", 20.0},          {"2.5", 2.5},          {"1000", 1000.0},
      {"", std::nullopt},  {"inf", std::nullopt}, {"nan", std::nullopt}, {"0.5", std::nullopt},
      {"0", std::nullopt}, {"-3", std::nullopt},  {"5x", std::nullopt},  {"1e9", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ParseTimeScale(c.text), c.scale) << c.text;
}

TEST(Clock, ScaledRealClockShortensWaits) {
  RealClock clock(100.0);
  const auto start = clock.NowMs();
  clock.SleepUntil(start + 2000, {});  // 20 ms of real time
  EXPECT_GE(clock.NowMs(), start + 2000);
}

}  // namespace
}  // namespace quorven::host
