#include "setup/move_file.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/text_file.h"
#include "host/error.h"
#include "host/files/file_system.h"
#include "host/files/whole_file.h"

namespace quorven::setup {

namespace fs = std::filesystem;

namespace {

// RenameNoReplace's calls, with errno set on failure.
int TryRenameNoReplace(const fs::path& from, const fs::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a second link refuses an existing name the same way.
  if (link(from.c_str(), to.c_str()) != 0) return -1;
  return unlink(from.c_str());
}

// The copy to another file system, saved whole so that a failure leaves nothing half
// written at to; the source goes only once the copy is on the disk.
void CopyAcross(const fs::path& from, const fs::path& to, AtDestination existing) {
  struct stat st {};
  if (stat(from.c_str(), &st) != 0) host::ThrowErrno(errno, "read", from);
  if (existing == AtDestination::kRefuse && lstat(to.c_str(), &st) == 0) {
    host::ThrowErrno(EEXIST, "rename", from);
  }
  host::SystemFileSystem files;
  host::SaveWholeFile(files, to, common::ReadFileBytes(from));
  if (chmod(to.c_str(), st.st_mode & 07777) != 0) host::ThrowErrno(errno, "set the mode of", to);
  if (unlink(from.c_str()) != 0) host::ThrowErrno(errno, "remove", from);
}

// The text the moved link needs: a relative target that exists beside the old link is
// made relative to the new directory; one that does not (already moved there on this
// run, or gone) keeps its text, as does an absolute one.
std::string LinkTextAt(const fs::path& from, const fs::path& to) {
  const fs::path text = fs::read_symlink(from);
  if (text.is_absolute()) return text.string();
  const fs::path target = from.parent_path() / text;
  std::error_code ec;
  if (!fs::exists(target, ec)) return text.string();
  const fs::path fromThere = fs::relative(target, to.parent_path(), ec);
  return ec || fromThere.empty() ? fs::weakly_canonical(target).string() : fromThere.string();
}

// A new link at to, then the old one removed; a replaced name is swapped in whole.
void MoveLink(const fs::path& from, const fs::path& to, AtDestination existing) {
  const std::string text = LinkTextAt(from, to);
  if (existing == AtDestination::kRefuse) {
    if (symlink(text.c_str(), to.c_str()) != 0) host::ThrowErrno(errno, "rename", from);
  } else {
    const fs::path temp = to.parent_path() / ("." + to.filename().string() + ".link");
    unlink(temp.c_str());
    if (symlink(text.c_str(), temp.c_str()) != 0) host::ThrowErrno(errno, "link", temp);
    if (rename(temp.c_str(), to.c_str()) != 0) {
      const int err = errno;
      unlink(temp.c_str());
      host::ThrowErrno(err, "rename", from);
    }
  }
  if (unlink(from.c_str()) != 0) host::ThrowErrno(errno, "remove", from);
}

}  // namespace

void RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (TryRenameNoReplace(from, to) != 0) host::ThrowErrno(errno, "rename", from.string());
}

bool IsLink(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

void MoveFile(const fs::path& from, const fs::path& to, AtDestination existing) {
  if (IsLink(from)) {
    MoveLink(from, to, existing);
    return;
  }
  const int rc = existing == AtDestination::kRefuse ? TryRenameNoReplace(from, to)
                                                    : rename(from.c_str(), to.c_str());
  if (rc == 0) return;
  if (errno != EXDEV) host::ThrowErrno(errno, "rename", from.string());
  CopyAcross(from, to, existing);
}

}  // namespace quorven::setup
