#include "status/history.h"

#include <fcntl.h>
#include <sys/mman.h>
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
constexpr std::size_t kTailChunkBytes = 128 << 10;
#ifdef MAP_POPULATE
constexpr int kPrefault = MAP_POPULATE;
#else
constexpr int kPrefault = 0;  // elsewhere the pages come one fault at a time
#endif
constexpr std::size_t kLastLineReadBytes = 4 << 10;
// A compaction reads no more than this of the file's end: what lies before
// would not fit in the rewritten file anyway.
constexpr std::size_t kCompactionReadBytes = 16 << 20;

std::string errorText(int err) { return lowerFirst(std::strerror(err)); }

// Reads up to `size` (at most kTailChunkBytes) bytes at `offset` into the
// one buffer of every tail read. Its pages are made present in a single call
// when it is first needed, and it is kept for the rest of the process: on
// the machines measured, a fault on each fresh page, or unmapping it again,
// costs more than reading the data.
std::optional<std::string_view> readIntoTailBuffer(int fd, std::size_t offset, std::size_t size) {
  static char* buffer = nullptr;
  if (buffer == nullptr) {
    void* m = mmap(nullptr, kTailChunkBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | kPrefault, -1, 0);
    if (m == MAP_FAILED) return std::nullopt;
    buffer = static_cast<char*>(m);
  }
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, buffer + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return std::string_view(buffer, got);
}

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

void sortByFetch(std::vector<HistorySample>& samples) {
  auto earlier = [](const HistorySample& a, const HistorySample& b) {
    return a.fetchedAt < b.fetchedAt;
  };
  // Lines are appended in time order, so this is nearly always a check.
  if (!std::is_sorted(samples.begin(), samples.end(), earlier)) {
    std::stable_sort(samples.begin(), samples.end(), earlier);
  }
}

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

HistoryRead readHistory(int dirFd, const HistoryQuery& query) {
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
  bool reachedSince = false;
  auto take = [&](std::string_view line) {
    std::optional<HistorySample> s = decodeSampleLine(line);
    if (!s) return;
    if (s->fetchedAt < query.since) {
      if (query.enough && !query.enough(*s)) return;
      reachedSince = true;
    } else if (query.wanted && !query.wanted(s->fetchedAt)) {
      return;
    }
    read.samples.push_back(std::move(*s));
  };
  // From the end backwards, a chunk at a time. `carry` is the end of the
  // line that the later chunk began in the middle of.
  std::size_t pos = start ? static_cast<std::size_t>(st.st_size) : 0;
  std::string carry;
  std::vector<const char*> breaks;
  // A query that keeps everything gets room for every line the file can
  // hold, so the samples are not copied as they grow (pages never touched
  // cost nothing); one that keeps a few does without.
  if (start && !query.wanted) read.samples.reserve(static_cast<std::size_t>(st.st_size) / 100 + 1);
  while (start && pos > *start && !reachedSince) {
    const std::size_t n = std::min(kTailChunkBytes, pos - *start);
    pos -= n;
    std::optional<std::string_view> chunk = readIntoTailBuffer(fd, pos, n);
    if (!chunk) {
      read.problem = Failure{"cannot read the history: " + errorText(errno)};
      break;
    }
    const char* begin = chunk->data();
    const char* end = begin + chunk->size();
    breaks.clear();
    for (const char* at = begin; (at = static_cast<const char*>(std::memchr(
                                      at, '\n', static_cast<std::size_t>(end - at)))) != nullptr;
         ++at) {
      breaks.push_back(at);
    }
    if (breaks.empty() && pos > *start) {
      carry.insert(0, begin, chunk->size());
      continue;
    }
    // The last line of this chunk goes on in `carry`.
    const char* tail = breaks.empty() ? begin : breaks.back() + 1;
    carry.insert(0, tail, static_cast<std::size_t>(end - tail));
    take(carry);
    for (std::size_t i = breaks.size(); i > 1 && !reachedSince; --i) {
      take(std::string_view(breaks[i - 2] + 1,
                            static_cast<std::size_t>(breaks[i - 1] - breaks[i - 2] - 1)));
    }
    // The first line is whole only at the start of the samples.
    carry.assign(begin, breaks.empty() ? 0 : static_cast<std::size_t>(breaks.front() - begin));
    if (pos == *start && !reachedSince) {
      take(carry);
      carry.clear();
    }
  }
  close(fd);
  std::reverse(read.samples.begin(), read.samples.end());
  sortByFetch(read.samples);
  return read;
}
