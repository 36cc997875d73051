// A thousand restarts in a row: the descriptors, threads and heap of the process stay
// where they were after the first few, so a node that restarts for weeks does not creep.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/sim/sim.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer run time's count of live heap bytes (its malloc replaces the C library's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace quorven::frontend {
namespace {

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

int Threads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// Bytes the program holds on the heap now.
long HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<long>(mallinfo2().uordblks);
#endif
}

struct Sample {
  int fds;
  int threads;
  long heap;
};

TEST(RestartSoak, AThousandRestartsKeepDescriptorsThreadsAndHeapFlat) {
  constexpr int kRestarts = 1000;
  constexpr int kWarmUp = 20;
  sim::Sim s;
  // Every opening of the port finds DTR down, so each run ends in the restart after
  // DTR loss. The clock moves on a minute at each opening: these are not the short
  // runs in a row that end the program, which is tested on its own.
  s.line.dtrOnOpen = false;
  s.line.onOpen = [&s] {
    s.clock.AdvanceTo(s.clock.NowMs() + 61000);
    // What the fakes record for the test is not the node's: keep it from growing.
    s.line.opens.clear();
    s.line.TakeSent();
    s.modem.commands.clear();
    s.speaker.notes.clear();
  };
  s.Start();
  ASSERT_TRUE(s.RunUntil([&] { return s.nodesBuilt() >= kWarmUp; }, 3600));
  const Sample first{OpenDescriptors(), Threads(), HeapInUse()};
  ASSERT_TRUE(s.RunUntil([&] { return s.nodesBuilt() >= kWarmUp + kRestarts; }, 1e7));
  const Sample last{OpenDescriptors(), Threads(), HeapInUse()};
  std::printf("after %d restarts: descriptors %d -> %d, threads %d -> %d, heap %ld -> %ld bytes\n",
              kRestarts, first.fds, last.fds, first.threads, last.threads, first.heap, last.heap);
  EXPECT_FALSE(s.ended());
  EXPECT_EQ(last.fds, first.fds);
  EXPECT_EQ(last.threads, first.threads);
  // A leak of even 5 bytes a restart would show as 5 kB.
  EXPECT_LE(last.heap - first.heap, 4096);
}

}  // namespace
}  // namespace quorven::frontend
