// Connect-to-menu time of the real quorven binary (a headless demo node on its built-in
// modem, on real time) with the modem's UTF-8 probe and without it (,cp437), side by
// side. The caller is libvterm, a real terminal emulator in UTF-8 mode that answers the
// cursor-position queries itself; it connects, waits for the demo menu's prompt, and
// hangs up with H. Calls to the two nodes alternate, so that a busy moment favours neither.
//
//   quorven_connect_bench [calls per node]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "modem_bench_common.h"

extern char** environ;

namespace {

using namespace quorven::bench;
namespace fs = std::filesystem;

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// A demo installation and its node, started headless on a raw modem port.
struct Node {
  Node(const fs::path& root, const std::string& options) : port(FreePort()) {
    home = root / ("node" + std::to_string(port));
    fs::copy(QUORVEN_SOURCE_DIR "/examples/demo", home, fs::copy_options::recursive);
    fs::create_directories(home / "run");
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("QUORVEN_CONSOLE=headless");
    env.push_back("QUORVEN_SOUND=off");
    env.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
    env.push_back("QUORVEN_COM1=modem:127.0.0.1:" + std::to_string(port) + ",raw" + options);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = QUORVEN_BINARY;
    char* argv[] = {binary.data(), nullptr};
    const std::string dir = home.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
      std::perror("posix_spawn");
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Node() {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  fs::path home;
  int port;
  pid_t pid = -1;
};

// libvterm as the caller's terminal: what arrives is fed to it, what it answers is sent.
struct Terminal {
  explicit Terminal(int socket) : fd(socket), vt(vterm_new(25, 80)) {
    vterm_set_utf8(vt, 1);
    vterm_obtain_screen(vt);
    vterm_screen_reset(vterm_obtain_screen(vt), 1);
    vterm_output_set_callback(
        vt,
        [](const char* s, size_t len, void* user) {
          send(static_cast<Terminal*>(user)->fd, s, len, MSG_NOSIGNAL);
        },
        this);
  }
  ~Terminal() { vterm_free(vt); }
  // Reads until text has arrived; false on timeout or a closed connection.
  bool Sees(const std::string& text, double timeout) {
    const double end = Seconds() + timeout;
    while (received.find(text) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (Seconds() >= end || poll(&p, 1, 100) < 0) return false;
      if (!(p.revents & POLLIN)) continue;
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      received.append(buffer, static_cast<std::size_t>(n));
      vterm_input_write(vt, buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  int fd;
  VTerm* vt;
  std::string received;
};

// The menu's prompt as a display-file menu ends it: ">" at row 24, the cursor after it.
constexpr char kPromptEnd[] = ">\x1b[24;2H";

// Seconds from the connection to the menu's prompt; a negative value when it never came.
double CallToMenu(const Node& node) {
  const double start = Seconds();
  const int fd = Connect(node.port);
  Terminal terminal(fd);
  const bool menu = terminal.Sees(kPromptEnd, 30);
  const double took = Seconds() - start;
  if (!menu) std::fprintf(stderr, "the caller received: %s\n", terminal.received.c_str());
  send(fd, "H", 1, MSG_NOSIGNAL);
  terminal.Sees("\x01\x02never", 5);  // until the node hangs up
  close(fd);
  return menu ? took : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 5;
  const fs::path root =
      fs::temp_directory_path() / ("quorven-connect-bench-" + std::to_string(getpid()));
  fs::create_directories(root);
  double median[2] = {0, 0};
  {
    Node probed(root, "");
    Node plain(root, ",cp437");
    std::this_thread::sleep_for(std::chrono::seconds(2));  // both at their idle screens
    std::vector<double> times[2];
    for (int i = 0; i < calls; ++i) {
      for (int k = 0; k < 2; ++k) {
        const double t = CallToMenu(k == 0 ? probed : plain);
        if (t < 0) {
          std::fprintf(stderr, "no menu on the %s node\n", k == 0 ? "probing" : "cp437");
          return 1;
        }
        times[k].push_back(t);
      }
      std::this_thread::sleep_for(std::chrono::seconds(3));  // both back at idle
    }
    for (int k = 0; k < 2; ++k) median[k] = Median(times[k]);
  }
  fs::remove_all(root);
  std::printf("connect to menu, real time, median of %d calls each (the mandated waits included)\n",
              calls);
  std::printf("%-28s %10s\n", "modem", "seconds");
  std::printf("%-28s %10.3f\n", "automatic (UTF-8 probe)", median[0]);
  std::printf("%-28s %10.3f\n", ",cp437 (no probe)", median[1]);
  std::printf("%-28s %10.0f ms\n", "difference", 1000 * (median[0] - median[1]));
  std::printf("goal: a difference of at most 50 ms\n");
  return 0;
}
