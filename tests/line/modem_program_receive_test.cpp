// The program's own receive of the caller's bytes on the virtual modem, over real
// sockets: the bytes keep their order while the program's thread and the I/O thread
// both receive; what a receive on the program's thread makes for the caller is sent; a
// hang-up is seen there; the wait descriptor is quiet once the last byte is taken; the
// I/O thread still reads for a program that does not; and neither thread spins on bytes
// that wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "host/line/virtual_modem.h"
#include "tests/line/loopback.h"

namespace quorven::host {
namespace {

using testing::Eventually;
using testing::PauseMs;
using testing::TcpCaller;

constexpr int kAlways = 600000;  // the I/O thread leaves every arriving byte to the program

VirtualModemOptions Options(int attentionMs, bool raw = true) {
  VirtualModemOptions o;
  o.raw = raw;
  o.programAttentionMs = attentionMs;
  return o;
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

class ProgramReceiveTest : public testing::VirtualTimeModem {
 public:
  explicit ProgramReceiveTest(VirtualModemOptions o) : VirtualTimeModem(o) {
    Answer(caller);
    // The program has asked and found nothing: it receives for itself from now on.
    EXPECT_EQ(modem.BytesWaiting(), 0u);
  }
  TcpCaller caller{modem.ListeningPort()};
};

// Bytes that show a reordering or a loss: no short run of them repeats.
std::string Numbered(std::size_t size) {
  std::string out;
  for (std::uint32_t i = 0; out.size() < size; ++i) out += std::to_string(i) + ",";
  out.resize(size);
  return out;
}

// The caller sends in pieces of varying size from a thread of its own while the program
// reads; now and then the program stops until the I/O thread has received some, so
// that both threads receive, and at the same moments where one hands over to the other.
TEST(ModemProgramReceive, BytesKeepTheirOrderWhileBothThreadsReceive) {
  // The program keeps its turn while it reads (on a loaded machine a step may take
  // longer than the default), and loses it in its pauses.
  VirtualModemOptions o = Options(100);
  o.receiveBufferBytes = 16 << 20;  // nothing is dropped while the program waits
  ProgramReceiveTest t(o);
  const std::string data = Numbered(4 << 20);
  // The second half waits for the program's first pause, so that bytes arrive while it
  // does not read however fast it took the first.
  std::atomic<bool> paused{false};
  std::thread sender([&] {
    std::size_t at = 0;
    for (std::size_t piece = 1; at < data.size(); piece = piece * 7 % 4093 + 1) {
      if (at >= data.size() / 2 && !paused) Eventually([&] { return paused.load(); }, 60000);
      t.caller.Send(std::string_view(data).substr(at, piece));
      at += piece;
    }
  });
  std::string got;
  const std::int64_t deadline = testing::SteadyMs() + 20 * testing::kTimeoutMs;
  for (int step = 0; got.size() < data.size() && testing::SteadyMs() < deadline; ++step) {
    if (step % 8 == 7) {
      const std::uint64_t before = t.modem.Stats().receivedByModem;
      paused = true;
      Eventually([&] { return t.modem.Stats().receivedByModem > before; }, 5000);
    }
    pollfd p{t.modem.WaitFd(), POLLIN, 0};
    poll(&p, 1, 100);
    got += t.modem.Read(t.modem.BytesWaiting());
  }
  sender.join();
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data) << "first difference at "
                           << std::mismatch(got.begin(), got.end(), data.begin()).first -
                                  got.begin();
  const VirtualModemStats s = t.modem.Stats();
  EXPECT_GT(s.receivedByProgram, 0u);
  EXPECT_GT(s.receivedByModem, 0u);
  EXPECT_EQ(s.receivedByProgram + s.receivedByModem, data.size());
}

// Telnet answers made by the program's receive leave at once; keys that answer the
// program's cursor question lead to the UTF-8 probe, and the caller's answer to it
// settles the call, all without the I/O thread receiving.
TEST(ModemProgramReceive, WhatTheProgramsReceiveMakesForTheCallerIsSent) {
  ProgramReceiveTest t(Options(kAlways, false));
  ASSERT_TRUE(t.caller.Sees("\xff\xfb\x01\xff\xfb\x03"));  // the modem's offers
  t.caller.Send(
      "ab\xff\xfd\x18"
      "cd");  // DO TERMINAL-TYPE among data
  ASSERT_TRUE(t.program.Sees("abcd"));
  EXPECT_TRUE(t.caller.Sees("\xff\xfc\x18")) << "refused: WONT TERMINAL-TYPE";
  t.program.Take();
  t.modem.Write("\x1b[6n");
  ASSERT_TRUE(t.caller.Sees("\x1b[6n"));
  t.caller.Send("\x1b[5;1R");
  ASSERT_TRUE(t.program.Sees("\x1b[5;1R"));
  ASSERT_TRUE(t.caller.Sees("\xC2\xA2\x1b[6n")) << "the modem's probe";
  t.caller.Send("\x1b[5;2R");
  ASSERT_TRUE(Eventually([&] {
    t.modem.BytesWaiting();  // the program asks, and so receives the answer
    return t.modem.CallerCharset() == "utf8";
  }));
  t.caller.ClearReceived();
  t.modem.Write("\xC9");
  EXPECT_TRUE(t.caller.Sees("╔"));
  EXPECT_EQ(t.modem.Stats().receivedByModem, 0u);
}

// The caller ends the call while only the program receives: its receive finds the end,
// the carrier drops with NO CARRIER, and the line serves the next caller.
TEST(ModemProgramReceive, HangUpIsSeenByTheProgramsReceive) {
  ProgramReceiveTest t(Options(kAlways));
  t.caller.Send("last");
  ASSERT_TRUE(t.program.Sees("last"));
  t.caller.Close();
  ASSERT_TRUE(t.program.Sees("\r\nNO CARRIER\r\n"));
  EXPECT_FALSE(t.modem.Signals().carrier);
  EXPECT_EQ(t.modem.Stats().callerClosed, 1u);
  EXPECT_EQ(t.modem.Stats().receivedByModem, 0u);
  EXPECT_FALSE(Readable(t.modem.WaitFd())) << "the ended call is no longer watched";
  t.program.Take();
  TcpCaller next(t.modem.ListeningPort());
  t.Answer(next);
  next.Send("next");
  EXPECT_TRUE(t.program.Sees("next"));
}

// The wait descriptor is readable exactly while bytes wait: quiet as soon as the program
// has taken the last of them (a wait that does not read the line, as a prompt at the
// console during a call, must not wake for bytes already taken), readable again for the
// next, whichever thread receives them.
TEST(ModemProgramReceive, TheWaitDescriptorIsQuietOnceTheLastByteIsTaken) {
  for (const int attentionMs : {kAlways, 0}) {
    ProgramReceiveTest t(Options(attentionMs));
    for (const std::string piece : {"first", "second"}) {
      t.caller.Send(piece);
      ASSERT_TRUE(Eventually([&] { return Readable(t.modem.WaitFd()); })) << attentionMs;
      std::string got;
      ASSERT_TRUE(Eventually([&] {
        got += t.modem.Read(t.modem.BytesWaiting());
        return got.size() >= piece.size();
      })) << attentionMs;
      EXPECT_EQ(got, piece) << attentionMs;
      EXPECT_FALSE(Readable(t.modem.WaitFd())) << attentionMs << ": all taken";
    }
  }
}

// A program that received once and then reads no more: the I/O thread answers telnet,
// holds the caller's bytes for it, and sees the caller hang up.
TEST(ModemProgramReceive, TheModemStillReadsForAProgramThatDoesNot) {
  ProgramReceiveTest t(Options(1, false));
  t.caller.Send(
      "\xff\xfd\x18"
      "data");
  EXPECT_TRUE(t.caller.Sees("\xff\xfc\x18"));
  ASSERT_TRUE(Eventually([&] { return t.modem.Stats().receivedByModem >= 7; }));
  t.caller.Close();
  EXPECT_TRUE(Eventually([&] { return !t.modem.Signals().carrier; }));
  EXPECT_EQ(t.program.Take(), "data\r\nNO CARRIER\r\n");
}

// Bytes that wait, in each state of the line: the I/O thread does not spin on caller
// bytes left to a program that does not take them, and a program that sleeps on the
// wait descriptor whenever nothing is waiting is not woken to find nothing.
enum class LineState { kOnLineUnread, kCommandMode, kChildOnLine, kFullBuffer };

class ModemWaitingBytes : public ::testing::TestWithParam<LineState> {};

std::string StateName(const ::testing::TestParamInfo<LineState>& info) {
  static const char* const kNames[] = {"OnLineUnread", "CommandMode", "ChildOnLine", "FullBuffer"};
  return kNames[static_cast<int>(info.param)];
}

TEST_P(ModemWaitingBytes, WakeNeitherThreadInALoop) {
  const LineState state = GetParam();
  VirtualModemOptions o = Options(state == LineState::kFullBuffer ? 0 : kAlways);
  o.receiveBufferBytes = 4096;
  ProgramReceiveTest t(o);
  int child = -1;
  if (state == LineState::kCommandMode) {
    ASSERT_NO_FATAL_FAILURE(t.Escape());
  }
  if (state == LineState::kChildOnLine) {
    child = open(t.modem.BeginChildSession().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(child, 0);
  }
  t.caller.Send(std::string(64 * 1024, 'x'));
  PauseMs(50);  // the bytes have arrived
  const double cpuBefore = CpuMs();
  const std::int64_t start = testing::SteadyMs();
  int emptyWakes = 0;
  // A program that reads nothing on line, and the node's way of sleeping elsewhere,
  // while the caller sends on.
  while (testing::SteadyMs() - start < 300) {
    t.caller.Send(std::string(1024, 'x'));
    if (state == LineState::kOnLineUnread || t.modem.BytesWaiting() > 0) {
      PauseMs(20);
      continue;
    }
    pollfd p{t.modem.WaitFd(), POLLIN, 0};
    if (poll(&p, 1, 20) == 1 && t.modem.BytesWaiting() == 0) ++emptyWakes;
  }
  const double cpuShare = (CpuMs() - cpuBefore) / static_cast<double>(testing::SteadyMs() - start);
  EXPECT_LT(cpuShare, 0.05);
  EXPECT_LE(emptyWakes, 1);
  switch (state) {
    case LineState::kOnLineUnread:
      EXPECT_EQ(t.modem.Stats().receivedByModem, 0u) << "left to the program";
      EXPECT_EQ(t.modem.Read(1 << 20), std::string(4096, 'x')) << "read when it asks";
      break;
    case LineState::kCommandMode:
      EXPECT_EQ(t.modem.BytesWaiting(), 0u) << "caller data is lost in command mode";
      break;
    case LineState::kChildOnLine: {
      char buffer[4096];
      EXPECT_GT(read(child, buffer, sizeof buffer), 0) << "the child's to read";
      close(child);
      break;
    }
    case LineState::kFullBuffer:
      EXPECT_EQ(t.modem.Read(1 << 20), std::string(4096, 'x'));
      EXPECT_GT(t.modem.Stats().droppedForProgram, 0u);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(EachState, ModemWaitingBytes,
                         ::testing::Values(LineState::kOnLineUnread, LineState::kCommandMode,
                                           LineState::kChildOnLine, LineState::kFullBuffer),
                         StateName);

}  // namespace
}  // namespace quorven::host
