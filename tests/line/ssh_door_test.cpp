// The modem's SSH front door over real loopback connections, with libssh's client side
// as the caller: a call rings and is a caller like a telnet one, the line's end and the
// caller's end each reach the other side, and callers who misbehave (no shell, many
// channels, refused requests, a flood of handshakes, wrong passwords) never keep the
// next caller out.
#include "host/line/ssh_door.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "host/error.h"
#include "host/line/ssh_host_key.h"
#include "tests/line/loopback.h"
#include "tests/line/ssh_client.h"

namespace quorven::host {
namespace {

using testing::Eventually;
using testing::SshClient;

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/quorven-ssh-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A modem on virtual time with an SSH door beside it, handing its callers over.
class SshDoorTest : public ::testing::Test {
 protected:
  explicit SshDoorTest(std::string password = "") {
    SshDoorOptions o;
    o.hostKeyFile = dir.path() / "ssh_host_ed25519_key";
    o.password = std::move(password);
    o.handshakeMs = 10000;
    door = std::make_unique<SshDoor>(
        o, [this](IncomingCall call) { line.modem.OfferConnection(std::move(call)); }, line.clock);
  }

  // A caller who logs in and opens a shell; the call rings and is answered.
  std::unique_ptr<SshClient> CallerOnLine() {
    auto caller = std::make_unique<SshClient>(door->ListeningPort());
    EXPECT_TRUE(caller->connected());
    EXPECT_TRUE(caller->LogIn());
    EXPECT_TRUE(caller->OpenShell());
    Answer();
    return caller;
  }
  void Answer() {
    ASSERT_TRUE(line.program.Sees("\r\nRING\r\n"));
    line.modem.Write("ATA\r");
    line.clock.Advance(line.options.answerMs);
    ASSERT_TRUE(line.program.Sees("\r\nCONNECT 38400\r\n"));
    line.program.Take();
  }

