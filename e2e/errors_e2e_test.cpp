// The real binary meeting real faults: the console's terminal hanging up, a full disk,
// a read-only home, too few descriptors, a planted link and a planted directory, the
// port taken. The node restarts or ends by its error table with a documented code
// (never 1), writes nothing outside its home and leaves no temporary file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/installation.h"
#include "e2e/support/raw_caller.h"

namespace quorven::e2e {
namespace {

constexpr int kErrorEndCode = 75;
constexpr char kStatsToday5[] = "\r\n5\r\n0\r\n";

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void Put(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char buf[16];
  std::strftime(buf, sizeof buf, "%m-%d-%Y", &t);
  return buf;
}

struct Run {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> prefix;  // run through this first (a shell setting a limit)
  const char* timeScale = "20";
};

// The node with its built-in modem on a raw loopback line, time running faster.
class FaultNode {
 public:
  explicit FaultNode(const std::function<void(Installation&)>& prepare = {})
      : port(Installation::FreePort()) {
    if (prepare) prepare(inst);
  }
  void Start(const Run& run) {
    options = inst.Launch(run.args);
    for (auto& [k, v] : options.env) {
      if (k == "QUORVEN_COM1") v = "modem:127.0.0.1:" + std::to_string(port) + ",raw";
      if (k == "ASAN_OPTIONS") v = "detect_leaks=0:verify_asan_link_order=0";
    }
    options.env.push_back({"QUORVEN_TIME_SCALE", run.timeScale});
    for (const auto& e : run.env) options.env.push_back(e);
    if (!run.prefix.empty()) {
      std::vector<std::string> argv = run.prefix;
      argv.insert(argv.end(), options.argv.begin(), options.argv.end());
      options.argv = argv;
    }
    screen = std::make_unique<PtyScreen>(options);
  }
  std::filesystem::path Home() const { return inst.home(); }
  std::string Stats() const { return Slurp(inst.home() / "DATA" / "QUORVEN.DAT"); }
  // Files anywhere in the installation whose names mark a temporary file.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(inst.home())) {
      const std::string name = e.path().filename();
      if (name.find(".tmp") != std::string::npos && !e.is_directory()) out.push_back(e.path());
    }
    return out;
  }
  // The temporary files that stay, by name: one may stand for a moment while the node
  // saves a file (the event table after a call), so they are looked at until none is.
  std::string TemporariesThatStay() {
    screen->WaitFor([&] { return Temporaries().empty(); }, 5s);
    std::string names;
    for (const std::string& name : Temporaries()) names += name + " ";
    return names;
  }
  // A caller in BBSDown mode: gets the notice and is hung up.
  bool CallTurnedAway() {
    Caller caller(port);
    return caller.connected() && caller.WaitFor("down for maintenance", 20s) &&
           caller.WaitHangUp(20s);
  }
  bool Running() {
    screen->Pump();
    return !screen->exited();
  }

  Installation inst;
  LaunchOptions options;
  int port;
  std::unique_ptr<PtyScreen> screen;
};

std::vector<std::pair<std::string, std::string>> Preload(const FaultNode& n,
                                                         const std::string& faults) {
  return {{"LD_PRELOAD", QUORVEN_FAULT_PRELOAD},
          {"QUORVEN_FAULTS", faults},
          {"QUORVEN_FAULT_UNDER", std::filesystem::canonical(n.Home()).string()}};
}

