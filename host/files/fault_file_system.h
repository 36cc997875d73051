// A file system for tests that passes every call to another one, except the calls a
// test has chosen to fail: the nth call of an operation (counted from 1 since the rule
// was set) fails with a chosen errno, once or from then on.
#pragma once

#include <cerrno>
#include <string>
#include <vector>

#include "host/files/file_system.h"

namespace quorven::host {

class FaultFileSystem final : public FileSystem {
 public:
  enum class Op { kOpen, kWrite, kSync, kClose, kRename, kUnlink };

  explicit FaultFileSystem(FileSystem& real) : real_(real) {}

  // The nth call of op from now fails with err; with persist, every later one too.
  void Fail(Op op, int nth, int err, bool persist = false) {
    rules_.push_back({op, nth, err, persist, 0});
  }
  void Clear() {
    rules_.clear();
    injected_ = 0;
  }
  // How many calls failed on purpose since the last Clear.
  int injected() const { return injected_; }
  // The paths opened so far, in order (what the program touched).
  const std::vector<std::string>& opened() const { return opened_; }

  int Open(const char* path, int flags, mode_t mode) override {
    opened_.emplace_back(path);
    if (Hit(Op::kOpen)) return -1;
    return real_.Open(path, flags, mode);
  }
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    if (Hit(Op::kWrite)) return -1;
    return real_.Write(fd, data, size);
  }
  int Sync(int fd) override { return Hit(Op::kSync) ? -1 : real_.Sync(fd); }
  // A close that fails still releases the descriptor, as close(2) does on Linux.
  int Close(int fd) override {
    const bool fail = Hit(Op::kClose);
    const int rc = real_.Close(fd);
    return fail ? -1 : rc;
  }
  int Rename(const char* from, const char* to) override {
    return Hit(Op::kRename) ? -1 : real_.Rename(from, to);
  }
  int Unlink(const char* path) override { return Hit(Op::kUnlink) ? -1 : real_.Unlink(path); }

 private:
  struct Rule {
    Op op;
    int nth;
    int err;
    bool persist;
    int seen;
  };
  bool Hit(Op op) {
    for (auto& rule : rules_) {
      if (rule.op != op) continue;
      ++rule.seen;
      if (rule.seen == rule.nth || (rule.persist && rule.seen > rule.nth)) {
        ++injected_;
        errno = rule.err;
        return true;
      }
    }
    return false;
  }
  FileSystem& real_;
  std::vector<Rule> rules_;
  std::vector<std::string> opened_;
  int injected_ = 0;
};

}  // namespace quorven::host