  TempDir dir;
  testing::VirtualTimeModem line{VirtualModemOptions{}};
  std::unique_ptr<SshDoor> door;
};

TEST_F(SshDoorTest, ShellRingsAndCarriesBytesBothWaysAndItsCloseIsCarrierLoss) {
  auto caller = CallerOnLine();
  EXPECT_TRUE(line.modem.PeerAddress().starts_with("127.0.0.1:")) << line.modem.PeerAddress();
  EXPECT_TRUE(line.modem.Signals().carrier);
  line.modem.Write("Welcome\xff\xfe\r\n");
  EXPECT_TRUE(caller->Sees("Welcome\xff\xfe\r\n"));
  caller->Send("1\r\xff");
  EXPECT_TRUE(line.program.Sees("1\r\xff"));
  caller->CloseChannel();
  EXPECT_TRUE(line.program.Sees("NO CARRIER"));
  EXPECT_FALSE(line.modem.Signals().carrier);
  EXPECT_EQ(door->Stats().offered, 1u);
}

// Without a configured password a client that sends one anyway is let in as well.
TEST_F(SshDoorTest, AnyPasswordIsTakenWhenNoneIsConfigured) {
  SshClient caller(door->ListeningPort());
  ASSERT_TRUE(caller.LogIn("whatever the terminal sends"));
  ASSERT_TRUE(caller.OpenShell());
  Answer();
  EXPECT_EQ(door->Stats().authFailures, 0u);
}

TEST_F(SshDoorTest, DroppedConnectionIsCarrierLossAndTheNextCallerRings) {
  auto caller = CallerOnLine();
  caller->Drop();
  EXPECT_TRUE(line.program.Sees("NO CARRIER"));
  caller.reset();
  auto next = CallerOnLine();
  line.modem.Write("again");
  EXPECT_TRUE(next->Sees("again"));
}

// The line hanging up ends the channel once what was sent before has arrived.
TEST_F(SshDoorTest, HangUpEndsTheChannelAfterItsBytes) {
  auto caller = CallerOnLine();
  const std::string goodbye(100000, 'g');
  line.modem.Write(goodbye);
  line.modem.Close(false);  // DTR dropped: the modem hangs up
  EXPECT_TRUE(caller->SeesClose());
  EXPECT_EQ(caller->received(), goodbye);
  caller->CloseChannel();  // as a client does when the server closes the channel
  EXPECT_TRUE(caller->SeesDisconnect());
}

TEST_F(SshDoorTest, SecondCallerWhileTheLineIsInUseGetsTheBusyMessage) {
  auto first = CallerOnLine();
  SshClient second(door->ListeningPort());
  ASSERT_TRUE(second.LogIn());
  ASSERT_TRUE(second.OpenShell());
  EXPECT_TRUE(second.Sees("BUSY"));
  EXPECT_TRUE(second.SeesClose());
  EXPECT_TRUE(Eventually([&] { return line.modem.Stats().busyRejected == 1; }));
  // A client that never answers the channel's close is let go after the linger.
  line.clock.Advance(2000);
  EXPECT_TRUE(second.SeesDisconnect());
  line.modem.Write("still yours");
  EXPECT_TRUE(first->Sees("still yours"));
}

// Nothing but one shell on one channel: the client's environment, commands, subsystems,
// X11, forwarding and further channels are refused, and the shell still works.
TEST_F(SshDoorTest, EverythingButOneShellIsRefused) {
  SshClient caller(door->ListeningPort());
  ASSERT_TRUE(caller.LogIn());
  ASSERT_TRUE(caller.OpenChannel());
  ssh_channel channel = caller.channel();
  EXPECT_NE(ssh_channel_request_env(channel, "LD_PRELOAD", "/tmp/evil.so"), SSH_OK);
  EXPECT_NE(ssh_channel_request_exec(channel, "id"), SSH_OK);
  EXPECT_NE(ssh_channel_request_subsystem(channel, "sftp"), SSH_OK);
  EXPECT_NE(ssh_channel_request_x11(channel, 0, nullptr, nullptr, 0), SSH_OK);
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(caller.OpenChannel()) << i;
  ssh_channel forward = ssh_channel_new(caller.session());
  EXPECT_NE(ssh_channel_open_forward(forward, "127.0.0.1", 22, "127.0.0.1", 5000), SSH_OK);
  ssh_channel_free(forward);
  EXPECT_NE(ssh_channel_listen_forward(caller.session(), "127.0.0.1", 8080, nullptr), SSH_OK);
  ASSERT_TRUE(caller.OpenShell());
  EXPECT_NE(ssh_channel_request_shell(channel), SSH_OK);
  Answer();
  caller.Send("typed");
  EXPECT_TRUE(line.program.Sees("typed"));
}

// A caller who logs in and never opens a shell holds no line: the next caller rings at
// once, and the idle one is closed when its time is up.
TEST_F(SshDoorTest, CallerWithoutAShellDoesNotBlockTheNextAndIsClosedInTime) {
  SshClient idle(door->ListeningPort());
  ASSERT_TRUE(idle.LogIn());
  ASSERT_TRUE(idle.OpenChannel());
  auto caller = CallerOnLine();
  line.clock.Advance(10000);
  EXPECT_TRUE(idle.SeesDisconnect());
  EXPECT_EQ(door->Stats().timedOut, 1u);
  line.modem.Write("served");
  EXPECT_TRUE(caller->Sees("served"));
}

// Connections that never finish their handshake, or send garbage: those from one
// address are held to their share, those from many push out the oldest, and the next
// caller gets through either way.
TEST_F(SshDoorTest, HandshakeFloodDoesNotKeepOutTheNextCaller) {
  std::vector<std::unique_ptr<testing::TcpCaller>> flood;
  auto connectFrom = [&](const std::string& from) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(door->ListeningPort()));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    flood.push_back(std::make_unique<testing::TcpCaller>(testing::TcpCaller::Adopt{fd}));
  };
  for (int i = 0; i < 40; ++i) connectFrom("127.0.0.2");
  for (int i = 0; i < 40; ++i) connectFrom("127.0.1." + std::to_string(1 + i));
  // Garbage from the many (those from 127.0.0.2 stay silent, so their share stays full).
  for (std::size_t i = 40; i < flood.size(); i += 4) {
    flood[i]->Send("SSH-2.0-x\r\n\xff\xff\xff\xff garbage");
  }
  ASSERT_TRUE(Eventually([&] { return door->Stats().accepted + door->Stats().refused >= 80; }));
  const SshDoorStats stats = door->Stats();
  EXPECT_EQ(stats.refused, 36u);   // 127.0.0.2 beyond its share
  EXPECT_GE(stats.displaced, 1u);  // the many addresses beyond the handshake cap
  auto caller = CallerOnLine();
  line.modem.Write("through");
  EXPECT_TRUE(caller->Sees("through"));
}

class SshDoorPasswordTest : public SshDoorTest {
 protected:
  SshDoorPasswordTest() : SshDoorTest("open sesame") {}
};

TEST_F(SshDoorPasswordTest, OnlyTheConfiguredPasswordLetsACallerIn) {
  SshClient caller(door->ListeningPort());
  EXPECT_FALSE(caller.LogIn());
  EXPECT_FALSE(caller.LogIn("open sesam"));
  EXPECT_FALSE(caller.LogIn("open sesame!"));
  EXPECT_FALSE(caller.OpenChannel());
  EXPECT_TRUE(caller.LogIn("open sesame"));
  EXPECT_TRUE(caller.OpenShell());
  Answer();
  EXPECT_EQ(door->Stats().authFailures, 2u);
}

