// The character set of a call and the modem's own UTF-8 probe; see call_charset.h.
#include "host/line/call_charset.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quorven::host {

namespace {

constexpr char kEsc = 0x1B;
constexpr std::string_view kQuery = "\x1b[6n";
// U+00A2 (one column on a UTF-8 terminal, two bytes on a byte terminal), then the
// modem's own question.
constexpr std::string_view kProbeMark = "\xC2\xA2\x1b[6n";
constexpr int kDigitsMost = 5;
// The probe is drawn where the cursor is, or at the row's start where two cells would
// run past an 80-column line (and wrap, or scroll the screen).
constexpr int kLastProbeColumn = 78;

// Many starting places at a time, with one load per offset into the question: where
// all four loads match it, the question starts.
#if defined(__SSE2__)
constexpr std::size_t kPlaces = 16;

// Whether ESC [6n starts at one of p[0..15] (p[0..18] are readable).
bool MayHoldQuery(const char* p) {
  __m128i all = _mm_set1_epi8(-1);
  for (std::size_t k = 0; k < kQuery.size(); ++k) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    all = _mm_and_si128(all, _mm_cmpeq_epi8(block, _mm_set1_epi8(kQuery[k])));
  }
  return _mm_movemask_epi8(all) != 0;
}
#else
constexpr std::size_t kPlaces = 8;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

std::uint64_t Word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whether ESC [6n starts at one of p[0..7] (p[0..10] are readable): a byte of the words'
// difference from the question is zero where all four match, and the zero-byte test
// tells exactly whether any byte is zero, not which.
bool MayHoldQuery(const char* p) {
  std::uint64_t differs = 0;
  for (std::size_t k = 0; k < kQuery.size(); ++k) {
    differs |= Word(p + k) ^ (static_cast<std::uint8_t>(kQuery[k]) * kOnes);
  }
  return ((differs - kOnes) & ~differs & kHighs) != 0;
}
#endif

// Thirty-two starting places at a time on a machine with AVX2: the places from p on that
// hold no start of the question, in whole steps, up to the first step that may hold one
// or where fewer than a step's places are left.
#if defined(__x86_64__) || defined(__i386__)
#define QUORVEN_WIDE_QUERY_SCAN 1
constexpr std::size_t kWidePlaces = 32;

__attribute__((target("avx2"))) std::size_t QueryFreeWide(const char* p, std::size_t size) {
  std::size_t i = 0;
  for (; i + kWidePlaces + kQuery.size() - 1 <= size; i += kWidePlaces) {
    __m256i all = _mm256_set1_epi8(-1);
    for (std::size_t k = 0; k < kQuery.size(); ++k) {
      const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + k));
      all = _mm256_and_si256(all, _mm256_cmpeq_epi8(block, _mm256_set1_epi8(kQuery[k])));
    }
    if (_mm256_movemask_epi8(all) != 0) break;
  }
  return i;
}
#else
constexpr std::size_t kWidePlaces = kPlaces;
#endif

// The same, in steps of kPlaces where the machine has no AVX2.
std::size_t QueryFreePlaces(const char* p, std::size_t size) {
#if defined(QUORVEN_WIDE_QUERY_SCAN)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) return QueryFreeWide(p, size);
#endif
  std::size_t i = 0;
  while (i + kPlaces + kQuery.size() - 1 <= size && !MayHoldQuery(p + i)) i += kPlaces;
  return i;
}

std::string CursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

CursorReport::Step CursorReport::Feed(char c) {
  const bool digit = c >= '0' && c <= '9';
  switch (part_) {
    case 0:
      if (c != kEsc) return Step::kNotOne;
      part_ = 1;
      row_ = column_ = digits_ = 0;
      return Step::kMore;
    case 1:
      if (c != '[') break;
      part_ = 2;
      return Step::kMore;
    case 2:
      if (digit && digits_ < kDigitsMost) {
        row_ = row_ * 10 + (c - '0');
        ++digits_;
        return Step::kMore;
      }
      if (c != ';') break;
      part_ = 3;
      digits_ = 0;
      return Step::kMore;
    default:
      if (digit && digits_ < kDigitsMost) {
        column_ = column_ * 10 + (c - '0');
        ++digits_;
        return Step::kMore;
      }
      if (c != 'R') break;
      part_ = 0;
      return Step::kDone;
  }
  part_ = 0;
  return Step::kNotOne;
}

