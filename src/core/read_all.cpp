#include "core/read_all.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

int readAll(int fd, std::string& out, std::size_t limit) {
  constexpr std::size_t kChunk = 16384;
  std::size_t got = 0;
  while (got < limit) {
    const std::size_t want = std::min(kChunk, limit - got);
    const std::size_t at = out.size();
    out.resize(at + want);
    ssize_t n = read(fd, out.data() + at, want);
    out.resize(at + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}