TEST_F(SshDoorPasswordTest, ThirdWrongPasswordEndsTheConnection) {
  SshClient caller(door->ListeningPort());
  for (const char* guess : {"a", "b", "c"}) EXPECT_FALSE(caller.LogIn(guess));
  EXPECT_TRUE(caller.SeesDisconnect());
  EXPECT_EQ(door->Stats().authFailures, 3u);
  SshClient next(door->ListeningPort());  // the guesser held nothing
  EXPECT_TRUE(next.LogIn("open sesame"));
  EXPECT_TRUE(next.OpenShell());
  Answer();
}

// ---- The host key ---------------------------------------------------------------------

TEST(SshHostKey, MadeOwnerOnlyOnFirstStartAndKeptAfter) {
  TempDir dir;
  const auto file = dir.path() / "ssh_host_ed25519_key";
  SshDoorOptions options;
  options.hostKeyFile = file;
  std::string first;
  {
    VirtualClock clock;
    SshDoor door(
        options, [](IncomingCall call) { close(call.fd); }, clock);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    SshClient caller(door.ListeningPort());
    first = caller.HostKeyFingerprint();
  }
  ASSERT_FALSE(first.empty());
  VirtualClock clock;
  SshDoor door(
      options, [](IncomingCall call) { close(call.fd); }, clock);
  SshClient caller(door.ListeningPort());
  EXPECT_EQ(caller.HostKeyFingerprint(), first);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

void WriteFile(const std::filesystem::path& file, const std::string& text, mode_t mode) {
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(text.c_str(), f);
  fclose(f);
  chmod(file.c_str(), mode);
}

struct BadKeyCase {
  const char* name;
  void (*make)(const std::filesystem::path& file);
};

const BadKeyCase kBadKeys[] = {
    {"others may read it",
     [](const std::filesystem::path& file) {
       LoadOrCreateHostKey(file);
       chmod(file.c_str(), 0644);
     }},
    {"not a key", [](const std::filesystem::path& file) { WriteFile(file, "no key\n", 0600); }},
    {"a directory",
     [](const std::filesystem::path& file) { std::filesystem::create_directory(file); }},
    {"a link",
     [](const std::filesystem::path& file) {
       std::filesystem::create_symlink("/etc/passwd", file);
     }},
};

TEST(SshHostKey, UnusableKeyFileEndsTheDoorWithItsReason) {
  for (const BadKeyCase& c : kBadKeys) {
    TempDir dir;
    const auto file = dir.path() / "key";
    c.make(file);
    try {
      LoadOrCreateHostKey(file);
      ADD_FAILURE() << c.name;
    } catch (const HostError& e) {
      EXPECT_EQ(e.code(), code::kDeviceUnavailable) << c.name;
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
  }
}

// The nodes of a hunt group listen on one SSH port: a second door on a port already taken
// starts only when both share it, and a caller through the shared port still rings.
TEST(SshDoorPort, SecondDoorOnATakenPortStartsOnlyWhenThePortIsShared) {
  for (const bool share : {false, true}) {
    TempDir dir;
    testing::VirtualTimeModem line{VirtualModemOptions{}};
    SshDoorOptions o;
    o.hostKeyFile = dir.path() / "ssh_host_ed25519_key";
    o.sharePort = share;
    const auto offer = [&line](IncomingCall call) { line.modem.OfferConnection(std::move(call)); };
    SshDoor first(o, offer, line.clock);
    o.port = first.ListeningPort();
    if (!share) {
      EXPECT_THROW(SshDoor(o, offer, line.clock), HostError);
      continue;
    }
    SshDoor second(o, offer, line.clock);
    SshClient caller(o.port);
    ASSERT_TRUE(caller.connected());
    EXPECT_TRUE(caller.LogIn());
    EXPECT_TRUE(caller.OpenShell());
    EXPECT_TRUE(line.program.Sees("\r\nRING\r\n"));
  }
}

TEST(SshPasswordFile, FirstLineOfAnOwnerOnlyFile) {
  TempDir dir;
  const auto file = dir.path() / "password";
  WriteFile(file, "s3cret word\r\nsecond line\n", 0600);
  EXPECT_EQ(ReadSshPassword(file), "s3cret word");
  chmod(file.c_str(), 0640);
  EXPECT_THROW(ReadSshPassword(file), HostError);
  EXPECT_THROW(ReadSshPassword(dir.path() / "missing"), HostError);
}

}  // namespace
}  // namespace quorven::host