CallCharset::CallCharset(CallCharsetEvents& events, CharsetMode mode, CharsetTimes times)
    : events_(events),
      times_(times),
      stage_(mode == CharsetMode::kAuto ? Stage::kWatchQuery : Stage::kSettled),
      utf8_(mode == CharsetMode::kUtf8) {}

// ---- Program to caller ---------------------------------------------------------------

void CallCharset::FromProgram(std::string_view bytes, std::int64_t nowMs) {
  Flush();
  switch (stage_) {
    case Stage::kWatchQuery:
      ToCaller(bytes);
      WatchQuery(bytes, nowMs);
      return;
    case Stage::kWatchReport:
      // The program went on before the caller answered: no probe on this call.
      Settle(false);
      ToCaller(bytes);
      return;
    case Stage::kProbing:
      if (held_.size() + bytes.size() <= times_.holdBytes) {
        if (held_.empty()) heldDueMs_ = nowMs + times_.holdMs;
        held_.append(bytes);
        return;
      }
      GiveUp();
      ToCaller(bytes);
      return;
    case Stage::kLate:
      ToCaller(bytes);
      // The program's own question: its answer is not the modem's to take.
      if (SeesQuery(bytes) != 0) stage_ = Stage::kSettled;
      return;
    case Stage::kSettled:
      ToCaller(utf8_ ? encode_.Translate(bytes) : bytes);
      return;
  }
}

// Where in bytes the last ESC [6n (begun here or in an earlier feed) is complete: the
// offset after it, or 0 when none is. Most calls never ask again after their start, so
// this looks at every byte the program sends: many starting places at a time.
std::size_t CallCharset::SeesQuery(std::string_view bytes) {
  std::size_t after = 0;
  std::size_t i = 0;
  // A question begun in the last feed goes on here, or is not one.
  if (queryMatched_ > 0) {
    const std::size_t rest = std::min(kQuery.size() - queryMatched_, bytes.size());
    if (bytes.substr(0, rest) == kQuery.substr(queryMatched_, rest)) {
      queryMatched_ += rest;
      if (queryMatched_ < kQuery.size()) return 0;
      after = i = rest;
    }
    queryMatched_ = 0;
  }
  const std::size_t size = bytes.size();
  while (true) {
    // Past the places that cannot hold it; the step that may is looked at place by place.
    i += QueryFreePlaces(bytes.data() + i, size - i);
    const std::size_t end = i + kWidePlaces;
    if (end + kQuery.size() - 1 > size) break;
    for (std::size_t k = i; k < end; ++k) {
      if (bytes.substr(k, kQuery.size()) == kQuery) after = k + kQuery.size();
    }
    i = end;
  }
  // The last few starting places one at a time; a question cut off by the end of the
  // feed is remembered for the next.
  for (; i < size; ++i) {
    const std::string_view tail = bytes.substr(i);
    if (tail.size() >= kQuery.size()) {
      if (tail.substr(0, kQuery.size()) == kQuery) after = i + kQuery.size();
    } else if (kQuery.substr(0, tail.size()) == tail) {
      queryMatched_ = tail.size();
      break;
    }
  }
  return after;
}

void CallCharset::WatchQuery(std::string_view bytes, std::int64_t nowMs) {
  const std::size_t after = SeesQuery(bytes);
  if (after == 0) return;
  // Anything after the question in the same write is the program going on.
  if (after != bytes.size()) {
    Settle(false);
    return;
  }
  stage_ = Stage::kWatchReport;
  reportDueMs_ = nowMs + times_.answerMs;
  report_.Restart();
}

// ---- Caller to program ---------------------------------------------------------------

void CallCharset::FromCaller(std::string_view bytes, std::int64_t nowMs) {
  const bool outer = !receiving_;
  receiving_ = true;
  switch (stage_) {
    case Stage::kWatchQuery:
      ToProgram(bytes);
      break;
    case Stage::kWatchReport:
      WatchReport(bytes, nowMs);
      break;
    case Stage::kProbing:
    case Stage::kLate:
      FilterReport(bytes, nowMs);
      break;
    case Stage::kSettled:
      ToProgram(utf8_ ? decode_.Translate(bytes) : bytes);
      break;
  }
  if (outer) receiving_ = false;
}

// The caller's answer to the program's question passes untouched; read on the way.
void CallCharset::WatchReport(std::string_view bytes, std::int64_t nowMs) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const CursorReport::Step step = report_.Feed(bytes[i]);
    if (step == CursorReport::Step::kMore) continue;
    ToProgram(bytes.substr(0, i + 1));
    if (step == CursorReport::Step::kNotOne) {
      Settle(false);
      ToProgram(bytes.substr(i + 1));
      return;
    }
    Probe(report_.Row(), report_.Column(), nowMs);
    FilterReport(bytes.substr(i + 1), nowMs);
    return;
  }
  ToProgram(bytes);
}

