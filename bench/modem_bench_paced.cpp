// What a paced call costs: a program that keeps the modem's queue full on a paced call,
// beside a quiet unpaced call, with the CPU and the wake-ups (voluntary context
// switches) of the node's threads - the modem's and the program's - and the rate the
// caller gets against speed / 10. The caller's thread and the measuring one are apart.
// Last, the same figures for a bare thread that only wakes and sends a burst fifty times
// a second: what the system itself takes for that.
#include <dirent.h>
#include <sys/syscall.h>

#include <atomic>
#include <fstream>
#include <string_view>
#include <thread>

#include "host/line/pacer.h"
#include "modem_bench_common.h"

namespace quorven::bench {

namespace {

long Tid() {
  return syscall(SYS_gettid);
}

struct Cost {
  double cpuSeconds = 0;
  double wakeups = 0;
};

Cost ThreadCost(long tid) {
  Cost c;
  const std::string dir = "/proc/self/task/" + std::to_string(tid) + "/";
  std::ifstream schedstat(dir + "schedstat");
  double ns = 0;
  if (schedstat >> ns) c.cpuSeconds = ns / 1e9;
  std::ifstream status(dir + "status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
      c.wakeups = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    }
  }
  return c;
}

// The threads of this process but those `apart`.
std::vector<long> Threads(const std::vector<long>& apart) {
  std::vector<long> tids;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
    const long tid = std::strtol(entry->d_name, nullptr, 10);
    if (tid > 0 && std::find(apart.begin(), apart.end(), tid) == apart.end()) tids.push_back(tid);
  }
  if (dir != nullptr) closedir(dir);
  return tids;
}

Cost Sum(const std::vector<long>& tids) {
  Cost total;
  for (long tid : tids) {
    const Cost c = ThreadCost(tid);
    total.cpuSeconds += c.cpuSeconds;
    total.wakeups += c.wakeups;
  }
  return total;
}

// The caller: reads everything, noting when each piece came and the bytes so far.
struct Caller {
  explicit Caller(int fd)
      : thread([this, fd] {
          tid = Tid();
          std::vector<char> buffer(65536);
          std::size_t got = 0;
          while (true) {
            const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) return;
            got += static_cast<std::size_t>(n);
            samples.push_back({Seconds(), got});
          }
        }) {
    while (tid.load() == 0) std::this_thread::yield();
  }
  // Bytes per second between the first and the last piece within [from, to].
  double Rate(double from, double to) const {
    const Sample* first = nullptr;
    const Sample* last = nullptr;
    for (const Sample& s : samples) {
      if (s.at < from || s.at > to) continue;
      if (first == nullptr) first = &s;
      last = &s;
    }
    if (first == nullptr || last == first) return 0;
    return static_cast<double>(last->bytes - first->bytes) / (last->at - first->at);
  }
  struct Sample {
    double at;
    std::size_t bytes;
  };
  std::vector<Sample> samples;
  std::atomic<long> tid = 0;
  std::thread thread;
};

struct Figures {
  double cpuShare;
  double wakeupsPerSecond;
  double delivered;  // against speed / 10; 0 for a quiet call
};

// kQuiet: an unpaced call without data. kPaced: the modem paces a program that keeps its
// queue full. kProgramPaced: an unpaced call whose program itself writes a burst of the
// pacer's size at the pacer's times - the same traffic, paced by the program.
enum class Load { kQuiet, kPaced, kProgramPaced };

constexpr int kBursts = host::Pacer::kBurstsPerSecond;
constexpr std::chrono::microseconds kTick{1'000'000 / kBursts};

