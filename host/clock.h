// The PC's timer and calendar. Every wait of the program goes through a Clock, so a
// test can run the program on virtual time and an idle node sleeps in poll().
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quorven::host {

struct CivilTime {
  int year = 2000;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;   // 0-23
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a monotonic scale; all waits are measured on it.
  virtual std::int64_t NowMs() = 0;
  // The local date and time of day.
  virtual CivilTime Now() = 0;
  // Sleeps until NowMs() >= deadlineMs or one of fds is readable (-1 entries are
  // ignored). May return early; callers loop on their own condition.
  virtual void SleepUntil(std::int64_t deadlineMs, std::span<const int> fds) = 0;
  // The NowMs() value at which the time of day next reaches a whole minute.
  virtual std::int64_t NextMinuteMs() = 0;

  // For a thread that sleeps in a poll() of its own (the virtual modem's I/O thread):
  // the poll() timeout, in real milliseconds rounded up, from fromMs to deadlineMs; 0
  // when the deadline has passed; -1 when time moves only when told to, in which case
  // the thread's jump listener is called once it moved.
  virtual int PollTimeoutMs(std::int64_t fromMs, std::int64_t deadlineMs) = 0;
  // Registers a function called on the thread that moves the time, after each move of
  // a time that moves only when told to; real time never calls it. Thread-safe; the id
  // is for RemoveJumpListener, which returns once no call of it is running.
  virtual int AddJumpListener(const std::function<void()>& listener);
  virtual void RemoveJumpListener(int id);
};

// The factor QUORVEN_TIME_SCALE names: a number from 1 to kMaxTimeScale, written out
// whole; nothing for anything else (a fraction would lengthen every wait, an infinite
// factor would turn every wait into a busy loop).
inline constexpr double kMaxTimeScale = 1000.0;
std::optional<double> ParseTimeScale(std::string_view text);

// Real time. A scale above 1 makes time pass faster: every wait is shortened by that
// factor (QUORVEN_TIME_SCALE, for demos and end-to-end tests). The time of day stays real.
class RealClock : public Clock {
 public:
  explicit RealClock(double scale = 1.0);
  std::int64_t NowMs() override;
  CivilTime Now() override;
  void SleepUntil(std::int64_t deadlineMs, std::span<const int> fds) override;
  std::int64_t NextMinuteMs() override;
  int PollTimeoutMs(std::int64_t fromMs, std::int64_t deadlineMs) override;

 private:
  double scale_;
  std::int64_t originRealUs_;
};

// Virtual time for tests: it moves only when the test moves it. SleepUntil hands the
// wait to a hook (the simulation harness); without one it jumps to the deadline.
// NowMs() may be read from other threads; the time is moved from one thread, which
// then runs the jump listeners (a threaded device serves its timers in them).
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(CivilTime start = {});
  std::int64_t NowMs() override { return nowMs_.load(std::memory_order_acquire); }
  CivilTime Now() override;
  void SleepUntil(std::int64_t deadlineMs, std::span<const int> fds) override;
  std::int64_t NextMinuteMs() override;
  int PollTimeoutMs(std::int64_t fromMs, std::int64_t deadlineMs) override;
  int AddJumpListener(const std::function<void()>& listener) override;
  void RemoveJumpListener(int id) override;

  void Advance(std::int64_t ms) { AdvanceTo(NowMs() + ms); }
  void AdvanceTo(std::int64_t ms);
  void SetCivil(CivilTime t);
  // Called with the deadline instead of jumping; it must advance time or return when
  // something the sleeper waits for happened.
  std::function<void(std::int64_t deadlineMs)> sleepHook;

 private:
  struct Listener {
    int id;
    std::function<void()> call;
  };
  std::atomic<std::int64_t> nowMs_ = 0;
  std::atomic<bool> anyListener_ = false;  // spares the lock on the simulation's many moves
  std::mutex listenersMutex_;
  std::vector<Listener> listeners_;
  int nextListenerId_ = 1;
  std::int64_t civilBaseSeconds_ = 0;  // seconds since 1970 at nowMs_ == 0
  std::int64_t civilBaseMs_ = 0;
};

// Converts between calendar time and seconds since 1970-01-01 (no time zone).
std::int64_t ToEpochSeconds(const CivilTime& t);
CivilTime FromEpochSeconds(std::int64_t seconds);

}  // namespace quorven::host
