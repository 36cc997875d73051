// The real binary run as a service runs it, headless: every stop a sysop must know of is
// one line on standard error with its documented exit code, and nothing waits; a stop
// signal ends the node in order in every state, and a node killed outright does not keep
// the next start from running.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <thread>

#include "e2e/installation.h"
#include "e2e/support/headless_process.h"
#include "e2e/support/raw_caller.h"

namespace quorven::e2e {
namespace {

constexpr int kErrorEndCode = 75;
constexpr auto kStopLimit = 5s;

void Put(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A listening socket on a loopback port (the port "in use").
class Listener {
 public:
  explicit Listener(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 1) == 0;
  }
  ~Listener() { close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// One headless node of a temporary installation, its modem on a raw loopback line.
class ServiceNode {
 public:
  ServiceNode() : port(Installation::FreePort()) {}
  LaunchOptions Options(const std::vector<std::string>& args = {},
                        const std::string& timeScale = "1") const {
    LaunchOptions o = inst.Launch(args);
    for (auto& [k, v] : o.env) {
      if (k == "QUORVEN_COM1") v = "modem:127.0.0.1:" + std::to_string(port) + ",raw";
      if (k == "ASAN_OPTIONS") v = "detect_leaks=0:verify_asan_link_order=0";
    }
    o.env.push_back({"QUORVEN_CONSOLE", "headless"});
    o.env.push_back({"QUORVEN_TIME_SCALE", timeScale});
    return o;
  }
  std::unique_ptr<HeadlessProcess> Start(const LaunchOptions& o) const {
    return std::make_unique<HeadlessProcess>(o);
  }
  std::string MarkerText() const {
    const auto area = inst.Marker().Read();
    return std::string(area.begin(), area.begin() + 9);
  }
  // Waits until the node has claimed its marker and listens on its port (read from the
  // kernel's socket tables: a probe that connected would be a call).
  // A run started with /CLEAR clears its own marker as well: markerSet false.
  bool WaitRunning(HeadlessProcess& node, bool markerSet = true) const {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline && !node.exited()) {
      if (MarkerText().starts_with("QUORVEN") == markerSet && Listening()) return true;
      node.WaitExit(50ms);
    }
    return false;
  }
  bool Listening() const {
    char local[16];
    std::snprintf(local, sizeof local, ":%04X ", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      std::ifstream in(table);
      std::string line;
      while (std::getline(in, line)) {
        // "sl local_address rem_address st ...": st 0A is LISTEN.
        const std::size_t at = line.find(local);
        if (at != std::string::npos && at < 60 && line.find(" 0A ") != std::string::npos)
          return true;
      }
    }
    return false;
  }
  std::string Stats() const { return FileBytes(inst.home() / "DATA" / "QUORVEN.DAT"); }

  Installation inst;
  int port;
};

// Every line the node wrote to standard error names the node.
void ExpectNodeLines(const std::string& error, const std::string& node = "1") {
  std::size_t at = 0;
  while (at < error.size()) {
    const std::size_t end = error.find('\n', at);
    const std::string line = error.substr(at, end - at);
    if (line.starts_with("quorven: ")) {
      EXPECT_TRUE(line.starts_with("quorven: node " + node + ": ")) << line;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

struct StopCase {
  const char* name;
  std::function<void(ServiceNode&)> prepare;
  std::vector<std::pair<std::string, std::string>> env;
  int code;
  std::vector<std::string> says;  // all on one line of standard error
};

bool OneLineHoldsAll(const std::string& error, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  while (at < error.size()) {
    const std::size_t end = error.find('\n', at);
    const std::string line = error.substr(at, end - at);
    bool all = true;
    for (const auto& p : parts) all = all && line.find(p) != std::string::npos;
    if (all) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

TEST(ServiceE2E, EveryStopIsOneLineOnStandardErrorWithItsCodeAndNothingWaits) {
  std::string tooLong;
  for (int i = 1; i <= 600; ++i) tooLong += "line " + std::to_string(i) + "\r\n";
  const StopCase cases[] = {
      {"missing configuration",
       [](ServiceNode& n) { std::filesystem::remove(n.inst.home() / "QUORVEN.CFG"); },
       {},
       0,
       {"quorven: node 1: ", "QUORVEN.CFG is missing!"}},
      {"600-line configuration",
       [&tooLong](ServiceNode& n) { Put(n.inst.home() / "QUORVEN.CFG", tooLong); },
       {},
       200,
       {"quorven: node 1: ", "There has been an error,#9", "Subscript larger than Array!",
        "QUORVEN.CFG"}},
      {"missing DATA directory",
       [](ServiceNode& n) { std::filesystem::remove_all(n.inst.home() / "DATA"); },
       {},
       200,
       {"quorven: node 1: ", "sub directory DATA is missing", "run SETUP.EXE"}},
      {"configuration without a COM port, as setup leaves it when Enter is pressed",
       [](ServiceNode& n) {
         const auto cfg = n.inst.home() / "QUORVEN.CFG";
         std::string text = FileBytes(cfg);
         std::size_t line4 = 0;
         for (int i = 0; i < 3; ++i) line4 = text.find("\r\n", line4) + 2;
         text.erase(line4, text.find("\r\n", line4) - line4);
         Put(cfg, text);
       },
       {},
       kErrorEndCode,
       {"quorven: node 1: ", "error 64", "\"COM:", "names no port", "COM port"}},
      {"device name that cannot be read",
       {},
       {{"QUORVEN_COM1", "modem:::1:2392"}},
       kErrorEndCode,
       {"quorven: node 1: ", "\"modem:::1:2392\" is not a device name", "modem:[IPV6-ADDRESS]:PORT",
        "serial:DEVICE"}},
      {"serial device that does not exist",
       {},
       {{"QUORVEN_COM1", "serial:/dev/quorven-no-such-port"}},
       kErrorEndCode,
       {"quorven: node 1: ", "error ", "/dev/quorven-no-such-port"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceNode node;
    if (c.prepare) c.prepare(node);
    LaunchOptions o = node.Options();
    for (const auto& e : c.env) o.env.push_back(e);
    auto run = node.Start(o);
    const auto code = run->WaitExit(kStopLimit);
    ASSERT_TRUE(code) << "still running after 5 s; standard error: " << run->error();
    EXPECT_EQ(*code, c.code) << run->error();
    EXPECT_TRUE(OneLineHoldsAll(run->error(), c.says)) << run->error();
    ExpectNodeLines(run->error());
    EXPECT_FALSE(node.MarkerText().starts_with("QUORVEN")) << "the marker was left set";
  }
}

// A serial device that cannot show the modem's signals (here a pseudo-terminal): no
// carrier can ever be seen, so the sysop is told, on standard error.
TEST(ServiceE2E, SerialDeviceWithoutModemLinesIsSaid) {
  ServiceNode node;
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  LaunchOptions o = node.Options();
  o.env.push_back({"QUORVEN_COM1",
                   "serial:/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(slave)});
  auto run = node.Start(o);
  const std::string notice = "has no modem lines: carrier and ring count as absent";
  EXPECT_TRUE(run->WaitForError(notice, 20s)) << run->error();
  const std::string& error = run->error();
  EXPECT_TRUE(OneLineHoldsAll(error, {"quorven: node 1: serial device: The serial device",
                                      "/fd/" + std::to_string(slave), notice}))
      << error;
  run->Signal(SIGTERM);
  EXPECT_EQ(run->WaitExit(kStopLimit), 0) << run->error();
  close(master);
  close(slave);
}

TEST(ServiceE2E, PortInUseIsOneLineAndTheErrorCode) {
  ServiceNode node;
  Listener taken(node.port);
  ASSERT_TRUE(taken.ok());
  auto run = node.Start(node.Options());
  const auto code = run->WaitExit(kStopLimit);
  ASSERT_TRUE(code) << run->error();
  EXPECT_EQ(*code, kErrorEndCode);
  EXPECT_TRUE(OneLineHoldsAll(
      run->error(), {"quorven: node 1: ", "cannot listen on 127.0.0.1:" + std::to_string(node.port),
                     "Address already in use"}))
      << run->error();
}

TEST(ServiceE2E, SecondCopyIsAlreadyRunningAndANodeNumberShows) {
  ServiceNode node;
  auto first = node.Start(node.Options());
  ASSERT_TRUE(node.WaitRunning(*first)) << first->error();
  auto second = node.Start(node.Options());
  const auto code = second->WaitExit(kStopLimit);
  ASSERT_TRUE(code) << second->error();
  EXPECT_EQ(*code, 255);
  EXPECT_TRUE(
      OneLineHoldsAll(second->error(), {"quorven: node 1: ", "Quorven is already running!"}))
      << second->error();
  EXPECT_FALSE(first->exited()) << "the running node ended";
  // Node 2 of the same installation has its own marker and file: it names itself.
  std::filesystem::remove(node.inst.home() / "NODE2.CFG");
  auto other = node.Start(node.Options({"2"}));
  ASSERT_TRUE(other->WaitExit(kStopLimit)) << other->error();
  EXPECT_TRUE(OneLineHoldsAll(other->error(), {"quorven: node 2: ", "NODE2.CFG is missing!"}))
      << other->error();
  first->Signal(SIGTERM);
  EXPECT_EQ(first->WaitExit(kStopLimit), 0) << first->error();
}

TEST(ServiceE2E, IpV6AddressInBracketsAnswers) {
  ServiceNode node;
  LaunchOptions o = node.Options();
  o.env.push_back({"QUORVEN_COM1", "modem:[::1]:" + std::to_string(node.port) + ",raw"});
  auto run = node.Start(o);
  const int probe = socket(AF_INET6, SOCK_STREAM, 0);
  if (probe < 0) GTEST_FAIL() << "no IPv6 here";
  close(probe);
  bool answered = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!answered && std::chrono::steady_clock::now() < deadline && !run->exited()) {
    Caller caller(node.port, true);
    if (caller.connected()) {
      answered = caller.WaitFor("Welcome, caller.", 30s);
      EXPECT_TRUE(answered) << caller.received();
      break;
    }
    run->WaitExit(100ms);
  }
  EXPECT_TRUE(answered) << run->error();
  run->Signal(SIGTERM);
  EXPECT_TRUE(run->WaitExit(kStopLimit));
}

// Stops the node in a state and checks the orderly end: within the limit, exit code 0,
// the line hung up, no child left, the marker cleared; then a new start runs.
struct StateCase {
  const char* name;
  const char* timeScale;
  int boardCalls;  // the calls counted (and saved) by the time of the stop
  // Brings the node to the state; returns the caller (if any) for the hang-up check.
  std::function<std::unique_ptr<Caller>(ServiceNode&, HeadlessProcess&)> reach;
};

std::filesystem::path ChildPidFile(const ServiceNode& n) {
  return n.inst.home() / "child.pid";
}

bool ProcessGone(pid_t pid) {
  return kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(ServiceE2E, StopSignalInEveryStateEndsInOrderAndTheNextStartRuns) {
  const StateCase cases[] = {
      {"idle", "1", 0, [](ServiceNode&, HeadlessProcess&) { return std::unique_ptr<Caller>(); }},
      {"ringing", "1", 0,
       [](ServiceNode& n, HeadlessProcess&) {
         auto caller = std::make_unique<Caller>(n.port);
         EXPECT_TRUE(caller->connected());
         std::this_thread::sleep_for(200ms);
         return caller;
       }},
      {"caller at the menu", "20", 0,
       [](ServiceNode& n, HeadlessProcess&) {
         auto caller = std::make_unique<Caller>(n.port);
         EXPECT_TRUE(caller->WaitFor("Welcome, caller.", 30s)) << caller->received();
         return caller;
       }},
      {"child running", "20", 1,
       [](ServiceNode& n, HeadlessProcess&) {
         auto caller = std::make_unique<Caller>(n.port);
         EXPECT_TRUE(caller->WaitFor("Welcome, caller.", 30s)) << caller->received();
         caller->Send("1");
         const auto deadline = std::chrono::steady_clock::now() + 20s;
         while (!std::filesystem::exists(ChildPidFile(n)) &&
                std::chrono::steady_clock::now() < deadline) {
           std::this_thread::sleep_for(20ms);
         }
         EXPECT_TRUE(std::filesystem::exists(ChildPidFile(n))) << caller->received();
         return caller;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceNode node;
    // The board stays until it is killed: it ignores the hang-up, so the grace runs out.
    Put(node.inst.home() / "BAT" / "BBS1.BAT",
        "#!/bin/sh\ntrap '' HUP\necho $$ > \"$(dirname \"$0\")/../child.pid\"\nexec sleep 300\n");
    auto run = node.Start(node.Options({}, c.timeScale));
    ASSERT_TRUE(node.WaitRunning(*run)) << run->error();
    auto caller = c.reach(node, *run);
    const auto stopAt = std::chrono::steady_clock::now();
    run->Signal(SIGTERM);
    const auto code = run->WaitExit(kStopLimit);
    ASSERT_TRUE(code) << "still running 5 s after SIGTERM: " << run->error();
    EXPECT_EQ(*code, 0) << run->error();
    std::printf("%s: ended %lld ms after SIGTERM\n", c.name,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - stopAt)
                                           .count()));
    EXPECT_TRUE(OneLineHoldsAll(run->error(), {"quorven: node 1: ", "asked to stop"}))
        << run->error();
    EXPECT_EQ(node.MarkerText(), "Hi there!");
    if (caller) {
      EXPECT_TRUE(caller->WaitHangUp(2s)) << "the caller was not hung up";
    }
    if (std::filesystem::exists(ChildPidFile(node))) {
      const pid_t child = std::stoi(FileBytes(ChildPidFile(node)));
      EXPECT_TRUE(ProcessGone(child)) << "the board outlived the node";
    }
    // A call is counted when a board starts, and saved at once.
    const std::string stats = node.Stats();
    EXPECT_EQ(stats.substr(std::min<std::size_t>(10, stats.size())),
              "\r\n" + std::to_string(c.boardCalls) + "\r\n0\r\n")
        << stats;
    auto next = node.Start(node.Options({}, c.timeScale));
    EXPECT_TRUE(node.WaitRunning(*next)) << next->error();
    EXPECT_EQ(next->error().find("already running"), std::string::npos) << next->error();
    next->Signal(SIGTERM);
    EXPECT_EQ(next->WaitExit(kStopLimit), 0) << next->error();
  }
}

TEST(ServiceE2E, InterruptAndHangUpStopAHeadlessNodeToo) {
  for (int sig : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    ServiceNode node;
    auto run = node.Start(node.Options());
    ASSERT_TRUE(node.WaitRunning(*run)) << run->error();
    run->Signal(sig);
    const auto code = run->WaitExit(kStopLimit);
    ASSERT_TRUE(code) << run->error();
    EXPECT_EQ(*code, 0) << run->error();
    EXPECT_EQ(node.MarkerText(), "Hi there!");
  }
}

TEST(ServiceE2E, KilledNodeDoesNotBlockTheNextStartWhichSaysSoOnce) {
  ServiceNode node;
  auto run = node.Start(node.Options());
  ASSERT_TRUE(node.WaitRunning(*run)) << run->error();
  run->Signal(SIGKILL);
  ASSERT_EQ(run->WaitExit(kStopLimit), 128 + SIGKILL);
  ASSERT_TRUE(node.MarkerText().starts_with("QUORVEN")) << "the kill left no marker to test";
  auto next = node.Start(node.Options());
  ASSERT_TRUE(node.WaitRunning(*next)) << next->error();
  EXPECT_TRUE(OneLineHoldsAll(next->error(), {"quorven: node 1: ", "left by a run that has ended"}))
      << next->error();
  // The new run owns the marker now: a third copy is turned away.
  auto third = node.Start(node.Options());
  ASSERT_TRUE(third->WaitExit(kStopLimit)) << third->error();
  EXPECT_NE(third->error().find("Quorven is already running!"), std::string::npos);
  next->Signal(SIGTERM);
  ASSERT_EQ(next->WaitExit(kStopLimit), 0) << next->error();
  const std::string& said = next->error();
  EXPECT_EQ(said.find("left by a run"), said.rfind("left by a run")) << "said more than once";
  // /CLEAR still clears a marker, whoever left it.
  node.inst.Marker().Write("QUORVEN");
  auto cleared = node.Start(node.Options({"/CLEAR"}));
  EXPECT_TRUE(node.WaitRunning(*cleared, false)) << cleared->error();
  cleared->Signal(SIGTERM);
  EXPECT_EQ(cleared->WaitExit(kStopLimit), 0);
}

}  // namespace
}  // namespace quorven::e2e
