/*
 * Plays both a Hayes modem and the caller behind it. Bytes the program writes come in through the
 * line's onWrite hook: with carrier up they are collected as what the caller received, with
 * carrier down they are gathered into commands and answered. Delayed effects wait in a list with
 * their due time. Nothing here moves the clock, so the owner must advance it, using NextEventMs to
 * avoid jumping past an event, and then call Tick.
 */
#include "tests/sim/scripted_modem.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace quorven::sim {

namespace {
constexpr std::int64_t kRingPeriodMs = 6000;
constexpr std::int64_t kRingOnMs = 2000;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

ScriptedModem::ScriptedModem(host::FakeLine& line, host::Clock& clock)
    : line_(line), clock_(clock) {
  line_.onWrite = [this](const std::string& bytes) { OnWrite(bytes); };
  line_.onClose = [this](bool keepDtr) {
    if (!keepDtr && carrier_ && !keepsCarrierAfterHangup) DropCarrier();
  };
}

void ScriptedModem::Ring() {
  // The ring signal goes on here at once, so the next Tick sees no off-to-on change and does not
  // send a second RING for the same ring.
  ringing_ = true;
  ringStartMs_ = clock_.NowMs();
  line_.SetRing(true);
  if (line_.IsOpen()) line_.Receive("\r\nRING\r\n");
}

void ScriptedModem::RingAfter(double seconds) {
  Schedule(seconds, [this] { Ring(); });
}

void ScriptedModem::StopRinging() {
  ringing_ = false;
  line_.SetRing(false);
}

void ScriptedModem::CallerSends(std::string_view bytes) {
  if (carrier_) line_.Receive(bytes);
}

void ScriptedModem::CallerHangsUp() {
  if (carrier_) DropCarrier();
}

std::string ScriptedModem::TakeCallerReceived() {
  std::string out;
  out.swap(callerReceived_);
  return out;
}

void ScriptedModem::DropCarrier() {
  carrier_ = false;
  line_.SetCarrier(false);
  if (line_.IsOpen()) line_.Receive("\r\nNO CARRIER\r\n");
}

void ScriptedModem::Connect() {
  StopRinging();
  carrier_ = true;
  line_.SetCarrier(true);
  line_.Receive("\r\nCONNECT " + std::to_string(connectSpeed) + connectSuffix + "\r\n");
}

void ScriptedModem::Reply(const std::string& text) {
  if (line_.IsOpen()) line_.Receive("\r\n" + text + "\r\n");
}

void ScriptedModem::Schedule(double seconds, std::function<void()> action) {
  pending_.push_back(
      {clock_.NowMs() + static_cast<std::int64_t>(seconds * 1000), std::move(action)});
}

void ScriptedModem::OnWrite(const std::string& bytes) {
  if (carrier_) {
    callerReceived_ += bytes;
    if (ansiTerminal) {
      // A query may be split over two writes, such as ESC [ and then 6n, so the last 8 bytes are
      // kept between calls. Clearing after a match keeps one query from being answered twice.
      queryWindow_ += bytes;
      if (queryWindow_.find("\x1b[6n") != std::string::npos) {
        queryWindow_.clear();
        Schedule(reportDelaySeconds, [this]() { CallerSends("\x1b[24;1R"); });
      }
      if (queryWindow_.size() > 8) queryWindow_.erase(0, queryWindow_.size() - 8);
    }
    // On line, commands only count after the escape; the program's hang-up relies on
    // the DTR drop, as with a real modem.
    return;
  }
  for (char c : bytes) {
    if (echo) line_.Receive(std::string(1, c));
    if (c == '\r' || c == '\n') {
      // A line ended with CR LF gives an empty command at the LF, which is dropped here.
      if (!commandBuffer_.empty()) OnCommand(commandBuffer_);
      commandBuffer_.clear();
    } else {
      commandBuffer_ += c;
    }
  }
}

void ScriptedModem::OnCommand(const std::string& command) {
  commands.push_back(command);
  const std::string cmd = Upper(command);
  if (cmd.rfind("AT", 0) != 0) {
    Reply("ERROR");
    return;
  }
  // Matches exactly ATA in either case. Whether a call is there is decided now, not when the delay
  // ends.
  if (cmd.find('A', 2) == 2 && cmd.size() == 3) {
    if (ringing_) {
      Schedule(connectDelaySeconds, [this]() { Connect(); });
    } else {
      Schedule(connectDelaySeconds, [this]() { Reply("NO CARRIER"); });
    }
    return;
  }
  Reply("OK");
}

std::int64_t ScriptedModem::NextEventMs() const {
  std::int64_t next = std::numeric_limits<std::int64_t>::max();
  for (const auto& p : pending_) next = std::min(next, p.atMs);
  if (ringing_) {
    // With a ring begun at 0 and the clock at 7000, phase is 1000 and base 6000, so the next
    // change is the ring going off at 8000.
    const std::int64_t phase = (clock_.NowMs() - ringStartMs_) % kRingPeriodMs;
    const std::int64_t base = clock_.NowMs() - phase;
    next = std::min(next, phase < kRingOnMs ? base + kRingOnMs : base + kRingPeriodMs);
  }
  return next;
}

void ScriptedModem::Tick() {
  const std::int64_t now = clock_.NowMs();
  if (ringing_) {
    const std::int64_t phase = (now - ringStartMs_) % kRingPeriodMs;
    const bool on = phase < kRingOnMs;
    // The signal still holds the state of the previous Tick, so this must come before SetRing to
    // catch the start of a ring.
    if (on && !line_.Signals().ring && line_.IsOpen()) line_.Receive("\r\nRING\r\n");
    line_.SetRing(on);
  }
  // Run what is due, in time order; actions may schedule more.
  while (true) {
    auto it = std::min_element(pending_.begin(), pending_.end(),
                               [](const Pending& a, const Pending& b) { return a.atMs < b.atMs; });
    if (it == pending_.end() || it->atMs > now) break;
    // Moved out and erased before it runs, because the action may add to the list and invalidate
    // the iterator.
    auto action = std::move(it->action);
    pending_.erase(it);
    action();
  }
}

}  // namespace quorven::sim
