// A preload library for end-to-end tests only: it makes chosen system calls of the real
// program fail with a chosen errno, so the binary meets a full disk, a read-only home
// or a failing fork without any switch of its own. Built with the tests, never linked
// into or shipped with the program.
//
//   QUORVEN_FAULTS="write:1:ENOSPC+,rename:3:EIO"
//       op:nth:errno - the nth matching call of op fails; a trailing + fails every one
//       from the nth on. Ops: create (an open for writing), write, fsync, rename, fork.
//   QUORVEN_FAULT_UNDER=/path
//       only calls on files below this directory match (fork always matches).
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Op { kCreate, kWrite, kSync, kRename, kFork, kOpCount };
const char* const kOpNames[kOpCount] = {"create", "write", "fsync", "rename", "fork"};

struct Rule {
  Op op;
  int nth;
  int err;
  bool persist;
  int seen;
};

constexpr int kMaxRules = 8;
Rule rules[kMaxRules];  // NOLINT: the one set of rules of this process
int ruleCount = -1;
char under[4096];  // NOLINT

int ErrnoNamed(const char* name) {
  struct {
    const char* name;
    int value;
  } const table[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES}, {"EROFS", EROFS},
                     {"EAGAIN", EAGAIN}, {"EMFILE", EMFILE}, {"EDQUOT", EDQUOT}, {"EPERM", EPERM}};
  for (const auto& e : table) {
    if (std::strcmp(e.name, name) == 0) return e.value;
  }
  return EIO;
}

void Load() {
  if (ruleCount >= 0) return;
  ruleCount = 0;
  const char* u = std::getenv("QUORVEN_FAULT_UNDER");
  if (u != nullptr) std::snprintf(under, sizeof under, "%s", u);
  const char* spec = std::getenv("QUORVEN_FAULTS");
  if (spec == nullptr) return;
  char copy[1024];
  std::snprintf(copy, sizeof copy, "%s", spec);
  char* save = nullptr;
  for (char* item = strtok_r(copy, ",", &save); item != nullptr && ruleCount < kMaxRules;
       item = strtok_r(nullptr, ",", &save)) {
    char op[32] = {};
    int nth = 0;
    char err[32] = {};
    if (std::sscanf(item, "%31[^:]:%d:%31s", op, &nth, err) != 3) continue;
    const size_t len = std::strlen(err);
    const bool persist = len > 0 && err[len - 1] == '+';
    if (persist) err[len - 1] = '\0';
    for (int o = 0; o < kOpCount; ++o) {
      if (std::strcmp(op, kOpNames[o]) == 0) {
        rules[ruleCount++] = Rule{static_cast<Op>(o), nth, ErrnoNamed(err), persist, 0};
      }
    }
  }
}

bool Below(const char* path) {
  if (under[0] == '\0') return true;
  if (path == nullptr) return false;
  char full[4096];
  if (path[0] != '/') {
    char cwd[2048];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    std::snprintf(full, sizeof full, "%s/%s", cwd, path);
    path = full;
  }
  const size_t n = std::strlen(under);
  return std::strncmp(path, under, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

bool FdBelow(int fd) {
  if (under[0] == '\0') return true;
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  // Sockets and pipes read as "socket:[inode]": never a file below anything.
  return target[0] == '/' && Below(target);
}

// Whether this call fails; sets errno when it does.
bool Hit(Op op, bool matches) {
  Load();
  if (!matches) return false;
  for (int i = 0; i < ruleCount; ++i) {
    Rule& r = rules[i];
    if (r.op != op) continue;
    ++r.seen;
    if (r.seen == r.nth || (r.persist && r.seen > r.nth)) {
      errno = r.err;
      return true;
    }
  }
  return false;
}

bool ForWriting(int flags) {
  return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool HasOps(Op op) {
  Load();
  for (int i = 0; i < ruleCount; ++i) {
    if (rules[i].op == op) return true;
  }
  return false;
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (ForWriting(flags) && Hit(kCreate, Below(path))) return -1;
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (ForWriting(flags) && Hit(kCreate, Below(path))) return -1;
  static auto real = Next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
  if (fd > 2 && HasOps(kWrite) && Hit(kWrite, FdBelow(fd))) return -1;
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  return real(fd, data, size);
}

int fsync(int fd) {
  if (HasOps(kSync) && Hit(kSync, FdBelow(fd))) return -1;
  static auto real = Next<int (*)(int)>("fsync");
  return real(fd);
}

int rename(const char* from, const char* to) {
  if (Hit(kRename, Below(to))) return -1;
  static auto real = Next<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

pid_t fork() {
  if (Hit(kFork, true)) return -1;
  static auto real = Next<pid_t (*)()>("fork");
  return real();
}

}  // extern "C"
