/*
 * Runs the front end on its own thread against fakes, with a turn passed back and forth so that
 * the test and the node do not run at once. RunUntil stores a predicate and a time limit, gives
 * the node the turn and blocks. Whenever the node sleeps, the clock's hook calls OnNodeSleep,
 * which moves virtual time forward, or hands the turn back once the predicate holds or the limit
 * is reached. The members both threads use rely on this hand-over for their ordering, so a test
 * should touch them only while the node is parked.
 */
#include "tests/sim/sim.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "frontend/devices.h"
#include "frontend/node.h"
#include "host/cp437.h"
#include "host/dos_path.h"

namespace quorven::sim {

namespace {

std::filesystem::path MakeTempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorven-sim-XXXXXX").string();
  // mkdtemp fills in the X characters in place, so pattern holds the real directory name
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

Sim::Sim(SimOptions options)
    : home(MakeTempHome()),
      clock(options.start),
      modem(line, clock),
      devices_{clock,  console, screen,      line, speaker,         children,
               marker, files,   diagnostics, home, home / "quorven"} {
  programPath = home / "quorven";
  std::ofstream(programPath) << "program\n";
  if (options.createSubdirectories) {
    for (const char* d : {"BAT", "DATA", "ANSI", "LOGS"})
      std::filesystem::create_directory(home / d);
  }
  if (options.writeConfig) WriteConfig();
  clock.sleepHook = [this](std::int64_t deadline) { OnNodeSleep(deadline); };
  devices_.stopAsked = [this] { return stopSignal; };
}

Sim::~Sim() {
  // A started node is parked waiting for its turn and would block join for good. With the stop
  // flag set first, the turn wakes it only to unwind through Stop.
  if (started_ && !ended_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopRequested_ = true;
    }
    GiveTurnTo(true);
  }
  if (thread_.joinable()) thread_.join();
  directNode_.reset();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

std::map<int, std::string> Sim::DefaultConfig() {
  return {{1, "Sam Sysop"}, {2, "Test BBS"},      {3, ""},
          {4, "1"},         {5, "38400"},         {6, "4"},
          {7, "10"},        {8, "120"},           {9, "secret"},
          {10, "Test BBS"}, {11, "Second Board"}, {12, "ATZ"},
          {13, "ATA"},      {14, "ATH0"},         {15, "ATH1"},
          {16, "Door"}};
}

void Sim::WriteConfig(const std::map<int, std::string>& changes, const std::string& name) {
  auto lines = DefaultConfig();
  for (const auto& [n, v] : changes) lines[n] = v;
  std::string bytes;
  int last = 0;
  for (const auto& [n, v] : lines) last = std::max(last, n);
  for (int n = 1; n <= last; ++n) bytes += lines[n] + "\r\n";
  WriteFile(name, bytes);
}

void Sim::WriteFile(const std::string& dosName, const std::string& content) {
  const auto path = host::ResolveDosPath(home, dosName);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string Sim::ReadFile(const std::string& dosName) const {
  // A file that cannot be opened reads as an empty string; Exists tells the two apart.
  std::ifstream in(host::ResolveDosPath(home, dosName), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool Sim::Exists(const std::string& dosName) const {
  return host::DosFileExists(home, dosName);
}

void Sim::Start(const std::string& commandLine) {
  started_ = true;
  thread_ = std::thread([this, commandLine]() { NodeMain(commandLine); });
}

frontend::Node& Sim::DirectNode(const std::string& commandLine) {
  // Replaces the turn-taking hook, since here the test thread itself sleeps and there is nobody to
  // hand a turn to. A sleep ends early when a modem event comes before its deadline.
  clock.sleepHook = [this](std::int64_t deadline) {
    clock.AdvanceTo(std::min(deadline, modem.NextEventMs()));
    modem.Tick();
  };
  directNode_ = std::make_unique<frontend::Node>(devices_, commandLine);
  return *directNode_;
}

void Sim::NodeMain(std::string commandLine) {
  WaitForTurn(true);
  try {
    // The flag is already set when the Sim is destroyed before any RunUntil; the program is then
    // not run at all.
    if (!stopRequested_) {
      exitCode_ = frontend::RunFrontEnd(devices_, commandLine, [this](frontend::Node* node) {
                    running_ = node;
                    if (node != nullptr) ++nodesBuilt_;
                  }).code;
    }
  } catch (const Stop&) {
  } catch (const std::exception& e) {
    failure_ = e.what();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  nodeTurn_ = false;
  turnChanged_.notify_all();
}

void Sim::GiveTurnTo(bool node) {
  std::lock_guard<std::mutex> lock(mutex_);
  nodeTurn_ = node;
  turnChanged_.notify_all();
}

void Sim::WaitForTurn(bool node) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The test also wakes when the program has ended, as no further turn will come from it.
  turnChanged_.wait(lock, [&] { return nodeTurn_ == node || (!node && ended_); });
}

void Sim::OnNodeSleep(std::int64_t deadlineMs) {
  while (true) {
    if (stopRequested_) throw Stop{};
    modem.Tick();
    // Runs on the node's thread while the test is blocked in RunUntil.
    const bool satisfied = pred_ && pred_();
    if (satisfied || clock.NowMs() >= limitMs_) {
      GiveTurnTo(false);
      WaitForTurn(true);
      if (stopRequested_) throw Stop{};
      // Starts over with the new predicate and limit before any time passes, so a predicate that
      // already holds returns at the same virtual time.
      continue;
    }
    if (clock.NowMs() >= deadlineMs) return;
    // Jump to the next thing that can happen: the sleeper's deadline, something the
    // modem has scheduled, or the test's limit.
    const std::int64_t next = std::min({deadlineMs, modem.NextEventMs(), limitMs_});
    // Moves at least one millisecond, so the clock advances even if the earliest event is not
    // later than now.
    clock.AdvanceTo(std::max(next, clock.NowMs() + 1));
    modem.Tick();
    // Keys or line bytes may have arrived: let the sleeper look.
    return;
  }
}

bool Sim::RunUntil(const std::function<bool()>& pred, double maxSeconds) {
  if (!started_) Start();
  if (ended_) return pred();
  pred_ = pred;
  limitMs_ = clock.NowMs() + static_cast<std::int64_t>(maxSeconds * 1000);
  GiveTurnTo(true);
  WaitForTurn(false);
  // The predicate may refer to the caller's local variables, so it must not outlive this call.
  pred_ = nullptr;
  if (!failure_.empty()) ADD_FAILURE() << "the node failed: " << failure_;
  return pred();
}

void Sim::RunFor(double seconds) {
  RunUntil([] { return false; }, seconds);
}

bool Sim::ScreenShows(const std::string& utf8Text) const {
  return screen.Text().find(utf8Text) != std::string::npos;
}

bool Sim::RunUntilScreenShows(const std::string& utf8Text, double maxSeconds) {
  return RunUntil([&] { return ScreenShows(utf8Text); }, maxSeconds);
}

bool Sim::RunUntilCallerReceived(const std::string& bytes, double maxSeconds) {
  // Searches everything received so far, earlier calls included; use TakeCallerReceived first to
  // wait for fresh output.
  return RunUntil([&] { return modem.callerReceived().find(bytes) != std::string::npos; },
                  maxSeconds);
}

std::optional<int> Sim::RunUntilExit(double maxSeconds) {
  RunUntil([this] { return ended_; }, maxSeconds);
  // Also empty when the node ended by an exception, because no code was stored.
  return exitCode_;
}

std::string Sim::TextAt(int row, int col, int len) const {
  std::string bytes;
  // len counts screen cells, not UTF-8 bytes, and the text is cut at the last column.
  for (int c = col; c < col + len && c <= host::ScreenBuffer::kCols; ++c) {
    bytes += static_cast<char>(screen.At(row, c).ch);
  }
  return host::Cp437ToUtf8(bytes);
}

}  // namespace quorven::sim
