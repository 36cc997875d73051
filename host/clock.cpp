/*
 * Keeps one millisecond scale for all waits and a calendar beside it, once over the system's
 * clocks and once over a counter that moves only on request. RealClock multiplies elapsed time by
 * its scale in NowMs and divides by it again before a wait reaches the kernel. VirtualClock stores
 * a pair, a calendar second and the NowMs value at which it held, and works out dates and minute
 * boundaries from the distance to that pair.
 */
#include "host/clock.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorven::host {

namespace {

std::int64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Days from civil date, proleptic Gregorian (Howard Hinnant's algorithm).
std::int64_t DaysFromCivil(int y, int m, int d) {
  // January and February count as months of the previous year, so a leap day comes last and needs
  // no special case in the day-of-year sum.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146097 days, and 719468 is the day number of 1970-01-01. That date
  // gives era 4, yoe 369, doy 306 and doe 135080, so the result is 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

}  // namespace

std::int64_t ToEpochSeconds(const CivilTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

CivilTime FromEpochSeconds(std::int64_t s) {
  // Rounds down for times before 1970 too, so rem stays within 0 to 86399: -1 gives day -1 and rem
  // 86399, which is 23:59:59.
  std::int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  std::int64_t rem = s - days * 86400;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters only on the era's final
  // day: doe 146096 becomes 145999 and year 399, where 146000 would give 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  CivilTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
  t.hour = static_cast<int>(rem / 3600);
  t.minute = static_cast<int>(rem % 3600 / 60);
  t.second = static_cast<int>(rem % 60);
  return t;
}

std::optional<double> ParseTimeScale(std::string_view text) {
  const std::string whole(text);
  char* end = nullptr;
  const double scale = std::strtod(whole.c_str(), &end);
  // An empty text needs its own test, since strtod then leaves end at the start, which is also the
  // end. The pointer comparison refuses trailing characters, as in "2x".
  if (whole.empty() || end != whole.c_str() + whole.size()) return std::nullopt;
  // strtod also reads "nan", which would pass both range comparisons because each is false for it.
  if (!std::isfinite(scale) || scale < 1.0 || scale > kMaxTimeScale) return std::nullopt;
  return scale;
}

RealClock::RealClock(double scale)
    : scale_(scale > 0 ? scale : 1.0), originRealUs_(MonotonicUs()) {}

std::int64_t RealClock::NowMs() {
  const double elapsedUs = static_cast<double>(MonotonicUs() - originRealUs_);
  return static_cast<std::int64_t>(elapsedUs * scale_ / 1000.0);
}

// The same wall clock as NextMinuteMs: time() may lag it by a tick, and a sleeper woken
// at the minute must see the new minute.
CivilTime RealClock::Now() {
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  const time_t now = wall.tv_sec;
  tm local{};
  localtime_r(&now, &local);
  return CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

void RealClock::SleepUntil(std::int64_t deadlineMs, std::span<const int> fds) {
  std::vector<pollfd> polls;
  for (int fd : fds) {
    if (fd >= 0) polls.push_back(pollfd{fd, POLLIN, 0});
  }
  const std::int64_t now = NowMs();
  // A deadline already reached returns without looking at the descriptors.
  if (deadlineMs <= now) return;
  // Real microseconds until the scaled deadline, rounded up so we never wake early
  // and spin.
  const double realUs = static_cast<double>(deadlineMs - now) * 1000.0 / scale_;
  timespec timeout{};
  const auto us = static_cast<std::int64_t>(std::ceil(realUs));
  timeout.tv_sec = static_cast<time_t>(us / 1000000);
  timeout.tv_nsec = static_cast<long>(us % 1000000 * 1000);
  // ppoll takes nanoseconds, so short scaled waits keep their length: at scale 1000, one
  // millisecond is one real microsecond. Its result is dropped, as a timeout, input and a signal
  // all just end the sleep.
  ppoll(polls.data(), polls.size(), &timeout, nullptr);
}

// The time of day is real while the monotonic scale may run faster: a real millisecond
// of the wall clock is scale_ milliseconds of NowMs().
std::int64_t RealClock::NextMinuteMs() {
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  const std::int64_t intoMinuteMs =
      static_cast<std::int64_t>(wall.tv_sec % 60) * 1000 + wall.tv_nsec / 1000000;
  const double leftRealMs = static_cast<double>(60000 - intoMinuteMs);
  // At 40 seconds past the minute with scale 10, 20000 real milliseconds are left, so the answer
  // is NowMs() + 200000.
  return NowMs() + static_cast<std::int64_t>(std::ceil(leftRealMs * scale_));
}

// The default suits a clock that never jumps: nothing is stored, and 0 cannot be confused with a
// VirtualClock id, as those start at 1.
int Clock::AddJumpListener(const std::function<void()>&) {
  return 0;
}

void Clock::RemoveJumpListener(int) {}

int RealClock::PollTimeoutMs(std::int64_t fromMs, std::int64_t deadlineMs) {
  if (deadlineMs <= fromMs) return 0;
  const double realMs = std::ceil(static_cast<double>(deadlineMs - fromMs) / scale_);
  // Clamped because converting a larger double to int is undefined; such a wait simply times out
  // sooner.
  return realMs >= INT_MAX ? INT_MAX : static_cast<int>(realMs);
}

VirtualClock::VirtualClock(CivilTime start) {
  SetCivil(start);
}

// Moves only the calendar. NowMs() is unchanged and no listener runs, so pending deadlines keep
// their distance.
void VirtualClock::SetCivil(CivilTime t) {
  civilBaseSeconds_ = ToEpochSeconds(t);
  civilBaseMs_ = NowMs();
}

CivilTime VirtualClock::Now() {
  return FromEpochSeconds(civilBaseSeconds_ + (NowMs() - civilBaseMs_) / 1000);
}

// Time never goes back. The new value is stored before the listeners run, so they read it from
// NowMs(). They run under the mutex, which makes RemoveJumpListener wait for them; a listener must
// therefore not add or remove listeners itself.
void VirtualClock::AdvanceTo(std::int64_t ms) {
  if (ms <= NowMs()) return;
  nowMs_.store(ms, std::memory_order_release);
  if (!anyListener_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(listenersMutex_);
  for (const Listener& l : listeners_) l.call();
}

int VirtualClock::PollTimeoutMs(std::int64_t fromMs, std::int64_t deadlineMs) {
  return deadlineMs <= fromMs ? 0 : -1;
}

int VirtualClock::AddJumpListener(const std::function<void()>& listener) {
  std::lock_guard lock(listenersMutex_);
  listeners_.push_back({nextListenerId_, listener});
  anyListener_.store(true, std::memory_order_release);
  return nextListenerId_++;
}

void VirtualClock::RemoveJumpListener(int id) {
  std::lock_guard lock(listenersMutex_);
  std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
  anyListener_.store(!listeners_.empty(), std::memory_order_release);
}

std::int64_t VirtualClock::NextMinuteMs() {
  const std::int64_t second = civilBaseSeconds_ + (NowMs() - civilBaseMs_) / 1000;
  // On an exact minute this gives the following one, a full 60 seconds ahead, so a caller woken at
  // the boundary does not get the same moment again.
  const std::int64_t nextMinute = (second / 60 + 1) * 60;
  return civilBaseMs_ + (nextMinute - civilBaseSeconds_) * 1000;
}

void VirtualClock::SleepUntil(std::int64_t deadlineMs, std::span<const int>) {
  if (sleepHook) {
    sleepHook(deadlineMs);
  } else {
    AdvanceTo(deadlineMs);
  }
}

}  // namespace quorven::host
