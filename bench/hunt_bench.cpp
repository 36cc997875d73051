// The hunt group and the caller gate under a connection storm: NODES node processes
// (default 8), each a built-in modem off hook, share one port; callers from many
// addresses of 127.0.0.0/8 (or, with "one", from a single address) connect with 64
// connections in flight and read to the end. Every call is offered round the group and
// ends busy, the dearest path a call can take; from one address all but the first
// few are refused at the gate. Prints the calls answered a second (busy or refused),
// beside one node on its own port without a group.
//
//   build-bench/bench/quorven_hunt_bench [SECONDS] [NODES]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/line/hunt_group.h"
#include "host/line/virtual_modem.h"

namespace {

using quorven::host::VirtualModem;
using quorven::host::VirtualModemOptions;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

// A node: its modem off hook, so that each call it gets is busy unless another takes it.
pid_t StartNode(const VirtualModemOptions& options) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  {
    VirtualModem modem(options);
    modem.Open({1, 38400, 0, false});
    modem.Write("ATH1\r");
    pause();
  }
  _exit(0);
}

struct Attempt {
  int fd = -1;
  std::string got;
};

// Opens a connection from the address numbered n within 127.0.0.0/8 (never .0 or .255).
int Dial(int port, std::uint32_t n, bool oneAddress) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  const std::uint32_t host = oneAddress ? 0x7f000105u : 0x7f000000u | ((n % 0xfffe00u) + 0x100u);
  from.sin_addr.s_addr = htonl((host & 0xffu) == 0 || (host & 0xffu) == 0xffu ? host ^ 1u : host);
  bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return fd;
}

struct Result {
  double perSecond = 0;
  long busy = 0;
  long refused = 0;
  long other = 0;
};

Result Storm(int port, double seconds, bool oneAddress) {
  constexpr int kInFlight = 64;
  std::vector<Attempt> flight(kInFlight);
  std::uint32_t next = 0;
  Result r;
  const double start = Now();
  for (auto& a : flight) a.fd = Dial(port, next++, oneAddress);
  while (Now() - start < seconds) {
    std::vector<pollfd> fds;
    for (auto& a : flight) fds.push_back({a.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Attempt& a = flight[i];
      char buf[256];
      const ssize_t n = read(a.fd, buf, sizeof buf);
      if (n > 0) {
        a.got.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EAGAIN) continue;
      if (a.got.find("BUSY") != std::string::npos) {
        ++r.busy;
      } else if (a.got.find("REFUSED") != std::string::npos) {
        ++r.refused;
      } else {
        ++r.other;
      }
      close(a.fd);
      a = Attempt{Dial(port, next++, oneAddress), ""};
    }
  }
  const double took = Now() - start;
  for (auto& a : flight) close(a.fd);
  r.perSecond = static_cast<double>(r.busy + r.refused) / took;
  return r;
}

void Row(const char* name, const Result& r) {
  std::printf("%-44s %9.0f calls/s   busy %ld  refused %ld  other %ld\n", name, r.perSecond, r.busy,
              r.refused, r.other);
}

// Runs nodes node processes on one port (a group when nodes > 1) and a storm at them.
Result Run(int nodes, double seconds, bool oneAddress, const std::string& root) {
  VirtualModemOptions options;
  options.port = FreePort();
  options.hunt = nodes > 1;
  options.huntRoot = root;
  options.gate = true;
  options.gateFile = root + "/gate.rules";
  options.closeLingerMs = 50;
  std::vector<pid_t> pids;
  for (int i = 0; i < nodes; ++i) pids.push_back(StartNode(options));
  const auto dir = quorven::host::HuntGroupDir(root, options.address, options.port);
  for (int tries = 0; tries < 500; ++tries) {
    int members = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      members += e.path().extension() == ".node" ? 1 : 0;
    }
    if ((nodes == 1 || members == nodes)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Result r = Storm(options.port, seconds, oneAddress);
  for (pid_t pid : pids) kill(pid, SIGKILL);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5;
  const int nodes = argc > 2 ? std::atoi(argv[2]) : 8;
  char pattern[] = "/tmp/quorven-hunt-bench-XXXXXX";
  const std::string root = mkdtemp(pattern);
  // The gate as a public board would have it; loopback stands for the world here.
  std::FILE* rules = std::fopen((root + "/gate.rules").c_str(), "w");
  std::fprintf(rules, "per-minute 12\nat-once 3\n");
  std::fclose(rules);
  signal(SIGPIPE, SIG_IGN);
  const std::string group = std::to_string(nodes) + " nodes, one port";
  Row(("1 node, many addresses (busy)"), Run(1, seconds, false, root));
  Row((group + ", many addresses (busy)").c_str(), Run(nodes, seconds, false, root));
  Row((group + ", one address (refused)").c_str(), Run(nodes, seconds, true, root));
  std::filesystem::remove_all(root);
  return 0;
}
