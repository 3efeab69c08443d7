#include "status/os/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/output.h"
#include "status/os/errno_text.h"

std::string temporaryName(std::string_view name, pid_t pid) {
  // Appended piece by piece: GCC 12 at -O3 takes "." + string for an
  // overlapping copy (-Wrestrict).
  std::string temporary(1, '.');
  temporary += name;
  temporary += '.';
  temporary += std::to_string(pid);
  return temporary;
}

std::optional<Failure> replaceFile(int dirFd, const char* name, const std::string& bytes,
                                   const std::string& what) {
  const std::string temporary = temporaryName(name, getpid());
  auto fail = [&](const char* step, int err) {
    unlinkat(dirFd, temporary.c_str(), 0);
    return Failure{"cannot write " + what + ": " + step + ": " + errnoText(err)};
  };
  // A leftover of a crashed process that had our pid is ours to replace.
  unlinkat(dirFd, temporary.c_str(), 0);
  int fd =
      openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("create", errno);
  int err = fchmod(fd, 0600) != 0 ? errno : 0;
  if (err == 0) err = writeAll(fd, bytes);
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return fail("write", err);
  if (renameat(dirFd, temporary.c_str(), dirFd, name) != 0) {
    // A directory in the file's place is cleared when it is empty; rename
    // replaces anything else, a symlink included, without following it.
    if ((errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST) ||
        unlinkat(dirFd, name, AT_REMOVEDIR) != 0 ||
        renameat(dirFd, temporary.c_str(), dirFd, name) != 0) {
      return fail("rename", errno);
    }
  }
  fsync(dirFd);  // the rename itself, for a crash right after
  return std::nullopt;
}
