#include "status/history/history.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "core/format_version.h"
#include "core/output.h"
#include "core/text.h"
#include "core/time_format.h"
#include "status/history/history_compaction.h"
#include "status/history/history_line.h"
#include "status/os/errno_text.h"
#include "status/os/owned_fd.h"
#include "status/os/replace_file.h"

namespace {

constexpr std::size_t kHeaderReadBytes = 256;
constexpr std::size_t kTailChunkBytes = 128 << 10;
#ifdef MAP_POPULATE
constexpr int kPrefault = MAP_POPULATE;
#else
constexpr int kPrefault = 0;  // elsewhere the pages come one fault at a time
#endif
constexpr std::size_t kLastLineReadBytes = kMaxSampleLineBytes;
// No one reads further back than this from the end: a file of ours is a
// fraction of it, and what lies before would not fit in a compacted file
// anyway. It bounds what a huge file of another making costs a call.
constexpr std::size_t kReadBackBytes = 16 << 20;

Failure damagedHeader() {
  return Failure{
      "the history file's first line is damaged, so it is left as it is (move it away to start "
      "a new one)"};
}

// Reads `size` bytes at `offset` into `into`, or fewer at the end of the
// file; gives how many, or none when a read failed (errno says why).
std::optional<std::size_t> readFully(int fd, char* into, std::size_t size, std::size_t offset) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, into + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

Failure readFailure(int err) { return Failure{"cannot read the history: " + errnoText(err)}; }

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
  std::optional<std::size_t> got = readFully(fd, buffer, size, offset);
  if (!got) return std::nullopt;
  return std::string_view(buffer, *got);
}

// Hands `take` the lines of the file from `start` to `size`, the last
// first, until it returns false, going back at most kReadBackBytes. Each
// chunk is scanned once and a line is held only up to kMaxSampleLineBytes:
// a longer one is skipped, so even a file without line breaks costs time in
// proportion to what is read.
template <typename Take>
std::optional<Failure> eachLineFromTheEnd(int fd, std::size_t start, std::size_t size, Take take) {
  const std::size_t from = std::max(start, size > kReadBackBytes ? size - kReadBackBytes : 0);
  // The line read first at a cut may have begun before it.
  const bool firstIsWhole = from == start;
  std::size_t pos = size;
  // The start of the line that the later chunk ended in, unless `overlong`.
  std::string carry;
  bool overlong = false;
  auto prepend = [&](const char* at, std::size_t n) {
    if (overlong || carry.size() + n > kMaxSampleLineBytes) {
      overlong = true;
      carry.clear();
    } else {
      carry.insert(0, at, n);
    }
  };
  bool more = true;
  auto offer = [&](std::string_view line) {
    if (!line.empty() && line.size() <= kMaxSampleLineBytes) more = take(line);
  };
  std::vector<const char*> breaks;
  while (pos > from && more) {
    const std::size_t n = std::min(kTailChunkBytes, pos - from);
    pos -= n;
    std::optional<std::string_view> chunk = readIntoTailBuffer(fd, pos, n);
    if (!chunk) return readFailure(errno);
    const char* begin = chunk->data();
    const char* end = begin + chunk->size();
    breaks.clear();
    for (const char* at = begin; (at = static_cast<const char*>(std::memchr(
                                      at, '\n', static_cast<std::size_t>(end - at)))) != nullptr;
         ++at) {
      breaks.push_back(at);
    }
    if (breaks.empty()) {
      prepend(begin, chunk->size());
    } else {
      const char* tail = breaks.back() + 1;
      prepend(tail, static_cast<std::size_t>(end - tail));
      if (!overlong) offer(carry);
      for (std::size_t i = breaks.size(); i > 1 && more; --i) {
        offer(std::string_view(breaks[i - 2] + 1,
                               static_cast<std::size_t>(breaks[i - 1] - breaks[i - 2] - 1)));
      }
      overlong = false;
      carry.clear();
      prepend(begin, static_cast<std::size_t>(breaks.front() - begin));
    }
    if (pos == from && more && firstIsWhole && !overlong) offer(carry);
  }
  return std::nullopt;
}

// Reads up to `size` bytes at `offset`; gives fewer at the end of the file.
std::optional<std::string> readAt(int fd, std::size_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  std::optional<std::size_t> got = readFully(fd, bytes.data(), size, offset);
  if (!got) return std::nullopt;
  bytes.resize(*got);
  return bytes;
}

// Where the samples start, and whose file it is.
struct FileStart {
  // Just past the header; none when the file is plainly not ours, and the
  // next writer may start it anew.
  std::optional<std::size_t> samples;
  // The version of a later one's file, whose samples this program reads but
  // never writes.
  std::optional<std::int64_t> newer;
};

Failure laterFile(std::int64_t version, std::string_view what) {
  return Failure{"the history file has " + laterVersionText(version, kHistoryFormatVersions) +
                 std::string(what)};
}

