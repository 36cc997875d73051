// The console server on real Unix sockets in a temporary runtime directory, its time
// given by the test: attachers' keys reach the node, each attacher gets the screen, the
// console is headless only while nobody is attached, and garbage, an attacher that stops
// reading and a user who is not the node's own are turned away without touching the rest.
#include "host/attach/console_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/attach/attach_protocol.h"
#include "host/attach/peer_credentials.h"
#include "host/error.h"

namespace quorven::host::attach {
namespace {

int Connect(const std::filesystem::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class Attacher : public FrameParser::Sink {
 public:
  explicit Attacher(const std::filesystem::path& path)
      : fd_(Connect(path)), parser_(Direction::kToSysop, *this) {}
  ~Attacher() override {
    if (fd_ >= 0) close(fd_);
  }
  Attacher(const Attacher&) = delete;
  Attacher& operator=(const Attacher&) = delete;
  void OnScreen(const ScreenBuffer& s) override {
    screen = s;
    ++screens;
  }
  void OnMotion(bool on) override { motion = on; }
  void OnChild(bool running) override { child.push_back(running); }
  void OnOutput(std::string_view bytes) override { output += bytes; }
  void Send(const std::string& bytes) {
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Reads what the server has sent; false once it has closed the connection.
  bool Read() {
    char buf[65536];
    while (true) {
      const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN;
      EXPECT_TRUE(parser_.Feed({buf, static_cast<size_t>(n)}));
    }
  }
  void Close() {
    close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }
  // Reads until pred holds, for at most two seconds of real time (the relay's thread
  // sends on its own).
  bool ReadUntil(const std::function<bool()>& pred) {
    for (int i = 0; i < 200 && !pred(); ++i) {
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, 10);
      if (!Read()) return pred();
    }
    return pred();
  }
  ScreenBuffer screen;
  int screens = 0;
  bool motion = false;
  std::vector<bool> child;
  std::string output;

 private:
  int fd_;
  FrameParser parser_;
};

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

class ConsoleServerTest : public ::testing::Test {
 protected:
  ConsoleServerTest() {
    char pattern[] = "/tmp/quorven-attach-XXXXXX";
    root_ = mkdtemp(pattern);
    path = root_ / "run" / "node1.console";
  }
  ~ConsoleServerTest() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::unique_ptr<ConsoleServer> Open(uid_t owner = geteuid()) {
    return std::make_unique<ConsoleServer>(
        path, owner, [this] { return nowMs.load(); },
        [this](const std::string& t) { told.push_back(t); }, ConsoleServer::Limits{2, 5000});
  }
  // A child program's start with someone attached: the relay's terminal, opened as the
  // child opens it; -1 (and a failure) when there is none.
  static int OpenChildSide(ConsoleServer& server) {
    server.Suspend();
    const std::string tty = server.ChildTerminal();
    EXPECT_FALSE(tty.empty());
    const int child = tty.empty() ? -1 : open(tty.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(child, 0) << tty;
    return child;
  }
  // Why a server cannot listen at the path, or empty when one could.
  std::string Refusal() {
    try {
      Open();
    } catch (const HostError& e) {
      return e.what();
    }
    return "";
  }
  // The node's wake-up: its input descriptor readable, then the key reads it does.
  static std::vector<KeyEvent> Wake(ConsoleServer& server) {
    std::vector<KeyEvent> keys;
    pollfd p{server.InputFd(), POLLIN, 0};
    poll(&p, 1, 1000);
    while (auto k = server.PollKey()) keys.push_back(*k);
    return keys;
  }
  bool Told(std::string_view text) const {
    for (const auto& t : told) {
      if (t.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::filesystem::path root_;
  std::filesystem::path path;
  std::atomic<std::int64_t> nowMs = 0;  // read by the relay's thread too
  std::vector<std::string> told;
};

TEST_F(ConsoleServerTest, SocketIsPrivateAndAStaleOneIsReplacedButALiveOneIsNot) {
  {
    auto server = Open();
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string refusal = Refusal();
    EXPECT_NE(refusal.find("served by another run of this node"), std::string::npos)
        << "a second node took the socket of a running one: " << refusal;
  }
  EXPECT_FALSE(std::filesystem::exists(path)) << "the socket outlived its node";
  // A socket left by a node that was killed: bound, nobody listening.
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(stale);
  auto server = Open();
  Attacher a(path);
  EXPECT_GE(a.fd(), 0);
}

TEST_F(ConsoleServerTest, AFileThatIsNoSocketIsLeftAloneAndNamed) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "a sysop's file";
  const std::string refusal = Refusal();
  EXPECT_NE(refusal.find("is taken by a file that is no socket"), std::string::npos) << refusal;
  std::ifstream in(path);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "a sysop's file");
}

TEST_F(ConsoleServerTest, NobodyAttachedIsHeadlessDrawsNothingAndNeverWakesTheNode) {
  auto server = Open();
  EXPECT_TRUE(server->Headless());
  EXPECT_FALSE(server->MousePresent());
  ScreenBuffer screen;
  screen.PutRun(1, 1, "idle", 0x07);
  server->Present(screen);
  EXPECT_FALSE(Readable(server->InputFd()));
  EXPECT_FALSE(server->PollKey());

  Attacher a(path);
  EXPECT_TRUE(Readable(server->InputFd())) << "an attach must wake the node";
  EXPECT_TRUE(Wake(*server).empty());
  EXPECT_FALSE(server->Headless());
  EXPECT_TRUE(server->MousePresent());
  EXPECT_FALSE(Readable(server->InputFd()));
  server->Present(screen);  // unchanged, yet the new attacher's first screen
  ASSERT_TRUE(a.Read());
  EXPECT_EQ(a.screens, 1);
  EXPECT_EQ(a.screen.RowText(1), "idle");

  a.Close();
  Wake(*server);
  EXPECT_TRUE(server->Headless());
  EXPECT_TRUE(told.empty()) << "a detach is no news: " << told.front();
}

TEST_F(ConsoleServerTest, KeysMouseAndSizeOfEveryAttacherReachTheNodeAndAllSeeTheScreen) {
  auto server = Open();
  Attacher a(path);
  Attacher b(path);
  Wake(*server);
  Wake(*server);
  ASSERT_EQ(server->attached(), 2u);
  a.Send(EncodeKey(KeyEvent::Extended(scan::kF1 + 3)) + EncodeSize(50, 132));
  b.Send(EncodeKey(KeyEvent::Alt('c')) + EncodeMouse({1, 10, 5}));
  std::vector<KeyEvent> keys;
  for (int i = 0; i < 4 && keys.size() < 2; ++i) {
    auto more = Wake(*server);
    keys.insert(keys.end(), more.begin(), more.end());
  }
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], KeyEvent::Extended(scan::kF1 + 3));
  EXPECT_EQ(keys[1], KeyEvent::Alt('c'));
  EXPECT_EQ(server->sysopRows(), 50);
  EXPECT_EQ(server->sysopCols(), 132);
  EXPECT_EQ(server->Mouse().buttons, 1);
  EXPECT_EQ(server->Mouse().col, 10);

  ScreenBuffer screen;
  screen.PutRun(14, 67, "Off", 0x1E);
  screen.SetCursor(3, 4);
  server->Present(screen);
  server->ReportMouseMotion(true);
  for (Attacher* at : {&a, &b}) {
    ASSERT_TRUE(at->Read());
    EXPECT_EQ(at->screen.RowText(14).substr(66), "Off");
    EXPECT_EQ(at->screen.At(14, 67).attr, 0x1E);
    EXPECT_EQ(at->screen.cursorRow(), 3);
    EXPECT_TRUE(at->motion);
  }
  // A third is one more than this server's limit: refused and told.
  Attacher c(path);
  Wake(*server);
  EXPECT_FALSE(c.Read());
  EXPECT_TRUE(Told("2 sysops are attached already"));
}

// As with the local terminal, a reported move is the next reading's, wherever the report
// was read: a reset's own look at the sockets does not put it back in the middle.
TEST_F(ConsoleServerTest, AMoveIsTheNextReadingsWhereverItsReportWasRead) {
  auto server = Open();
  Attacher a(path);
  Wake(*server);
  ASSERT_TRUE(server->MousePresent());
  for (const bool readBeforeTheReset : {false, true}) {
    a.Send(EncodeMouse({0, 10, 5}));
    if (readBeforeTheReset) {
      EXPECT_EQ(server->MouseButtons(), 0);
    }
    ASSERT_TRUE(server->MousePresent());
    const MouseState first = server->Mouse();
    ASSERT_TRUE(server->MousePresent());
    const MouseState second = server->Mouse();
    EXPECT_EQ(first.col, 10) << readBeforeTheReset;
    EXPECT_EQ(first.row, 5) << readBeforeTheReset;
    EXPECT_EQ(second.col, 41) << readBeforeTheReset;
    EXPECT_EQ(second.row, 13) << readBeforeTheReset;
  }
}

TEST_F(ConsoleServerTest, QueuedKeysKeepTheDescriptorReadableUntilRead) {
  auto server = Open();
  Attacher a(path);
  Wake(*server);
  a.Send(EncodeKey(KeyEvent::Char('x')));
  pollfd p{server->InputFd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_TRUE(server->MousePresent());  // reads the socket, leaves the key queued
  EXPECT_TRUE(Readable(server->InputFd()));
  EXPECT_EQ(server->PollKey(), KeyEvent::Char('x'));
  EXPECT_FALSE(Readable(server->InputFd()));
}

TEST_F(ConsoleServerTest, MalformedInputClosesThatAttacherOnly) {
  auto server = Open();
  Attacher good(path);
  Attacher bad(path);
  Wake(*server);
  Wake(*server);
  bad.Send("\x01\x02\x03garbage");
  good.Send(EncodeKey(KeyEvent::Char('k')));
  std::vector<KeyEvent> keys;
  for (int i = 0; i < 4 && keys.empty(); ++i) keys = Wake(*server);
  EXPECT_EQ(keys, std::vector<KeyEvent>{KeyEvent::Char('k')});
  EXPECT_FALSE(bad.Read());
  EXPECT_TRUE(good.Read());
  EXPECT_EQ(server->attached(), 1u);
  EXPECT_TRUE(Told("neither a key nor a terminal size"));
}

TEST_F(ConsoleServerTest, AttacherThatStopsReadingSkipsScreensAndIsDroppedAfterTheLimit) {
  auto server = Open();
  Attacher reader(path);
  Attacher stalled(path);
  Wake(*server);
  Wake(*server);
  ScreenBuffer screen;
  // Far more screens than the socket holds: the stalled attacher's share stays bounded.
  for (int i = 0; i < 400; ++i) {
    screen.PutRun(1, 1, std::to_string(i), 0x07);
    server->Present(screen);
    ASSERT_TRUE(reader.Read());
  }
  EXPECT_EQ(reader.screen.RowText(1), "399");
  EXPECT_EQ(server->attached(), 2u) << "dropped before its time";
  nowMs += 5001;
  screen.PutRun(1, 1, "late", 0x07);
  server->Present(screen);
  EXPECT_EQ(server->attached(), 1u);
  EXPECT_TRUE(Told("has read nothing for 5 s"));
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.screen.RowText(1), "late");
  // What the stalled one can still read ends in the close, never a torn frame.
  while (stalled.Read()) {
  }
  EXPECT_LT(stalled.screens, 400);
}

TEST_F(ConsoleServerTest, ChildProgramGetsAPseudoTerminalRelayedBothWaysWhileAttached) {
  auto server = Open();
  server->Suspend();
  EXPECT_EQ(server->ChildTerminal(), "") << "with nobody attached the child keeps the node's own";
  server->Resume();

  Attacher a(path);
  Wake(*server);
  a.Send(EncodeSize(40, 100));
  Wake(*server);
  const int child = OpenChildSide(*server);
  ASSERT_GE(child, 0);
  winsize ws{};
  ASSERT_EQ(ioctl(child, TIOCGWINSZ, &ws), 0);
  EXPECT_EQ(ws.ws_row, 40);
  EXPECT_EQ(ws.ws_col, 100);
  termios raw{};
  tcgetattr(child, &raw);
  cfmakeraw(&raw);
  tcsetattr(child, TCSANOW, &raw);

  ASSERT_EQ(write(child, "from the child", 14), 14);
  EXPECT_TRUE(a.ReadUntil([&] { return a.output == "from the child"; })) << a.output;
  EXPECT_EQ(a.child, std::vector<bool>{true});
  // A sysop who attaches while the child runs joins its terminal, told so (the relay
  // keeps no picture of the child's screen), and gets what the child writes from then on.
  Attacher late(path);
  EXPECT_TRUE(late.ReadUntil([&] { return !late.child.empty(); }));
  EXPECT_EQ(late.child, std::vector<bool>{true});
  EXPECT_TRUE(late.ReadUntil([&] {
    return late.output.find("your keys go to it.]") != std::string::npos;
  })) << late.output;
  ASSERT_EQ(write(child, "more", 4), 4);
  EXPECT_TRUE(late.ReadUntil([&] { return late.output.ends_with("more"); })) << late.output;
  a.Send(EncodeInput("typed\r"));
  std::string got;
  for (int i = 0; i < 200 && got.size() < 6; ++i) {
    pollfd p{child, POLLIN, 0};
    if (poll(&p, 1, 10) == 1) {
      char buf[64];
      const ssize_t n = read(child, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
  }
  EXPECT_EQ(got, "typed\r");
  ASSERT_EQ(write(child, "last words", 10), 10);
  close(child);
  server->Resume();
  EXPECT_EQ(server->ChildTerminal(), "");
  EXPECT_TRUE(a.ReadUntil([&] { return a.child.size() == 2; }));
  EXPECT_EQ(a.child, (std::vector<bool>{true, false}));
  EXPECT_EQ(a.output, "from the childmorelast words") << "the child's last output was lost";
  // Back to the node's screen, whole, at its next present.
  ScreenBuffer screen;
  screen.PutRun(1, 1, "back", 0x07);
  server->Present(screen);
  EXPECT_TRUE(a.ReadUntil([&] { return a.screens > 0 && a.screen.RowText(1) == "back"; }));
  EXPECT_EQ(server->attached(), 2u);
}

// The last sysop leaves while a child program runs on the relay: nobody can type to it
// any more, so its terminal hangs up (SIGHUP, as for a terminal that goes away) and the
// node is not left waiting for a DOS shell's exit.
TEST_F(ConsoleServerTest, TheChildsTerminalHangsUpWhenTheLastSysopLeaves) {
  auto server = Open();
  auto a = std::make_unique<Attacher>(path);
  Wake(*server);
  const int child = OpenChildSide(*server);
  ASSERT_GE(child, 0);
  ASSERT_EQ(write(child, "shell prompt", 12), 12);
  EXPECT_TRUE(a->ReadUntil([&] { return a->output == "shell prompt"; })) << a->output;
  pollfd p{child, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 50), 0) << "hung up while a sysop is attached";
  a.reset();  // the sysop detaches
  p.revents = 0;
  ASSERT_EQ(poll(&p, 1, 5000), 1) << "the child's terminal did not hang up";
  EXPECT_NE(p.revents & (POLLHUP | POLLERR), 0) << p.revents;
  close(child);
  server->Resume();
  EXPECT_EQ(server->ChildTerminal(), "");
}

TEST(PeerCredentials, OnlyTheOwnerAndRootMayAttach) {
  struct Case {
    uid_t peer;
    uid_t owner;
    bool may;
  };
  const Case cases[] = {{1000, 1000, true}, {0, 1000, true},   {1001, 1000, false},
                        {0, 0, true},       {65534, 0, false}, {1000, 0, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(MayAttach(c.peer, c.owner), c.may) << c.peer << " on " << c.owner;
  }
}

// A real connection from another user: as root, a child that has become nobody (the
// test opens the directory and the socket to it, leaving the credential check alone in
// the way); otherwise a server that names a different owner.
TEST_F(ConsoleServerTest, AnotherUserIsRefusedByItsCredentialsAndTheRefusalTold) {
  const bool root = geteuid() == 0;
  const uid_t other = root ? 65534 : geteuid() + 1;
  auto server = Open(root ? geteuid() : other);
  chmod(root_.c_str(), 0755);
  chmod(path.parent_path().c_str(), 0755);
  chmod(path.c_str(), 0666);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    if (root && setuid(other) != 0) _exit(3);
    const int fd = Connect(path);
    if (fd < 0) _exit(4);
    char ready = 1;
    [[maybe_unused]] const ssize_t w = write(pipeFds[1], &ready, 1);
    char buf[64];
    pollfd p{fd, POLLIN, 0};
    // Closed by the node: the read ends at once with nothing.
    _exit(poll(&p, 1, 5000) == 1 && read(fd, buf, sizeof buf) == 0 ? 0 : 5);
  }
  close(pipeFds[1]);
  char ready = 0;
  ASSERT_EQ(read(pipeFds[0], &ready, 1), 1);
  close(pipeFds[0]);
  Wake(*server);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(server->attached(), 0u);
  EXPECT_TRUE(server->Headless());
  EXPECT_TRUE(Told("console attach refused to uid " + std::to_string(root ? other : geteuid())))
      << (told.empty() ? "" : told.front());
}

}  // namespace
}  // namespace quorven::host::attach
