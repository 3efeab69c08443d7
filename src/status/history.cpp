#include "status/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "core/output.h"
#include "core/text.h"
#include "status/cache_dir.h"
#include "status/history_compaction.h"
#include "status/history_line.h"

namespace {

constexpr std::size_t kHeaderReadBytes = 256;
constexpr std::size_t kTailChunkBytes = 64 << 10;
constexpr std::size_t kLastLineReadBytes = 4 << 10;
// A compaction reads no more than this of the file's end: what lies before
// would not fit in the rewritten file anyway.
constexpr std::size_t kCompactionReadBytes = 16 << 20;

std::string errorText(int err) { return lowerFirst(std::strerror(err)); }

// Reads up to `size` bytes at `offset`; gives fewer at the end of the file.
std::optional<std::string> readAt(int fd, std::size_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// Where the samples start: just past our header line, or nothing when the
// file does not begin with one.
std::optional<std::size_t> samplesStart(int fd) {
  std::optional<std::string> head = readAt(fd, 0, kHeaderReadBytes);
  if (!head) return std::nullopt;
  std::size_t end = head->find('\n');
  if (end == std::string::npos || !isHistoryHeader(std::string_view(*head).substr(0, end))) {
    return std::nullopt;
  }
  return end + 1;
}

std::optional<Failure> startAnew(int dirFd, const HistorySample& sample) {
  return replaceFile(dirFd, kHistoryFileName, historyHeaderLine() + encodeSampleLine(sample),
                     "the history");
}

// The last sample in the file's final bytes, if one reads there.
std::optional<HistorySample> lastSample(std::string_view tail) {
  std::size_t end = tail.size();
  while (end > 0) {
    std::size_t begin = tail.rfind('\n', end - 1);
    begin = begin == std::string_view::npos ? 0 : begin + 1;
    if (std::optional<HistorySample> s = decodeSampleLine(tail.substr(begin, end - begin))) {
      return s;
    }
    if (begin == 0) break;
    end = begin - 1;
  }
  return std::nullopt;
}

bool unchanged(const HistorySample& before, const HistorySample& now) {
  const std::int64_t since = now.fetchedAt - before.fetchedAt;
  return sameWindow(before.fiveHour, now.fiveHour) && sameWindow(before.sevenDay, now.sevenDay) &&
         since >= 0 && since < kHourSeconds;
}

std::optional<Failure> compact(int dirFd, int fd, std::size_t start, std::size_t size,
                               const HistorySample& sample) {
  const std::size_t from =
      std::max(start, size > kCompactionReadBytes ? size - kCompactionReadBytes : 0);
  std::optional<std::string> bytes = readAt(fd, from, size - from);
  if (!bytes) return Failure{"cannot read the history: " + errorText(errno)};
  std::vector<HistorySample> samples;
  std::string_view rest(*bytes);
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (std::optional<HistorySample> s = decodeSampleLine(line)) samples.push_back(std::move(*s));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  samples.push_back(sample);
  std::string out = historyHeaderLine();
  for (const HistorySample& s :
       compactSamples(std::move(samples), sample.fetchedAt, kHistoryCompactedBytes)) {
    appendSampleLine(out, s);
  }
  return replaceFile(dirFd, kHistoryFileName, out, "the history");
}

}  // namespace

std::optional<Failure> appendSample(int dirFd, const HistorySample& sample) {
  int fd = openat(dirFd, kHistoryFileName,
                  O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A symlink or a directory in its place is replaced, never followed.
    if (errno == ELOOP || errno == EISDIR) return startAnew(dirFd, sample);
    return Failure{"cannot open the history: " + errorText(errno)};
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return startAnew(dirFd, sample);
  }
  if ((st.st_mode & 07777) != 0600) fchmod(fd, 0600);
  const auto size = static_cast<std::size_t>(st.st_size);
  std::optional<Failure> failure;
  std::optional<std::size_t> start = size == 0 ? std::nullopt : samplesStart(fd);
  if (size == 0) {
    if (int err = writeAll(fd, historyHeaderLine() + encodeSampleLine(sample)); err != 0) {
      failure = Failure{"cannot write the history: " + errorText(err)};
    }
  } else if (!start) {
    failure = startAnew(dirFd, sample);
  } else {
    const std::size_t from =
        std::max(*start, size > kLastLineReadBytes ? size - kLastLineReadBytes : 0);
    std::optional<std::string> tail = readAt(fd, from, size - from);
    std::optional<HistorySample> before;
    if (tail) before = lastSample(*tail);
    if (!before || !unchanged(*before, sample)) {
      // A torn last line is closed first, so it costs that line alone.
      std::string line = tail && !tail->empty() && tail->back() != '\n' ? "\n" : "";
      appendSampleLine(line, sample);
      if (size + line.size() > kHistoryMaxBytes) {
        failure = compact(dirFd, fd, *start, size, sample);
      } else if (int err = writeAll(fd, line); err != 0) {
        failure = Failure{"cannot write the history: " + errorText(err)};
      }
    }
  }
  close(fd);
  return failure;
}

HistoryRead readHistorySince(int dirFd, std::int64_t since) {
  HistoryRead read;
  int fd = openat(dirFd, kHistoryFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) {
      read.problem = Failure{"the history file is a symlink; not following it"};
    } else if (errno != ENOENT) {
      read.problem = Failure{"cannot open the history: " + errorText(errno)};
    }
    return read;
  }
  struct stat st;
  std::optional<std::size_t> start;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    read.problem = Failure{"the history file is not a regular file"};
  } else {
    start = samplesStart(fd);  // a foreign file is started anew by the next writer
  }
  // From the end backwards, a chunk at a time: `carry` is the start of the
  // line that the chunk read before began in the middle of.
  std::size_t pos = start ? static_cast<std::size_t>(st.st_size) : 0;
  std::string carry;
  bool reachedSince = false;
  while (start && pos > *start && !reachedSince) {
    const std::size_t n = std::min(kTailChunkBytes, pos - *start);
    pos -= n;
    std::optional<std::string> chunk = readAt(fd, pos, n);
    if (!chunk) {
      read.problem = Failure{"cannot read the history: " + errorText(errno)};
      break;
    }
    *chunk += carry;
    std::string_view text(*chunk);
    // The first line is whole only at the start of the samples.
    const std::size_t firstEnd = pos == *start ? 0 : text.find('\n');
    if (firstEnd == std::string_view::npos) {
      carry = std::move(*chunk);
      continue;
    }
    std::size_t end = text.size();
    while (end > firstEnd && !reachedSince) {
      std::size_t begin = text.rfind('\n', end - 1);
      begin = begin == std::string_view::npos || begin < firstEnd ? firstEnd : begin + 1;
      if (std::optional<HistorySample> s = decodeSampleLine(text.substr(begin, end - begin))) {
        reachedSince = s->fetchedAt < since;
        read.samples.push_back(std::move(*s));
      }
      end = begin == firstEnd ? firstEnd : begin - 1;
    }
    carry = std::string(text.substr(0, firstEnd));
  }
  close(fd);
  std::reverse(read.samples.begin(), read.samples.end());
  // Lines are appended in time order; a clock set back can break it.
  std::stable_sort(
      read.samples.begin(), read.samples.end(),
      [](const HistorySample& a, const HistorySample& b) { return a.fetchedAt < b.fetchedAt; });
  return read;
}