// The header line at the start of the file (without its newline); none
// when the file's first line is longer than any header.
std::optional<std::string_view> headerLineOf(std::string_view head) {
  const std::size_t end = head.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  return head.substr(0, end);
}

// A failure when that cannot be told, or the file is a later version's
// that this program cannot read: such a file must be left alone.
Result<FileStart> samplesStart(int fd) {
  std::optional<std::string> head = readAt(fd, 0, kHeaderReadBytes);
  if (!head) return readFailure(errno);
  std::optional<std::string_view> line = headerLineOf(*head);
  if (!line) {
    // The whole file is one short line, so it holds no sample to keep; or
    // its first line is longer than any header.
    if (head->size() < kHeaderReadBytes || head->find(kHistoryFormatName) == std::string::npos) {
      return FileStart{};
    }
    return damagedHeader();
  }
  const HeaderLine header = readHeaderLine(*line);
  switch (header.kind) {
    case HeaderKind::Ours:
      return FileStart{line->size() + 1, std::nullopt};
    case HeaderKind::NewerReadable:
      return FileStart{line->size() + 1, header.version};
    case HeaderKind::NewerUnreadable:
      return laterFile(header.version, ", which this program cannot read: it is left as it is");
    case HeaderKind::Foreign:
      return FileStart{};
    case HeaderKind::Damaged:
      break;
  }
  return damagedHeader();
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

// Hands `take` each line of the file from `start` to `size`, in order. As
// from the end, a line is held only up to kMaxSampleLineBytes.
template <typename Take>
std::optional<Failure> eachLine(int fd, std::size_t start, std::size_t size, Take take) {
  std::string carry;
  bool overlong = false;
  auto offer = [&](std::string_view line) {
    if (!line.empty() && line.size() <= kMaxSampleLineBytes) take(line);
  };
  for (std::size_t pos = start; pos < size;) {
    const std::size_t n = std::min(kTailChunkBytes, size - pos);
    std::optional<std::string_view> chunk = readIntoTailBuffer(fd, pos, n);
    if (!chunk) return readFailure(errno);
    if (chunk->empty()) break;
    pos += chunk->size();
    std::string_view rest = *chunk;
    for (std::size_t at; (at = rest.find('\n')) != std::string_view::npos;
         rest.remove_prefix(at + 1)) {
      if (carry.empty() && !overlong) {
        offer(rest.substr(0, at));
      } else {
        if (!overlong && carry.size() + at <= kMaxSampleLineBytes) offer(carry.append(rest, 0, at));
        carry.clear();
        overlong = false;
      }
    }
    if (overlong || carry.size() + rest.size() > kMaxSampleLineBytes) {
      overlong = true;
      carry.clear();
    } else {
      carry.append(rest);
    }
  }
  if (!overlong) offer(carry);
  return std::nullopt;
}

// Reads the whole file once, in order, keeping only what the rewrite keeps.
std::optional<Failure> compact(int dirFd, int fd, std::size_t start, std::size_t size,
                               const HistorySample& sample) {
  // The witnesses, for a sample that has no reset to tell the time by.
  std::vector<HistorySample> last;
  if (!fetchBounds(sample)) {
    std::optional<Failure> failed = eachLineFromTheEnd(fd, start, size, [&](std::string_view line) {
      if (std::optional<HistorySample> s = decodeSampleLine(line)) last.push_back(std::move(*s));
      return last.size() < 4;
    });
    if (failed) return failed;
    std::reverse(last.begin(), last.end());
  }
  CompactionState state;
  state.now = compactionTime(sample, last);
  std::optional<Failure> failed = eachLine(fd, start, size, [&](std::string_view line) {
    if (std::optional<HistorySample> s = decodeSampleLine(line)) takeSample(state, std::move(*s));
  });
  if (failed) return failed;
  takeSample(state, sample);
  std::string out = historyHeaderLine();
  for (const HistorySample& s : finishCompaction(std::move(state), kHistoryCompactedBytes)) {
    appendSampleLine(out, s);
  }
  return replaceFile(dirFd, kHistoryFileName, out, "the history");
}

}  // namespace