void CallCharset::Probe(int row, int column, std::int64_t nowMs) {
  probeRow_ = row;
  probeColumn_ = column <= kLastProbeColumn ? column : 1;
  std::string probe;
  if (probeColumn_ != column) probe += CursorTo(row, probeColumn_);
  probe += kProbeMark;
  probe += CursorTo(row, probeColumn_) + "  " + CursorTo(row, column);
  ToCaller(probe);
  stage_ = Stage::kProbing;
  reportDueMs_ = nowMs + times_.answerMs;
  report_.Restart();
}

// Takes the modem's report out of the caller's data; the rest passes as it is.
void CallCharset::FilterReport(std::string_view bytes, std::int64_t nowMs) {
  std::size_t start = 0;  // the first byte not yet passed on or held
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (!report_.Started() && c != kEsc) continue;
    if (!report_.Started()) {
      ToProgram(bytes.substr(start, i - start));
      pendingDueMs_ = nowMs + times_.holdMs;
    }
    start = i + 1;
    pending_ += c;
    const CursorReport::Step step = report_.Feed(c);
    if (step == CursorReport::Step::kMore) continue;
    if (step == CursorReport::Step::kDone) {
      pending_.clear();
      ReportFound();
      FromCaller(bytes.substr(i + 1), nowMs);
      return;
    }
    // Not a report: what was held goes on, and an ESC may begin the next one.
    pending_.pop_back();
    ReleasePending();
    if (c == kEsc) {
      report_.Feed(c);
      pending_ += c;
    } else {
      ToProgram(bytes.substr(i, 1));
    }
  }
  ToProgram(bytes.substr(start));
}

void CallCharset::ReportFound() {
  if (stage_ == Stage::kProbing) {
    Settle(report_.Row() == probeRow_ && report_.Column() == probeColumn_ + 1);
  } else {
    Settle(false);
  }
}

void CallCharset::ReleasePending() {
  std::string bytes;
  bytes.swap(pending_);
  report_.Restart();
  ToProgram(bytes);
}

// ---- Decisions and timers ------------------------------------------------------------

void CallCharset::Settle(bool utf8) {
  stage_ = Stage::kSettled;
  utf8_ = utf8;
  std::string held;
  held.swap(held_);
  if (!held.empty()) ToCaller(utf8_ ? encode_.Translate(held) : std::string_view(held));
}

// No answer in time: the call stays code page 437; a late answer is still taken out.
void CallCharset::GiveUp() {
  Settle(false);
  stage_ = Stage::kLate;
}

void CallCharset::Service(std::int64_t nowMs) {
  Flush();
  if (stage_ == Stage::kWatchReport && nowMs >= reportDueMs_) Settle(false);
  if (stage_ == Stage::kProbing &&
      (nowMs >= reportDueMs_ || (!held_.empty() && nowMs >= heldDueMs_))) {
    GiveUp();
  }
  if (!pending_.empty() && nowMs >= pendingDueMs_) ReleasePending();
}

void CallCharset::Release() {
  if (stage_ == Stage::kProbing) GiveUp();
  Flush();
}

std::optional<std::int64_t> CallCharset::Deadline() const {
  std::optional<std::int64_t> next;
  auto take = [&](std::int64_t at) { next = next ? std::min(*next, at) : at; };
  if (!forCaller_.empty()) take(0);
  if (stage_ == Stage::kWatchReport || stage_ == Stage::kProbing) take(reportDueMs_);
  if (stage_ == Stage::kProbing && !held_.empty()) take(heldDueMs_);
  if (!pending_.empty()) take(pendingDueMs_);
  return next;
}

void CallCharset::ToCaller(std::string_view bytes) {
  if (bytes.empty()) return;
  if (receiving_) {
    forCaller_.append(bytes);
    return;
  }
  Flush();
  events_.CharsetToCaller(bytes);
}

void CallCharset::Flush() {
  if (forCaller_.empty() || receiving_) return;
  std::string out;
  out.swap(forCaller_);
  events_.CharsetToCaller(out);
}

void CallCharset::ToProgram(std::string_view bytes) {
  if (!bytes.empty()) events_.CharsetToProgram(bytes);
}

}  // namespace quorven::host
