// The real binary killed with SIGKILL at random moments while callers keep calling: after
// every kill each file the node saves is whole (its old or its new content, never a mix,
// never empty), and a node started again serves the next caller.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e/installation.h"

// Kills the node over and over while a second thread keeps calling its port. Spawn starts each
// node and CallLoop supplies the calls; after each kill the test reads the saved files back with
// Slurp and judges them with WholeStatsCount and WholeEventFile. The two threads share just the
// port number and the stop flag, so a kill can land at any point of a call. The call count carries
// over from node to node and must not fall.
extern char** environ;

namespace quorven::e2e {
namespace {

constexpr int kKills = 200;
constexpr auto kTimeLimit = 50s;
// A fixed seed repeats the same series of node lifetimes on each run; where in the node's work a
// kill lands still depends on timing.
constexpr unsigned kSeed = 20261222;

std::optional<std::string> Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Starts the node without a terminal, its output thrown away.
pid_t Spawn(const LaunchOptions& o) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& [k, v] : o.env) env.push_back(k + "=" + v);
  // The pointers are taken once env is complete, because a growing vector moves its strings and
  // would leave earlier pointers dangling.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = o.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The caller thread is already running at this point, so the child must not allocate or take
  // locks. That is why the argument and environment arrays are built before the fork.
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(o.workingDirectory.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    // _exit, unlike exit, skips the exit handlers and stdio buffers that the child copied from the
    // test process.
    _exit(127);
  }
  return pid;
}

// Calls again and again: connect, answer the cursor query, read until hung up.
void CallLoop(int port, const std::atomic<bool>& stop) {
  while (!stop) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      // No node is listening between a kill and the next start, so a refused call is normal and is
      // simply tried again.
      std::this_thread::sleep_for(5ms);
      continue;
    }
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      // The short poll lets the loop notice stop or the 3 s limit even when the node sends
      // nothing.
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      if (std::string_view(buf, static_cast<size_t>(n)).find("\x1b[6n") != std::string::npos) {
        [[maybe_unused]] const ssize_t w = write(fd, "\x1b[24;80R", 8);
      }
    }
    close(fd);
  }
}

// The day's count of the first board, or -1 when the file is not whole.
long WholeStatsCount(const std::string& bytes) {
  // The whole content must fit, so a cut or lengthened file fails: "12-22-2026", "7" and "3", each
  // ended by CR LF, give 7.
  static const std::regex kForm("(\\d\\d-\\d\\d-\\d{4})\r\n(\\d+)\r\n(\\d+)\r\n");
  std::smatch m;
  if (!std::regex_match(bytes, m, kForm)) return -1;
  return std::stol(m[2]);
}

bool WholeEventFile(const std::string& bytes) {
  static const std::regex kRecord("(\\d\\d:\\d\\d [AP]M[01][01]){5}");
  // One record such as "10:30 AM01" is 10 characters, so five make exactly 50.
  return bytes.size() == 50 && std::regex_match(bytes, kRecord);
}

TEST(TortureE2E, KilledAtRandomMomentsEveryFileStaysWholeAndTheNextCallerIsServed) {
  Installation inst;
  const auto home = inst.home();
  // Taken before the first node starts, as the reference for the check after each kill.
  const std::string config = *Slurp(home / "QUORVEN.CFG");
  LaunchOptions o = inst.Launch({"/B", "/CLEAR"});
  const int port = Installation::FreePort();
  for (auto& [k, v] : o.env) {
    if (k == "QUORVEN_COM1") v = "modem:127.0.0.1:" + std::to_string(port) + ",raw";
  }
  o.env.push_back({"QUORVEN_CONSOLE", "headless"});
  o.env.push_back({"QUORVEN_TIME_SCALE", "50"});

  std::atomic<bool> stop{false};
  std::thread caller(CallLoop, port, std::cref(stop));
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int> lifeMs(5, 250);
  const auto start = std::chrono::steady_clock::now();
  long lastCount = 0;
  int kills = 0;
  int served = 0;
  int servedChecks = 0;
  while (kills < kKills && std::chrono::steady_clock::now() - start < kTimeLimit) {
    const pid_t pid = Spawn(o);
    ASSERT_GT(pid, 0);
    // One node in ten is given up to 10 s to count a new call, which makes 20 checked nodes in a
    // full run of 200 kills. The others live 5 to 250 ms.
    if (kills % 10 == 0) {
      // This node must serve a caller: the count goes up before it is killed.
      ++servedChecks;
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (std::chrono::steady_clock::now() < deadline) {
        const auto bytes = Slurp(home / "DATA" / "QUORVEN.DAT");
        if (bytes && WholeStatsCount(*bytes) > lastCount) {
          ++served;
          break;
        }
        std::this_thread::sleep_for(5ms);
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(lifeMs(random)));
    }
    kill(pid, SIGKILL);
    int status = 0;
    // Reaping the node first makes sure it has ended, so the files read below are no longer being
    // written by it.
    waitpid(pid, &status, 0);
    ++kills;
    SCOPED_TRACE("after kill " + std::to_string(kills));
    const auto stats = Slurp(home / "DATA" / "QUORVEN.DAT");
    if (stats) {
      const long count = WholeStatsCount(*stats);
      // A torn file gives -1, and lastCount starts at 0, so this one comparison catches both a
      // damaged file and a return to an older count.
      ASSERT_GE(count, lastCount) << "torn or older statistics: " << *stats;
      lastCount = count;
    }
    const auto events = Slurp(home / "DATA" / "EVENT.DAT");
    if (events) {
      ASSERT_TRUE(WholeEventFile(*events)) << "torn event file: " << *events;
    }
    // A missing file fails too, because an empty optional is not equal to a string.
    ASSERT_EQ(Slurp(home / "QUORVEN.CFG"), config);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  auto temporaries = [&home] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(home / "DATA")) {
      if (e.path().filename().string().find(".tmp") != std::string::npos) ++n;
    }
    return n;
  };
  // Counted before the last start, since that node is expected to remove them.
  const int leftovers = temporaries();
  // A node started once more clears what the kills left, and stays whole when ended.
  const pid_t last = Spawn(o);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (temporaries() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(temporaries(), 0);
  kill(last, SIGKILL);
  waitpid(last, nullptr, 0);
  // The flag must be set before the join, as CallLoop returns on nothing else.
  stop = true;
  caller.join();
  std::printf(
      "%d kills in %.1f s, %ld calls counted, %d of %d checked nodes served a caller, "
      "%d temporary files left by kills\n",
      kills, std::chrono::duration<double>(took).count(), lastCount, served, servedChecks,
      leftovers);
  // The time limit may end the loop before 200 kills on a slow machine; fewer than 100 would prove
  // too little.
  EXPECT_GE(kills, 100) << "too few kills in the time";
  EXPECT_EQ(served, servedChecks);
  EXPECT_GT(lastCount, 0);
}

}  // namespace
}  // namespace quorven::e2e
