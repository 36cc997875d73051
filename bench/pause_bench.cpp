// How late the node's pauses end: the 0.05 s pause of the activity bar, taken on the
// real clock the way the idle loop takes it (sleeping in ppoll on the console and line
// descriptors), measured over many pauses. Goal: no pause more than 10 ms late.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/clock.h"

int main(int argc, char** argv) {
  const int pauses = argc > 1 ? std::atoi(argv[1]) : 200;
  quorven::host::RealClock clock;
  std::vector<double> lateMs;
  lateMs.reserve(static_cast<size_t>(pauses));
  for (int i = 0; i < pauses; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t deadline = clock.NowMs() + 50;
    while (clock.NowMs() < deadline) clock.SleepUntil(deadline, {});
    const double took =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    lateMs.push_back(took - 50.0);
  }
  std::sort(lateMs.begin(), lateMs.end());
  std::printf(
      "%d pauses of 50 ms: late by median %.3f ms, 99th %.3f ms, worst %.3f ms (goal <= 10 ms)\n",
      pauses, lateMs[lateMs.size() / 2], lateMs[lateMs.size() * 99 / 100], lateMs.back());
  return lateMs.back() <= 10.0 ? 0 : 1;
}