std::optional<Failure> appendSample(int dirFd, const HistorySample& sample) {
  // No reader would take it, and the next call would append it again.
  if (encodeSampleLine(sample).size() > kMaxSampleLineBytes + 1) return std::nullopt;
  int fd = openat(dirFd, kHistoryFileName,
                  O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A symlink or a directory in its place is replaced, never followed.
    if (errno == ELOOP || errno == EISDIR) return startAnew(dirFd, sample);
    return Failure{"cannot open the history: " + errnoText(errno)};
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return Failure{"cannot examine the history: " + errnoText(err)};
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return startAnew(dirFd, sample);
  }
  if ((st.st_mode & 07777) != 0600) fchmod(fd, 0600);
  const auto size = static_cast<std::size_t>(st.st_size);
  std::optional<std::size_t> start;
  if (size > 0) {
    // What cannot be read or judged is left as it is, and this sample with
    // it: a read error must never cost the file. Nor is a later version's
    // file written: its program may well run beside this one.
    Result<FileStart> judged = samplesStart(fd);
    const Failure* f = failureOf(judged);
    if (f != nullptr || valueOf(judged).newer) {
      close(fd);
      if (f != nullptr) return *f;
      return laterFile(*valueOf(judged).newer, ": it is left as it is, without this sample");
    }
    start = valueOf(judged).samples;
  }
  std::optional<Failure> failure;
  if (size == 0) {
    if (int err = writeAll(fd, historyHeaderLine() + encodeSampleLine(sample)); err != 0) {
      failure = Failure{"cannot write the history: " + errnoText(err)};
    }
  } else if (!start) {
    failure = startAnew(dirFd, sample);
  } else {
    const std::size_t from =
        std::max(*start, size > kLastLineReadBytes ? size - kLastLineReadBytes : 0);
    std::optional<std::string> tail = readAt(fd, from, size - from);
    if (!tail) {
      failure = readFailure(errno);
    } else if (std::optional<HistorySample> before = lastSample(*tail);
               !before || !unchanged(*before, sample)) {
      // A torn last line is closed first, so it costs that line alone.
      std::string line = !tail->empty() && tail->back() != '\n' ? "\n" : "";
      appendSampleLine(line, sample);
      if (size + line.size() > kHistoryMaxBytes) {
        failure = compact(dirFd, fd, *start, size, sample);
      } else if (int err = writeAll(fd, line); err != 0) {
        failure = Failure{"cannot write the history: " + errnoText(err)};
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
      read.problem = Failure{"cannot open the history: " + errnoText(errno)};
    }
    return read;
  }
  struct stat st;
  std::optional<std::size_t> start;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    read.problem = Failure{"the history file is not a regular file"};
  } else {
    // A foreign file is started anew by the next writer; one that cannot
    // be judged, or read, is reported.
    Result<FileStart> judged = samplesStart(fd);
    if (const Failure* f = failureOf(judged)) {
      read.problem = *f;
    } else {
      start = valueOf(judged).samples;
    }
  }
  // A sample from the future was written under a clock that was ahead.
  const std::int64_t until = query.until ? *query.until : currentInstant().seconds;
  if (start) {
    const auto size = static_cast<std::size_t>(st.st_size);
    // A query that keeps everything gets room for every line the read can
    // hold, so the samples are not copied as they grow (pages never touched
    // cost nothing); one that keeps a few does without.
    if (!query.wanted) read.samples.reserve(std::min(size, kReadBackBytes) / 100 + 1);
    read.problem = eachLineFromTheEnd(fd, *start, size, [&](std::string_view line) {
      std::optional<HistorySample> s = decodeSampleLine(line);
      if (!s || s->fetchedAt > until) return true;
      if (s->fetchedAt < query.since) {
        if (query.enough && !query.enough(*s)) return true;
        read.samples.push_back(std::move(*s));
        return false;
      }
      if (!query.wanted || query.wanted(s->fetchedAt)) read.samples.push_back(std::move(*s));
      return true;
    });
  }
  close(fd);
  std::reverse(read.samples.begin(), read.samples.end());
  sortByFetch(read.samples);
  return read;
}

std::optional<Failure> eachSample(int dirFd, const std::function<void(HistorySample)>& take) {
  int fd = openat(dirFd, kHistoryFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) return Failure{"the history file is a symlink; not following it"};
    return Failure{"cannot open the history: " + errnoText(errno)};
  }
  OwnedFd owned(fd);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return Failure{"the history file is not a regular file"};
  }
  Result<FileStart> judged = samplesStart(fd);
  if (const Failure* f = failureOf(judged)) return *f;
  if (!valueOf(judged).samples) return std::nullopt;  // not ours: no history yet
  return eachLine(fd, *valueOf(judged).samples, static_cast<std::size_t>(st.st_size),
                  [&](std::string_view line) {
                    if (std::optional<HistorySample> s = decodeSampleLine(line))
                      take(std::move(*s));
                  });
}

std::optional<Failure> laterHistory(int dirFd) {
  int fd = openat(dirFd, kHistoryFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::string> head;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) head = readAt(fd, 0, kHeaderReadBytes);
  close(fd);
  std::optional<std::string_view> line = head ? headerLineOf(*head) : std::nullopt;
  if (!line) return std::nullopt;
  const HeaderLine header = readHeaderLine(*line);
  if (header.kind != HeaderKind::NewerReadable && header.kind != HeaderKind::NewerUnreadable) {
    return std::nullopt;
  }
  return laterFile(header.version, "");
}
