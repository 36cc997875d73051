// Nodes of a hunt group as modems in one process, over real loopback sockets on one
// shared port: a call reaches the idle node whichever node the kernel gave it to, busy
// only when every node is busy, a node that has gone is passed over, and a node that
// stops hands its waiting caller to another.
#include "host/line/hunt_group.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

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
  if (second->modem.Stats().takenOver > 0) EXPECT_FALSE(std::filesystem::exists(stale));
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
