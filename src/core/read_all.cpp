#include "core/read_all.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

int readAll(int fd, std::string& out, std::size_t limit) {
  // Through a buffer on the stack: growing `out` first would clear memory
  // (and touch pages) that a small file never fills.
  char buffer[16384];
  std::size_t got = 0;
  while (got < limit) {
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    got += static_cast<std::size_t>(n);
  }
  return 0;
}
