// The console of a node run as a service, open to the sysop: it listens on a Unix socket
// in the node's private runtime directory, and whoever attaches there (the node's own user
// or root) sees the screen and types local keys. With nobody attached it is headless and
// costs nothing: nothing is drawn, and its descriptor wakes the node only for an attach.
// Output to each attacher is one screen frame at a time, the newest; an attacher that
// takes none of it for stallLimitMs is dropped, so the node never waits on one.
// A child program on the local terminal gets, while anyone is attached, a pseudo-terminal
// that a thread of the server relays to the attachers until Resume.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/console.h"
#include "host/mouse_driver.h"

namespace quorven::host::attach {

class ConsoleServer : public Console {
 public:
  struct Limits {
    std::size_t maxAttached = 8;
    std::int64_t stallLimitMs = 5000;
  };
  using NowMs = std::function<std::int64_t()>;
  // Tells the sysop what the server refused or dropped (the node's diagnostics).
  using Report = std::function<void(const std::string&)>;

  // Listens on socketPath (mode 0600; its directory made private). A socket left there by
  // a node that has ended is replaced; one a running node serves is not: HostError, as
  // for any other failure to listen.
  ConsoleServer(std::filesystem::path socketPath, uid_t owner, NowMs nowMs, Report report,
                Limits limits);
  ConsoleServer(std::filesystem::path socketPath, uid_t owner, NowMs nowMs, Report report)
      : ConsoleServer(std::move(socketPath), owner, std::move(nowMs), std::move(report), Limits{}) {
  }
  ~ConsoleServer() override;
  ConsoleServer(const ConsoleServer&) = delete;
  ConsoleServer& operator=(const ConsoleServer&) = delete;

  std::optional<KeyEvent> PollKey() override;
  // A mouse is there while someone is attached.
  bool MousePresent() override;
  MouseState Mouse() override;
  int MouseButtons() override;
  void ReportMouseMotion(bool on) override;
  void Present(const ScreenBuffer& screen) override;
  // Readable when someone attaches, an attacher sends or can take more output, or keys
  // are queued.
  int InputFd() const override { return epoll_; }
  // Headless while nobody is attached.
  bool Headless() const override { return connections_.empty(); }
  void Finish(bool keepLastScreen, const ScreenBuffer& last) override;
  // With someone attached, a pseudo-terminal for the child and its relay; the node's
  // thread calls nothing else of the server until Resume.
  void Suspend() override;
  void Resume() override;
  std::string ChildTerminal() const override { return childTerminal_; }

  std::size_t attached() const { return connections_.size(); }
  const std::filesystem::path& socketPath() const { return path_; }
  // The terminal size the latest attacher reported (0 x 0 before any).
  int sysopRows() const { return sysopRows_; }
  int sysopCols() const { return sysopCols_; }

  static constexpr std::size_t kMaxQueuedKeys = 64;

 private:
  struct Connection;
  void Listen();
  void Service();
  void Accept();
  void Read(Connection& c);
  void Flush(Connection& c);
  void Drop(Connection& c, const std::string& why);
  void WatchOutput(Connection& c, bool on);
  void Reap();
  void QueueKey(const KeyEvent& key);
  void Close();
  bool OpenChildTerminal();
  void CloseChildTerminal();
  void Relay();
  bool RelayChildOutput();
  bool ChildOutputFits() const;
  void ChildInput(std::string_view bytes);
  void ChildSize();
  void HangUpChild();

  std::filesystem::path path_;
  uid_t owner_;
  NowMs nowMs_;
  Report report_;
  Limits limits_;
  int listen_ = -1;
  int epoll_ = -1;
  int wake_ = -1;  // an eventfd, readable while keys are queued
  std::vector<std::unique_ptr<Connection>> connections_;
  std::string frame_;  // the newest screen, encoded, while anyone is attached
  std::uint64_t presentedVersion_ = ~std::uint64_t{0};
  bool motion_ = false;
  MouseDriver mouse_;
  int sysopRows_ = 0;
  int sysopCols_ = 0;
  // The child's pseudo-terminal and its relay, between Suspend and Resume.
  int master_ = -1;
  int slave_ = -1;  // kept open, so the master never reads as hung up before the child opens
  int stopRelay_ = -1;
  bool childEnded_ = false;
  std::string childTerminal_;
  std::thread relay_;
  std::array<KeyEvent, kMaxQueuedKeys> keys_{};
  std::size_t keyHead_ = 0;
  std::size_t keyCount_ = 0;
};

}  // namespace quorven::host::attach
