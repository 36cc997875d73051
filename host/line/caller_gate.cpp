// The caller gate; see caller_gate.h.
#include "host/line/caller_gate.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "host/error.h"

namespace quorven::host {

namespace {

bool Alive(pid_t pid) {
  return pid == getpid() || kill(pid, 0) == 0 || errno == EPERM;
}

// The time of change too: an edit that keeps the size and sets the modification time
// back (touch -d, a copy that keeps times) still changes it.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

constexpr off_t kMaxRulesBytes = 1 << 20;

// The rules file's text, from a regular file of at most kMaxRulesBytes, read without
// waiting: a pipe, a device (a link to /dev/zero) or a huge file in its place would
// stall the line's thread or fill the memory at the next caller.
std::optional<std::string> ReadRulesFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxRulesBytes) {
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    text = std::move(bytes);
  }
  close(fd);
  return text;
}

[[noreturn]] void SharedUnavailable(const std::string& path, int err) {
  throw HostError(code::kDeviceUnavailable,
                  "Device unavailable! (gate counts " + path + ": " + std::strerror(err) + ")");
}

}  // namespace

// The table is mapped, not allocated: its pages stay untouched (and cost no memory)
// until an address lands in them, and a table of zeros is an empty one.
CallerGate::CallerGate(std::string rulesFile, const std::string& sharedCounts)
    : rulesFile_(std::move(rulesFile)), rules_(BuiltInGateRules()), alive_(Alive) {
  if (sharedCounts.empty()) {
    void* map = mmap(nullptr, sizeof(GateCounts), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) SharedUnavailable("in memory", errno);
    counts_ = static_cast<GateCounts*>(map);
  } else {
    MapShared(sharedCounts);
  }
  Reload();
}

void CallerGate::MapShared(const std::string& path) {
  sharedFd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (sharedFd_ < 0) SharedUnavailable(path, errno);
  flock(sharedFd_, LOCK_EX);
  struct stat st {};
  fstat(sharedFd_, &st);
  const bool fresh = static_cast<std::size_t>(st.st_size) < sizeof(GateCounts);
  if (fresh && ftruncate(sharedFd_, sizeof(GateCounts)) != 0) {
    const int err = errno;
    close(sharedFd_);
    SharedUnavailable(path, err);
  }
  void* map = mmap(nullptr, sizeof(GateCounts), PROT_READ | PROT_WRITE, MAP_SHARED, sharedFd_, 0);
  if (map == MAP_FAILED) {
    const int err = errno;
    close(sharedFd_);
    SharedUnavailable(path, err);
  }
  counts_ = static_cast<GateCounts*>(map);
  // A new file, or one of another layout, starts empty.
  if (fresh || counts_->magic != GateCounts::kMagic) {
    if (!fresh) std::memset(static_cast<void*>(counts_), 0, sizeof(GateCounts));
    counts_->magic = GateCounts::kMagic;
  }
  flock(sharedFd_, LOCK_UN);
}

CallerGate::~CallerGate() {
  CallEnded();
  munmap(counts_, sizeof(GateCounts));
  if (sharedFd_ >= 0) close(sharedFd_);
}

// Reads the rules again when the file is not the one read last (another file renamed
// over it, a new size or time of change); a file that cannot be read leaves the
// built-in rules in force and is said once.
void CallerGate::Reload() {
  if (rulesFile_.empty()) return;
  struct stat now {};
  const bool present = stat(rulesFile_.c_str(), &now) == 0;
  if (present && seenFile_ && SameFile(now, seen_)) return;
  if (!present && missingSaid_) return;
  seenFile_ = present;
  seen_ = now;
  const std::optional<std::string> text =
      present ? ReadRulesFile(rulesFile_) : std::optional<std::string>();
  missingSaid_ = !text;
  if (missingSaid_) {
    rules_ = BuiltInGateRules();
    problems_.push_back(rulesFile_ + " cannot be read; the built-in rules hold");
    return;
  }
  rules_ = ParseGateRules(*text);
  for (const std::string& p : rules_.problems) {
    problems_.push_back(rulesFile_ + " " + p + " (not understood, left out)");
  }
}

void CallerGate::Lock() {
  if (sharedFd_ >= 0) flock(sharedFd_, LOCK_EX);
}

void CallerGate::Unlock() {
  if (sharedFd_ >= 0) flock(sharedFd_, LOCK_UN);
}

GateVerdict CallerGate::Check(const std::string& peer, std::int64_t nowMs) {
  Reload();
  const auto address = PeerIpAddress(peer);
  if (!address) return {};
  Lock();
  GateVerdict verdict = DecideOnCaller(rules_, *counts_, *address, nowMs, alive_);
  Unlock();
  return verdict;
}

void CallerGate::CallStarted(const std::string& peer) {
  const auto address = PeerIpAddress(peer);
  if (!address) return;
  Lock();
  NoteCallOf(*counts_, getpid(), &*address, alive_);
  Unlock();
}

void CallerGate::CallEnded() {
  Lock();
  NoteCallOf(*counts_, getpid(), nullptr, alive_);
  Unlock();
}

std::vector<std::string> CallerGate::TakeProblems() {
  std::vector<std::string> out;
  out.swap(problems_);
  return out;
}

}  // namespace quorven::host