Figures MeasureCall(long speed, Load load, double seconds) {
  host::VirtualModemOptions options;
  options.pace = load == Load::kPaced;
  Call call(options, speed);
  Caller caller(call.fd);
  std::atomic<bool> stop = false;
  std::thread program;
  if (load == Load::kPaced) {
    program = std::thread([&] {
      const std::string piece(16 * 1024, 'q');
      while (!stop.load()) call.modem.Write(piece);
    });
  } else if (load == Load::kProgramPaced) {
    program = std::thread([&] {
      const std::string text(speed / 10, 'q');
      const auto start = std::chrono::steady_clock::now();
      std::size_t written = 0;
      for (int tick = 1; !stop.load(); ++tick) {
        std::this_thread::sleep_until(start + tick * kTick);
        const auto due = static_cast<std::size_t>(speed / 10 * tick / kBursts);
        call.modem.Write(std::string_view(text).substr(0, due - written));
        written = due;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the first burst apart
  const std::vector<long> node = Threads({Tid(), caller.tid.load()});
  const Cost before = Sum(node);
  const double from = Seconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const Cost after = Sum(node);
  const double to = Seconds();
  stop = true;
  shutdown(call.fd, SHUT_RDWR);
  call.modem.Close(false);  // hangs up: a waiting write returns
  if (program.joinable()) program.join();
  caller.thread.join();
  const double wall = to - from;
  return {(after.cpuSeconds - before.cpuSeconds) / wall, (after.wakeups - before.wakeups) / wall,
          load != Load::kQuiet ? caller.Rate(from, to) / (static_cast<double>(speed) / 10) : 0};
}

// The least a paced call can cost here: a bare thread that wakes as often as the pacer
// and sends a burst's worth each time on a loopback connection, no modem.
Figures MeasureFloor(long speed, double seconds) {
  const auto [callerFd, fd] = ConnectLoopback();
  Caller caller(callerFd);
  std::atomic<bool> stop = false;
  std::atomic<long> tid = 0;
  std::thread sender([&] {
    tid = Tid();
    const std::string text(static_cast<std::size_t>(speed / 10), 'q');
    const auto start = std::chrono::steady_clock::now();
    std::size_t written = 0;
    for (int tick = 1; !stop.load(); ++tick) {
      std::this_thread::sleep_until(start + tick * kTick);
      const auto due = static_cast<std::size_t>(speed / 10 * tick / kBursts);
      send(fd, text.data(), std::min(text.size(), due - written), MSG_NOSIGNAL | MSG_DONTWAIT);
      written = due;
    }
  });
  while (tid.load() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Cost before = ThreadCost(tid.load());
  const double from = Seconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const Cost after = ThreadCost(tid.load());
  const double to = Seconds();
  stop = true;
  sender.join();
  shutdown(callerFd, SHUT_RDWR);
  caller.thread.join();
  for (int f : {fd, callerFd}) close(f);
  const double wall = to - from;
  return {(after.cpuSeconds - before.cpuSeconds) / wall, (after.wakeups - before.wakeups) / wall,
          caller.Rate(from, to) / (static_cast<double>(speed) / 10)};
}

}  // namespace

void PacedCalls(double seconds) {
  std::printf(
      "paced calls: %.1f s each; CPU and wake-ups of the node's threads (the modem's\n"
      "and the program's), the caller's apart\n",
      seconds);
  std::printf("%-34s %9s %12s %18s\n", "call", "CPU", "wake-ups/s", "delivered/nominal");
  const Figures quiet = MeasureCall(38400, Load::kQuiet, seconds);
  std::printf("%-34s %8.3f%% %12.1f %18s\n", "unpaced, quiet", 100 * quiet.cpuShare,
              quiet.wakeupsPerSecond, "-");
  for (const long speed : {300L, 2400L, 38400L, 115200L}) {
    const Figures f = MeasureCall(speed, Load::kPaced, seconds);
    const std::string name = "paced " + std::to_string(speed) + ", queue full";
    std::printf("%-34s %8.3f%% %12.1f %18.4f  (CPU %+.3f%% beside quiet)\n", name.c_str(),
                100 * f.cpuShare, f.wakeupsPerSecond, f.delivered,
                100 * (f.cpuShare - quiet.cpuShare));
    const Figures same = MeasureCall(speed, Load::kProgramPaced, seconds);
    const std::string peer = "unpaced " + std::to_string(speed) + ", program's bursts";
    std::printf("%-34s %8.3f%% %12.1f %18.4f\n", peer.c_str(), 100 * same.cpuShare,
                same.wakeupsPerSecond, same.delivered);
  }
  const Figures floor = MeasureFloor(38400, seconds);
  const std::string floorName = "floor 38400: bare thread, " + std::to_string(kBursts) + " sends/s";
  std::printf("%-34s %8.3f%% %12.1f %18.4f  (CPU %+.3f%% beside quiet)\n", floorName.c_str(),
              100 * floor.cpuShare, floor.wakeupsPerSecond, floor.delivered,
              100 * (floor.cpuShare - quiet.cpuShare));
  std::printf(
      "goals: paced below 60 wake-ups/s and below 0.2%% of a core beside unpaced; "
      "delivered within 1%% of nominal\n\n");
}

}  // namespace quorven::bench