// The disk refusing every write below the home, with calls already counted today: each
// save fails, the node retries, restarts, and goes on answering; the counts on disk stay
// whole and no temporary file is left.
TEST(FaultsE2E, FullDiskOrReadOnlyHomeKeepsAnsweringAndTheOldCountsWhole) {
  struct Case {
    const char* name;
    const char* faults;
  } cases[] = {{"full disk", "write:1:ENOSPC+"},
               {"read-only home", "create:1:EROFS+,rename:1:EROFS+"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultNode node([](Installation& inst) {
      Put(inst.home() / "DATA" / "QUORVEN.DAT", Today() + kStatsToday5);
    });
    node.Start({{"/B"}, Preload(node, c.faults), {}});
    ASSERT_TRUE(node.screen->WaitForText("Modem Activity:", 20s)) << node.screen->Dump();
    const std::string before = node.Stats();
    ASSERT_TRUE(node.CallTurnedAway());
    // Written where the idle loop left the cursor, so it may wrap at the right edge.
    ASSERT_TRUE(node.screen->WaitFor(
        [&] { return node.screen->ContainsWrapped("System Error ERROR="); }, 30s))
        << node.screen->Dump();
    ASSERT_TRUE(node.screen->WaitForText("Modem Activity:", 30s)) << node.screen->Dump();
    EXPECT_TRUE(node.CallTurnedAway()) << "the restarted node did not answer";
    EXPECT_TRUE(node.Running());
    EXPECT_EQ(node.Stats(), before);
    EXPECT_EQ(node.TemporariesThatStay(), "");
    EXPECT_FALSE(std::filesystem::exists(node.Home() / "LOGS" / "ERROR.LOG") &&
                 !Slurp(node.Home() / "LOGS" / "ERROR.LOG").empty());
  }
}

// The disk full, or the file size limit reached (which would kill a process that does
// not ignore SIGXFSZ, without a word in any log).
TEST(FaultsE2E, FullDiskBeforeTheFirstCallEndsWithTheErrorCode) {
  for (const bool sizeLimit : {false, true}) {
    SCOPED_TRACE(sizeLimit ? "file size limit" : "full disk");
    FaultNode node(
        [](Installation& inst) { std::filesystem::remove(inst.home() / "DATA" / "QUORVEN.DAT"); });
    if (sizeLimit) {
      node.Start({{}, {}, {"/bin/sh", "-c", "ulimit -f 0 && exec \"$0\" \"$@\""}});
    } else {
      node.Start({{}, Preload(node, "write:1:ENOSPC+"), {}});
    }
    const auto status = node.screen->WaitExit(30s);
    ASSERT_TRUE(status) << node.screen->Dump();
    EXPECT_EQ(status->code, kErrorEndCode) << node.screen->Dump();
    EXPECT_EQ(node.TemporariesThatStay(), "");
    EXPECT_FALSE(std::filesystem::exists(node.Home() / "DATA" / "QUORVEN.DAT"));
  }
}

// The sanitizers' own checks need free descriptors (a pipe to probe memory), so under
// them a hard limit makes the checker fail first; there the shortage comes from the
// fault library instead: every file the node opens for writing fails with EMFILE.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(FaultsE2E, TooFewDescriptorsEndsWithTheErrorCodeNeverOne) {
  FaultNode node(
      [](Installation& inst) { std::filesystem::remove(inst.home() / "DATA" / "QUORVEN.DAT"); });
  if (kSanitized) {
    node.Start({{}, Preload(node, "create:1:EMFILE+"), {}});
  } else {
    node.Start({{}, {}, {"/bin/sh", "-c", "ulimit -n 9 && exec \"$0\" \"$@\""}});
  }
  const auto status = node.screen->WaitExit(30s);
  ASSERT_TRUE(status) << node.screen->Dump();
  EXPECT_EQ(status->code, kErrorEndCode) << node.screen->Output();
  EXPECT_EQ(node.TemporariesThatStay(), "");
}

TEST(FaultsE2E, LinkAtTheErrorLogIsNotFollowedWhenThePortIsTaken) {
  FaultNode node;
  const std::filesystem::path outside = node.inst.home().parent_path() / "outside.txt";
  Put(outside, "not yours\n");
  std::filesystem::create_symlink(outside, node.Home() / "LOGS" / "ERROR.LOG");
  // Someone else listens on the node's port.
  const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(node.port));
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  node.Start({{}, {}, {}});
  const auto status = node.screen->WaitExit(30s);
  close(taken);
  ASSERT_TRUE(status) << node.screen->Dump();
  EXPECT_EQ(status->code, kErrorEndCode) << node.screen->Dump();
  EXPECT_EQ(Slurp(outside), "not yours\n");
  EXPECT_TRUE(std::filesystem::is_symlink(node.Home() / "LOGS" / "ERROR.LOG"));
  EXPECT_GT(node.screen->CountInOutput("could not be logged in LOGS\\ERROR.LOG"), 0)
      << node.screen->Output();
}

