/*
 * Opens `name` relative to a directory descriptor without following a final symlink, checks the
 * opened file itself with fstat, and reads at most one byte past the bound.
 */
#include "status/os/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "core/read_all.h"
#include "status/os/owned_fd.h"

std::optional<std::string> readSmallFile(int dirFd, const char* name, std::size_t maxBytes) {
  // Not blocking on a FIFO put in its place.
  OwnedFd fd(openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string text;
  // Asking for maxBytes + 1 separates a file that exactly fits from a longer one: with a bound of
  // 8, a 9-byte file reads 9 bytes, 9 > 8, so nothing is returned.
  if (readAll(fd.get(), text, maxBytes + 1) != 0 || text.size() > maxBytes) return std::nullopt;
  return text;
}
