// Nodes of a hunt group as modems in one process, over real loopback sockets on one
// shared port: a call reaches the idle node whichever node the kernel gave it to, busy
// only when every node is busy, a node that has gone is passed over, and a node that
// stops hands its waiting caller to another.
#include "host/line/hunt_group.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "host/line/virtual_modem.h"
#include "tests/line/loopback.h"

namespace quorven::host {
namespace {

using testing::Eventually;
using testing::TcpCaller;
using testing::TempDir;
using testing::VirtualTimeModem;

VirtualModemOptions Member(const std::string& root, int port) {
  VirtualModemOptions o;
  o.raw = true;
  o.hunt = true;
  o.huntRoot = root;
  o.port = port;
  return o;
}

class HuntGroupTest : public ::testing::Test {
 protected:
  std::filesystem::path Dir() const {
    return HuntGroupDir(root.path, "127.0.0.1", first->modem.ListeningPort());
  }
  void OffHook(VirtualTimeModem& node) {
    node.modem.Write("ATH1\r");
    ASSERT_TRUE(node.program.Sees("OK\r\n"));
    node.program.Take();
  }
  // Callers one after another (each hangs up once it rings); each rings at node.
  void EachRingsAt(VirtualTimeModem& node, int callers) {
    for (int i = 0; i < callers; ++i) {
      const std::uint64_t closed = node.modem.Stats().callerClosed;
      TcpCaller caller(port);
      ASSERT_TRUE(node.program.Sees("RING")) << "caller " << i;
      node.program.Take();
      caller.Close();
      ASSERT_TRUE(Eventually([&] { return node.modem.Stats().callerClosed == closed + 1; }));
    }
  }

  TempDir root;
  std::unique_ptr<VirtualTimeModem> first =
      std::make_unique<VirtualTimeModem>(Member(root.path, 0));
  const int port = first->modem.ListeningPort();
  std::unique_ptr<VirtualTimeModem> second =
      std::make_unique<VirtualTimeModem>(Member(root.path, port));
};

TEST_F(HuntGroupTest, CallsReachTheIdleNodeAndAreBusyOnlyWhenEveryNodeIs) {
  OffHook(*first);
  EachRingsAt(*second, 16);
  // The kernel spreads connections over both nodes by their ports: those that reached
  // the off-hook node were passed on (that none did has a chance of 2^-16), and none
  // was busy.
  EXPECT_GT(second->modem.Stats().takenOver, 0u);
  EXPECT_EQ(first->modem.Stats().busyRejected, 0u);
  EXPECT_EQ(second->modem.Stats().busyRejected, 0u);
  EXPECT_EQ(first->modem.Stats().calls, 0u);
  OffHook(*second);
  for (int i = 0; i < 6; ++i) {
    TcpCaller caller(port);
    EXPECT_TRUE(caller.Sees("BUSY")) << i;
    EXPECT_TRUE(caller.SeesClose()) << i;
  }
  EXPECT_EQ(first->modem.Stats().busyRejected + second->modem.Stats().busyRejected, 6u);
}

TEST_F(HuntGroupTest, ACallerRingingOnTheNodeThatTookItIsNotPassedOn) {
  TcpCaller caller(port);
  ASSERT_TRUE(
      Eventually([&] { return first->modem.Stats().calls + second->modem.Stats().calls == 1; }));
  VirtualTimeModem& ringing = first->modem.Stats().calls == 1 ? *first : *second;
  VirtualTimeModem& other = &ringing == first.get() ? *second : *first;
  EXPECT_TRUE(ringing.program.Sees("RING"));
  ringing.Answer(caller);
  // The next caller reaches the other node, whichever node the kernel chose.
  TcpCaller next(port);
  EXPECT_TRUE(other.program.Sees("RING"));
  EXPECT_EQ(ringing.modem.Stats().busyRejected, 0u);
}

TEST_F(HuntGroupTest, TheSocketOfANodeThatWasKilledIsPassedOverAndRemoved) {
  // A node that was killed leaves its socket file with nobody listening.
  const std::filesystem::path stale = Dir() / "1-0.node";
  {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", stale.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
  }
  OffHook(*first);
  EachRingsAt(*second, 8);
  EXPECT_EQ(first->modem.Stats().busyRejected, 0u);
  if (second->modem.Stats().takenOver > 0) {
    EXPECT_FALSE(std::filesystem::exists(stale));
  }
}

// A member socket in the group's directory that a test plays: it never answers, or it
// takes the message (and with it a copy of the connection) and ends without answering.
class FakeMember {
 public:
  explicit FakeMember(const std::filesystem::path& path) {
    fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 4);
  }
  ~FakeMember() { close(fd_); }
  FakeMember(const FakeMember&) = delete;
  FakeMember& operator=(const FakeMember&) = delete;
  // Takes a waiting hand-over, reads it and closes, as a node killed mid-way; true when
  // there was one.
  bool DropOne() {
    const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return false;
    char buffer[256];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    iovec piece{buffer, sizeof buffer};
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    recvmsg(c, &message, 0);
    if (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr && h->cmsg_type == SCM_RIGHTS) {
      int passed = -1;
      std::memcpy(&passed, CMSG_DATA(h), sizeof passed);
      close(passed);
    }
    close(c);
    return true;
  }

 private:
  int fd_ = -1;
};

// The node asked never answers, or takes the call's copy and dies before it answers:
// the caller is not lost; with no node left to take it, it hears busy.
TEST_F(HuntGroupTest, ANodeThatDoesNotAnswerOrDiesMidWayLosesNoCall) {
  second.reset();  // the off-hook node below is the only one that listens
  OffHook(*first);
  FakeMember silent(Dir() / "2-0.node");
  FakeMember dying(Dir() / "3-0.node");
  TcpCaller caller(port);
  bool dropped = false;
  ASSERT_TRUE(Eventually([&] {
    dropped = dying.DropOne() || dropped;
    first->clock.Advance(HuntGroup::kAnswerMs);  // the silent node's time is up
    return caller.Sees("BUSY", 20);
  }));
  EXPECT_TRUE(dropped) << "the dying node was never asked";
  EXPECT_TRUE(caller.SeesClose());
  EXPECT_EQ(first->modem.Stats().busyRejected, 1u);
}

TEST_F(HuntGroupTest, ANodeThatStopsHandsItsRingingCallerToAnother) {
  OffHook(*second);
  TcpCaller caller(port);
  ASSERT_TRUE(first->program.Sees("RING"));
  second->modem.Write("ATH0\r");
  ASSERT_TRUE(second->program.Sees("ATH0\r\r\nOK\r\n"));
  first.reset();
  EXPECT_TRUE(second->program.Sees("RING")) << "the caller was lost with the node";
  EXPECT_EQ(second->modem.Stats().takenOver, 1u);
}

}  // namespace
}  // namespace quorven::host