TEST(FaultsE2E, DirectoryAtTheOldTemporaryNameDoesNotStopTheSave) {
  FaultNode node([](Installation& inst) {
    Put(inst.home() / "DATA" / "QUORVEN.DAT", Today() + kStatsToday5);
    std::filesystem::create_directory(inst.home() / "DATA" / "QUORVEN.DAT.tmp");
  });
  node.Start({{"/B"}, {}, {}});
  ASSERT_TRUE(node.screen->WaitForText("Modem Activity:", 20s)) << node.screen->Dump();
  ASSERT_TRUE(node.CallTurnedAway());
  ASSERT_TRUE(node.screen->WaitFor([&] { return node.Stats() == Today() + "\r\n6\r\n0\r\n"; }, 20s))
      << node.Stats();
  EXPECT_EQ(node.TemporariesThatStay(), "");
  EXPECT_FALSE(std::filesystem::exists(node.Home() / "LOGS" / "ERROR.LOG"));
}

TEST(FaultsE2E, ForkFailingForABoardKeepsTheCallerAndTheNodeGoing) {
  FaultNode node;
  node.Start({{}, Preload(node, "fork:1:EAGAIN+"), {}});
  ASSERT_TRUE(node.screen->WaitForText("Modem Activity:", 20s)) << node.screen->Dump();
  Caller caller(node.port);
  ASSERT_TRUE(caller.WaitFor("Welcome, caller.", 20s)) << caller.received();
  const int menus = caller.Count("Welcome, caller.");
  [[maybe_unused]] const ssize_t w = write(caller.fd(), "1", 1);
  // The board cannot start; the caller is counted and comes back to the menu.
  ASSERT_TRUE(caller.WaitFor("Loading...", 10s)) << caller.received();
  ASSERT_TRUE(caller.WaitFor("Welcome, caller.", 20s, menus + 1)) << caller.received();
  EXPECT_EQ(caller.Count("Welcome to Main Board!"), 0) << "the board started after all";
  EXPECT_TRUE(node.Running());
  EXPECT_EQ(node.Stats().substr(10), "\r\n1\r\n0\r\n");
}

TEST(FaultsE2E, StopSignalEndsInOrderAndTheNextStartRuns) {
  FaultNode node;
  node.Start({{}, {}, {}});
  ASSERT_TRUE(node.screen->WaitForText("Modem Activity:", 20s)) << node.screen->Dump();
  kill(node.screen->pid(), SIGTERM);
  const auto status = node.screen->WaitExit(10s);
  ASSERT_TRUE(status) << node.screen->Dump();
  EXPECT_EQ(status->code, 0);
  const auto area = node.inst.Marker().Read();
  EXPECT_EQ(std::string(area.begin(), area.begin() + 9), "Hi there!");
  node.Start({{}, {}, {}});
  EXPECT_TRUE(node.screen->WaitForText("Modem Activity:", 20s)) << node.screen->Dump();
}

double CpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string f;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(f);  // utime, stime
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The sysop's terminal hanging up (an ssh session that drops) with standard error sent
// to a file, as a sysop who keeps a log of it does: the node goes on headless, logs the
// loss once, answers calls, writes what it reports to that file at once instead of
// holding it for a screen nobody sees, and serves its console, so that the sysop can
// attach to it again.
TEST(FaultsE2E, ConsoleHangUpGoesHeadlessLogsOnceKeepsAnsweringAndCanBeAttached) {
  FaultNode node;
  const auto errors = node.Home() / "stderr.txt";
  // At the real pace, so that its idle cost is the one a sysop would see.
  node.Start({{}, {}, {"/bin/sh", "-c", "exec \"$@\" 2>\"" + errors.string() + "\"", "sh"}, "1"});
  ASSERT_TRUE(node.screen->WaitForText("Modem Activity:", 20s)) << node.screen->Dump();
  const int pid = node.screen->pid();
  node.screen->HangUp();
  const auto log = node.Home() / "LOGS" / "ERROR.LOG";
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (Slurp(log).find("ERROR 68 ") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(Slurp(log).find("ERROR 68 "), std::string::npos) << Slurp(log);
  EXPECT_TRUE(node.Running()) << "the node ended with its terminal";
  EXPECT_NE(Slurp(errors).find("the console's terminal has gone"), std::string::npos)
      << Slurp(errors);
  {
    Caller caller(node.port);
    ASSERT_TRUE(caller.connected());
    EXPECT_TRUE(caller.WaitFor("Welcome, caller.", 30s)) << caller.received();
  }
  const auto called = std::chrono::steady_clock::now() + 10s;
  while (Slurp(errors).find("quorven: call:") == std::string::npos &&
         std::chrono::steady_clock::now() < called) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(Slurp(errors).find("ended hung up by caller"), std::string::npos) << Slurp(errors);
  // Headless and idle, it does not spin.
  std::this_thread::sleep_for(3s);
  const double before = CpuSeconds(pid);
  std::this_thread::sleep_for(3s);
  const double used = CpuSeconds(pid) - before;
  std::printf("headless after the hang-up: %.2f s of CPU in 3 s (%.1f%% of a core)\n", used,
              used / 3 * 100);
  EXPECT_LT(used, 0.03 * 3) << "more than 1% of a core";
  EXPECT_TRUE(node.Running());
  const std::string entries = Slurp(log);
  EXPECT_EQ(entries.find("ERROR "), entries.rfind("ERROR "));  // one entry
  const auto area = node.inst.Marker().Read();
  EXPECT_EQ(std::string(area.begin(), area.begin() + 7), "QUORVEN");
  // The sysop attaches from a new terminal and has the status screen back.
  LaunchOptions attach = node.options;
  attach.argv = {QUORVEN_BINARY, "attach"};
  PtyScreen sysop(attach);
  EXPECT_TRUE(sysop.WaitForText("Modem Activity:", 10s)) << sysop.Dump() << Slurp(errors);
}

// The DOS shell at a terminal console whose standard error the sysop sent to a file:
// the shell's prompt and errors are on the screen, not in the file, and the shell holds
// none of the console's own descriptors (a door could draw on the sysop's screen or
// read the console's keys through one).
TEST(ConsoleChildE2E, ShellAtTheConsoleWritesItsErrorsThereAndHoldsNoConsoleDescriptor) {
  FaultNode node;
  const auto errors = node.Home() / "stderr.txt";
  node.Start({{},
              {{"SHELL", "/bin/sh"}},
              {"/bin/sh", "-c", "exec \"$@\" 2>\"" + errors.string() + "\"", "sh"}});
  ASSERT_TRUE(node.screen->WaitForText("Modem Activity:", 20s)) << node.screen->Dump();
  node.screen->Type("D");
  ASSERT_TRUE(node.screen->WaitFor([&] { return !node.screen->AltScreen(); }, 10s))
      << node.screen->Dump();
  node.screen->Type("echo on-screen-$((6*7)) >&2\r");
  ASSERT_TRUE(node.screen->WaitForText("on-screen-42", 10s)) << node.screen->Dump();
  // Below 10: the shell keeps its own copy of the terminal from 10 on.
  node.screen->Type(
      "t=$(readlink /proc/$$/fd/0); for f in /proc/$$/fd/[3-9]; do "
      "[ \"$(readlink $f)\" = \"$t\" ] && echo HELD$((1))-${f##*/}; done; echo looked-$((2*3))\r");
  ASSERT_TRUE(node.screen->WaitForText("looked-6", 10s)) << node.screen->Dump();
  EXPECT_FALSE(node.screen->Contains("HELD1-")) << node.screen->Dump();
  node.screen->Type("exit\r");
  ASSERT_TRUE(node.screen->WaitForText("Modem Activity:", 10s)) << node.screen->Dump();
  EXPECT_EQ(Slurp(errors).find("on-screen-42"), std::string::npos) << Slurp(errors);
}

}  // namespace
}  // namespace quorven::e2e
