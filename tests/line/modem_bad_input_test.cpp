// The virtual modem under hostile or broken callers: floods, split telnet commands,
// endless sub-negotiations, NUL bytes, a thousand short calls, connection resets and a
// caller that reads nothing. Memory stays bounded, the next caller is served and
// nothing spins afterwards.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <vector>

#include "host/line/virtual_modem.h"
#include "tests/line/loopback.h"

namespace quorven::host {
namespace {

using testing::Eventually;
using testing::PauseMs;
using testing::ProgramSide;
using testing::TcpCaller;

constexpr ComSpecParts kCom1{1, 38400, 0, false};
constexpr std::size_t kBuffer = 8 * 1024;

// A real modem's timings, a small receive buffer.
VirtualModemOptions Options() {
  VirtualModemOptions o;
  o.receiveBufferBytes = kBuffer;
  return o;
}

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// CPU used by the whole process over a quiet window of real time, as a share of that
// window.
double IdleCpuShare(int windowMs = 500) {
  const double before = CpuMs();
  PauseMs(windowMs);
  return (CpuMs() - before) / windowMs;
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++count;
    closedir(d);
  }
  return count;
}

class ModemBadInputTest : public ::testing::Test, public testing::VirtualTimeModem {
 protected:
  ModemBadInputTest() : VirtualTimeModem(Options()) {}

  // The line is free again: a new caller rings and is answered.
  void NextCallerServed() {
    program.Take();
    TcpCaller next(modem.ListeningPort());
    Answer(next);
    modem.Write("served");
    EXPECT_TRUE(next.Sees("served"));
    next.Send("ok");
    EXPECT_TRUE(program.Sees("ok"));
  }
  void WaitAllCallsEnded(int timeoutMs = testing::kTimeoutMs) {
    ASSERT_TRUE(Eventually(
        [&] {
          const VirtualModemStats s = modem.Stats();
          return s.calls == s.callerClosed + s.unanswered;
        },
        timeoutMs));
  }
};

TEST_F(ModemBadInputTest, FloodIsDroppedBeyondTheBufferAndCounted) {
  {
    TcpCaller caller(modem.ListeningPort());
    Answer(caller);
    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 160; ++i) caller.Send(block);  // 10 MB without pause
    caller.Send("\r\n");
    modem.Write("still answering");
    EXPECT_TRUE(caller.Sees("still answering"));
    ASSERT_TRUE(Eventually([&] {
      return modem.Stats().droppedForProgram + modem.BytesWaiting() >= 160u * 64 * 1024;
    }));
    EXPECT_LE(modem.BytesWaiting(), kBuffer);
    EXPECT_EQ(program.Take(), std::string(kBuffer, 'x'));
  }
  ASSERT_TRUE(program.Sees("NO CARRIER"));
  NextCallerServed();
}

TEST_F(ModemBadInputTest, IacSplitAcrossReads) {
  TcpCaller caller(modem.ListeningPort());
  Answer(caller);
  // Each piece is sent once the modem has passed on what came before it, so that it
  // arrives in a read of its own.
  caller.Send("a\xff");
  ASSERT_TRUE(program.Sees("a"));
  caller.Send(
      "\xff"
      "b\xff");
  ASSERT_TRUE(
      program.Sees("a\xff"
                   "b"));
  caller.Send(
      "\xf1"
      "c\r");
  ASSERT_TRUE(
      program.Sees("a\xff"
                   "bc"));
  caller.Send(std::string("\0d", 2));
  ASSERT_TRUE(program.Sees("d"));
  EXPECT_EQ(program.Take(),
            "a\xff"
            "bc\rd");
}

TEST_F(ModemBadInputTest, EndlessSubnegotiationStaysOutAndBounded) {
  {
    TcpCaller caller(modem.ListeningPort());
    Answer(caller);
    caller.Send("\xff\xfa\x18");
    const std::string junk(64 * 1024, 'j');
    for (int i = 0; i < 32; ++i) caller.Send(junk);
    caller.Send(
        "\xff\xf0"
        "after");
    ASSERT_TRUE(program.Sees("after"));
    EXPECT_EQ(program.Take(), "after");
    EXPECT_EQ(modem.Stats().overlongSubnegotiations, 1u);
    // A sub-negotiation that never ends, then the caller leaves.
    caller.Send("\xff\xfa\x27");
    for (int i = 0; i < 16; ++i) caller.Send(junk);
  }
  ASSERT_TRUE(program.Sees("NO CARRIER"));
  EXPECT_EQ(program.Take().find('j'), std::string::npos);
  NextCallerServed();
}

