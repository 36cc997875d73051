// The virtual modem's caller gate and its part in a hunt group: the gate's verdict on
// each new connection, the calls passed between the group's nodes, and what a node
// that stops does with the callers still waiting on it.
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "host/line/caller_gate.h"
#include "host/line/virtual_modem.h"
#include "host/line/virtual_modem_detail.h"

namespace quorven::host {

using namespace modem_detail;

void VirtualModem::JoinGroupAndGate() {
  std::filesystem::path group;
  if (options_.hunt) {
    group = HuntGroupDir(options_.huntRoot, options_.address, port_);
    hunt_ = std::make_unique<HuntGroup>(group, static_cast<HuntHost&>(*this));
  }
  if (options_.gate) {
    // The group's nodes count together, so its limits hold for the group.
    gate_ = std::make_unique<CallerGate>(options_.gateFile,
                                         hunt_ ? (group / "gate.counts").string() : "");
  }
}

// The nodes of a group share their counts, and with them one clock: the system's.
std::int64_t VirtualModem::GateNowMs() {
  if (!hunt_) return NowMs();
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool VirtualModem::Admitted(const IncomingCall& call, std::int64_t nowMs) {
  if (!gate_) return true;
  const GateVerdict verdict = gate_->Check(call.peer, GateNowMs());
  for (std::string& problem : gate_->TakeProblems()) Note({false, "", std::move(problem)});
  if (verdict.admit) return true;
  ++stats_.refused;
  Note({true, call.peer, verdict.reason});
  Reject(call.fd, kRefusedMessage, nowMs);
  return false;
}

void VirtualModem::Note(LineEvent event) {
  if (events_.size() >= kMaxEvents) {
    ++eventsLost_;
    return;
  }
  events_.push_back(std::move(event));
}

std::vector<LineEvent> VirtualModem::TakeEvents() {
  std::lock_guard lock(mutex_);
  std::vector<LineEvent> out;
  out.swap(events_);
  if (eventsLost_ > 0) {
    out.push_back({true, "", std::to_string(eventsLost_) + " more refused (not logged singly)"});
    eventsLost_ = 0;
  }
  return out;
}

bool VirtualModem::TakePassedCall(const IncomingCall& call, std::int64_t nowMs) {
  if (!LineFree() || stopping_) return false;
  ++stats_.takenOver;
  StartCall(call, nowMs);
  return true;
}

void VirtualModem::NobodyFree(IncomingCall call, std::int64_t nowMs) {
  Busy(call.fd, nowMs);
}

// A node that stops leaves the group, then hands the callers that wait on it to the
// other nodes: those passed on already, those offered, those in its listening queue,
// and a caller that rings unanswered. Each that no node takes hears busy. Connections
// that reach the queue after it was emptied are the kernel's to move to another node
// (net.ipv4.tcp_migrate_req) or to reset.
void VirtualModem::PassOnWhenStopping() {
  hunt_->Leave();
  std::vector<IncomingCall> waiting = hunt_->FinishPassing();
  for (IncomingCall& c : offered_) waiting.push_back(std::move(c));
  offered_.clear();
  while (true) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    waiting.push_back({fd, PeerOf(fd), options_.raw});
  }
  if (call_ == Call::kRinging && callerFd_ >= 0) {
    waiting.push_back({callerFd_, peerAddress_, callRaw_});
    callerFd_ = -1;
  }
  for (const IncomingCall& c : waiting) {
    if (!hunt_->PassOnNow(c)) {
      [[maybe_unused]] const ssize_t n =
          send(c.fd, kBusyMessage, sizeof kBusyMessage - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    close(c.fd);
  }
}

}  // namespace quorven::host
