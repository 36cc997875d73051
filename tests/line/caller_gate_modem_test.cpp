// The caller gate in the virtual modem, over real loopback sockets from several
// loopback addresses, its minute on virtual time: a refused caller hears the short
// message and is closed without a ring, each refusal is an event with its reason, the
// limit per minute, and a rules file changed under a running modem.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/line/virtual_modem.h"
#include "tests/line/loopback.h"

namespace quorven::host {
namespace {

using testing::Eventually;
using testing::TcpCaller;
using testing::TempDir;

void WriteRules(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class CallerGateModemTest : public ::testing::Test {
 protected:
  static VirtualModemOptions Gated(const std::string& file) {
    VirtualModemOptions o;
    o.raw = true;
    o.gate = true;
    o.gateFile = file;
    return o;
  }
  static std::string FirstRules(const std::string& path) {
    WriteRules(path, "per-minute 2\ndeny 127.0.0.3\n");
    return path;
  }

  // A caller from address that rings, then hangs up before an answer.
  void RingsAndHangsUp(const char* from) {
    const std::uint64_t closed = line.modem.Stats().callerClosed;
    TcpCaller caller(line.modem.ListeningPort(), from);
    ASSERT_TRUE(line.program.Sees("RING")) << from;
    line.program.Take();
    caller.Close();
    ASSERT_TRUE(Eventually([&] { return line.modem.Stats().callerClosed == closed + 1; }));
  }
  void Refused(const char* from, const std::string& reason) {
    TcpCaller caller(line.modem.ListeningPort(), from);
    EXPECT_TRUE(caller.Sees("\r\nCALL REFUSED\r\n")) << from;
    EXPECT_TRUE(caller.SeesClose()) << from;
    const std::vector<LineEvent> events = line.modem.TakeEvents();
    ASSERT_EQ(events.size(), 1u) << from;
    EXPECT_TRUE(events[0].refusal);
    EXPECT_TRUE(events[0].peer.starts_with(std::string(from) + ":")) << events[0].peer;
    EXPECT_EQ(events[0].text, reason);
    EXPECT_EQ(line.program.Take().find("RING"), std::string::npos) << "a refused caller rings";
  }

  TempDir dir;
  const std::string rules = FirstRules(dir.path + "/gate.rules");
  testing::VirtualTimeModem line{Gated(rules)};
};

TEST_F(CallerGateModemTest, DeniedAddressIsRefusedAtOnceWithTheShortMessage) {
  Refused("127.0.0.3", "denied");
  EXPECT_EQ(line.modem.Stats().refused, 1u);
  EXPECT_EQ(line.modem.Stats().calls, 0u);
  RingsAndHangsUp("127.0.0.2");
}

TEST_F(CallerGateModemTest, LimitPerMinuteCutsOneAddressOffAndOpensAgainOnTheClock) {
  RingsAndHangsUp("127.0.0.2");
  RingsAndHangsUp("127.0.0.2");
  Refused("127.0.0.2", "more than 2 calls a minute");
  RingsAndHangsUp("127.0.0.4");  // another address still reaches the node
  line.clock.Advance(60000);
  Refused("127.0.0.2", "more than 2 calls a minute");  // the last minute still weighs
  line.clock.Advance(60000);
  RingsAndHangsUp("127.0.0.2");
  EXPECT_EQ(line.modem.Stats().refused, 2u);
}

TEST_F(CallerGateModemTest, ChangedRulesFileTakesEffectWithoutARestart) {
  RingsAndHangsUp("127.0.0.5");
  WriteRules(rules, "deny 127.0.0.0/24\n");
  Refused("127.0.0.5", "denied");
  WriteRules(rules, "deny 127.0.0.0/24\nallow 127.0.0.5\nper-minute 1\n");
  for (int i = 0; i < 3; ++i) RingsAndHangsUp("127.0.0.5");  // allowed: past the limit
  Refused("127.0.0.6", "denied");
}

TEST_F(CallerGateModemTest, ProblemsWithTheRulesFileAreEventsWithoutARefusal) {
  WriteRules(rules, "deny 127.0.0.3\nallow nowhere\n");
  RingsAndHangsUp("127.0.0.2");
  const std::vector<LineEvent> events = line.modem.TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].refusal);
  EXPECT_EQ(events[0].text, rules + " line 2: allow nowhere (not understood, left out)");
  Refused("127.0.0.3", "denied");  // the rest of the file holds
  std::filesystem::remove(rules);
  RingsAndHangsUp("127.0.0.3");  // built-in rules: loopback passes
  const std::vector<LineEvent> gone = line.modem.TakeEvents();
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].text, rules + " cannot be read; the built-in rules hold");
  RingsAndHangsUp("127.0.0.3");
  EXPECT_TRUE(line.modem.TakeEvents().empty()) << "a missing file is said once";
}

// What stands in the rules file's place but is no regular file of sensible size (a pipe
// nobody writes, a link to /dev/zero) is not read: the built-in rules hold, and callers
// are served instead of the line waiting on the pipe or filling the memory.
TEST_F(CallerGateModemTest, APipeOrADeviceInPlaceOfTheRulesIsNotRead) {
  for (const bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "a pipe" : "a link to /dev/zero");
    std::filesystem::remove(rules);
    if (pipe) {
      ASSERT_EQ(mkfifo(rules.c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink("/dev/zero", rules);
    }
    RingsAndHangsUp("127.0.0.3");  // built-in rules: loopback passes
    const std::vector<LineEvent> events = line.modem.TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, rules + " cannot be read; the built-in rules hold");
  }
}

// An edit that keeps the size and sets the modification time back is seen all the same.
TEST_F(CallerGateModemTest, AnEditThatKeepsSizeAndTimeIsSeen) {
  Refused("127.0.0.3", "denied");
  struct stat before {};
  ASSERT_EQ(stat(rules.c_str(), &before), 0);
  WriteRules(rules, "per-minute 2\ndeny 127.0.0.4\n");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, rules.c_str(), times, 0), 0);
  RingsAndHangsUp("127.0.0.3");
  Refused("127.0.0.4", "denied");
}

// An offered connection with a known peer passes the same gate; one without passes.
TEST_F(CallerGateModemTest, OfferedConnectionsPassTheGateByTheirPeer) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair), 0);
  TcpCaller caller(TcpCaller::Adopt{pair[1]});
  line.modem.OfferConnection({pair[0], "127.0.0.3:2000", true});
  EXPECT_TRUE(caller.Sees("CALL REFUSED"));
  ASSERT_EQ(line.modem.TakeEvents().size(), 1u);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair), 0);
  TcpCaller unknown(TcpCaller::Adopt{pair[1]});
  line.modem.OfferConnection({pair[0], "", true});
  EXPECT_TRUE(line.program.Sees("RING"));
}

}  // namespace
}  // namespace quorven::host