TEST_F(ModemBadInputTest, NulBytesPassAsData) {
  TcpCaller caller(modem.ListeningPort());
  Answer(caller);
  caller.Send(std::string("\0a\0\0b", 5));
  ASSERT_TRUE(program.Sees("b"));
  EXPECT_EQ(program.Take(), std::string("\0a\0\0b", 5));
}

TEST_F(ModemBadInputTest, ThousandShortCallsLeaveNothingBehind) {
  const int before = OpenDescriptors();
  for (int i = 0; i < 1000; ++i) {
    TcpCaller caller(modem.ListeningPort());
    ASSERT_TRUE(caller.connected()) << "call " << i;
  }
  // A loaded machine may hold some connections back for a SYN retry (1 s, then 3 s), and
  // the modem may still have the last ones to accept: every one is counted, and ended.
  const auto allAnswered = [&] {
    const VirtualModemStats s = modem.Stats();
    return s.calls + s.busyRejected == 1000u && s.calls == s.callerClosed + s.unanswered;
  };
  EXPECT_TRUE(Eventually(allAnswered, 10000))
      << modem.Stats().calls << " calls, " << modem.Stats().busyRejected << " busy";
  ASSERT_TRUE(Eventually([&] { return OpenDescriptors() <= before; }, 10000));
  NextCallerServed();
}

struct ResetCase {
  const char* state;
  bool answer;
  bool escape;
};

TEST_F(ModemBadInputTest, PeerResetInAnyStateLeavesTheModemIdle) {
  const ResetCase cases[] = {
      {"ringing", false, false}, {"on line", true, false}, {"call held", true, true}};
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(c.state);
    {
      TcpCaller caller(modem.ListeningPort());
      if (c.answer) {
        Answer(caller);
        modem.Write("data for the caller");
        ASSERT_TRUE(caller.Sees("data for the caller"));
      } else {
        ASSERT_TRUE(program.Sees("RING"));
      }
      if (c.escape) Escape();
      caller.Send("unread bytes");
      caller.Reset();
    }
    WaitAllCallsEnded();
    if (c.answer) {
      ASSERT_TRUE(program.Sees("NO CARRIER"));
    }
    EXPECT_FALSE(modem.Signals().carrier);
    EXPECT_LT(IdleCpuShare(), 0.01);
    NextCallerServed();
    ASSERT_TRUE(program.Sees("NO CARRIER"));
    program.Take();
  }
}

TEST_F(ModemBadInputTest, BusyCallerResettingIsCleanedUp) {
  TcpCaller first(modem.ListeningPort());
  Answer(first);
  {
    TcpCaller second(modem.ListeningPort());
    second.Send(std::string(100000, 'z'));
    second.Reset();
  }
  ASSERT_TRUE(Eventually([&] { return modem.Stats().busyRejected == 1; }));
  EXPECT_LT(IdleCpuShare(), 0.01);
  modem.Write("first still fine");
  EXPECT_TRUE(first.Sees("first still fine"));
}

// With no descriptor left the modem cannot accept the waiting calls: it must not spin on
// the listening socket that stays readable. Runs in a child process, whose descriptor
// limit it lowers; ends with 0 when the modem stays idle. On real time: the pause of
// the listening socket ends by itself, and the test is that it does not end in a spin.
[[noreturn]] void CallsWaitingWithoutDescriptors() {
  alarm(10);
  // The first call rings at once and then seldom, so that what is measured is the modem
  // at its limit, not the test timings' fast ringing (some fifty wake-ups a second).
  VirtualModemOptions options = testing::FastOptions();
  options.ringPeriodMs = 5000;
  VirtualModem modem(options);
  modem.Open(kCom1);
  ProgramSide program(modem);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(modem.ListeningPort()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto call = [&](int fd) { connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr); };
  std::vector<int> sockets;
  for (int i = 0; i < 8; ++i) sockets.push_back(socket(AF_INET, SOCK_STREAM, 0));
  // One call rings first, so that everything the ringing needs ran before the limit
  // (the sanitizers themselves need descriptors the first time they check a call).
  call(sockets[0]);
  if (!program.Sees("RING")) _exit(2);
  const int lowestFree = dup(0);
  close(lowestFree);
  const rlimit limit{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
  setrlimit(RLIMIT_NOFILE, &limit);
  for (std::size_t i = 1; i < sockets.size(); ++i) call(sockets[i]);
  PauseMs(100);
  _exit(IdleCpuShare() < 0.01 ? 0 : 1);
}

TEST(ModemOutOfDescriptors, WaitingCallsDoNotMakeItSpin) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) CallsWaitingWithoutDescriptors();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the modem used the CPU while it could not accept";
}

// The program's write waits for a caller that reads nothing until the stall time has
// passed on the modem's clock, then drops what is left instead of blocking for ever. The
// writes after it are dropped at once, not each after the stall time again (a display
// file of many lines held the node for minutes); once the caller reads again, writes wait
// for room again and nothing more is lost.
TEST(ModemStalledCaller, DropsWithoutWaitingAgainUntilTheCallerReads) {
  VirtualModemOptions o = Options();
  o.sendBufferBytes = 16 * 1024;
  testing::VirtualTimeModem m(o);
  // A local socket's buffer keeps its size (TCP's grow now and then, which would let
  // bytes leave meanwhile): what it holds once the caller stops reading stays full. It is
  // smaller than one write, so that every write of the program waits for room on the way.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ASSERT_EQ(fcntl(pair[0], F_SETFL, O_NONBLOCK), 0);
  const int small = 4096;
  ASSERT_EQ(setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  TcpCaller caller(TcpCaller::Adopt{pair[1]});
  m.modem.OfferConnection({pair[0], "192.0.2.7:4000", true});
  m.Answer(caller);
  // The caller reads nothing: the socket buffers fill, then a write waits for room until
  // the stall time has passed.
  const std::string block(1 << 20, 'y');
  std::size_t written = 0;
  auto writer = std::async(std::launch::async, [&] {
    for (int i = 0; i < 64 && m.modem.Stats().droppedForCaller == 0; ++i) {
      m.modem.Write(block);
      written += block.size();
    }
  });
  while (writer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    m.clock.Advance(o.sendStallMs);
  }
  const std::uint64_t dropped = m.modem.Stats().droppedForCaller;
  ASSERT_GT(dropped, 0u);
  EXPECT_TRUE(m.modem.Signals().carrier);

  // The modem's clock stands still: a write that waited would never end by itself.
  // As much as the queue holds: it did not have that much room when the write gave up.
  const std::string more(o.sendBufferBytes, 'z');
  auto again = std::async(std::launch::async, [&] { m.modem.Write(more); });
  const bool atOnce = again.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!atOnce) m.clock.Advance(o.sendStallMs);  // lets it end, so that the test can
  again.get();
  EXPECT_TRUE(atOnce) << "a write waited out the stall time again for a stalled caller";
  EXPECT_EQ(m.modem.Stats().droppedForCaller, dropped + more.size());

  // The caller reads again: once it has all the modem took, the queue has been sent.
  ASSERT_TRUE(caller.SeesBytes(written - dropped));
  const std::string last = std::string(1 << 20, 'w') + "END";
  auto reader = std::async(std::launch::async, [fd = caller.fd()] {
    std::string tail;
    char piece[1024];
    while (tail.find("END") == std::string::npos) {
      const ssize_t n = recv(fd, piece, sizeof piece, 0);
      if (n <= 0) return false;
      tail = tail.substr(tail.size() < 2 ? 0 : tail.size() - 2);
      tail.append(piece, static_cast<std::size_t>(n));
    }
    return true;
  });
  m.modem.Write(last);
  // What was dropped never comes: the reader is ended instead of waiting for it.
  if (m.modem.Stats().droppedForCaller != dropped + more.size()) shutdown(caller.fd(), SHUT_RDWR);
  EXPECT_TRUE(reader.get());
  EXPECT_EQ(m.modem.Stats().droppedForCaller, dropped + more.size());
}

}  // namespace
}  // namespace quorven::host
