#include "run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "credentials.h"
#include "flags.h"
#include "text.h"
#include "usage_client.h"

namespace {

// A closed standard descriptor would be taken by the next file we open (a
// pipe to the Keychain tool, a socket), which could then receive the record.
// Parking a read-only /dev/null there keeps writes failing as they should.
void guardStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int parked = open("/dev/null", O_RDONLY);
    if (parked >= 0 && parked != fd) {
      dup2(parked, fd);
      close(parked);
    }
  }
}

// Writes all of `text`, looping on short writes; gives the errno of a failed
// write, or 0.
int writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// The record goes out in one write where the descriptor allows.
int writeRecord(const std::string& record) {
  // A reader that went away should end us by SIGPIPE, as for any filter,
  // even if our parent left the signal ignored or blocked.
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr);
  return writeAll(STDOUT_FILENO, record);
}

}  // namespace

std::chrono::nanoseconds timeoutFromMilliseconds(std::int64_t ms) {
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1'000'000;
  if (ms > kLimit) return std::chrono::nanoseconds::max();
  if (ms < -kLimit) return std::chrono::nanoseconds::min();
  return std::chrono::nanoseconds(ms * 1'000'000);
}

Usage run(std::chrono::nanoseconds timeout) {
  const Instant start = currentInstant();
  Result<std::string> token = readAccessToken();
  if (const Failure* f = failureOf(token)) return errorUsage(*f, 0, start);
  FetchResult fetched = fetchUsage(valueOf(token), timeout);
  if (fetched.failure) return errorUsage(*fetched.failure, fetched.retryAfter, start);
  return normalize(*fetched.usage, start);
}

int entry(int argc, char** argv) {
  guardStandardDescriptors();

  FlagSet flags;
  flags.programName = argc > 0 && argv[0] != nullptr ? argv[0] : "zentor-usage";
  bool json = true;  // accepted for callers that pass it; JSON is the only output
  std::int64_t timeoutMs = 8000;
  defineBool(flags, "json", true, "emit normalized usage as JSON (default)", &json);
  defineInt(flags, "timeout", 8000, "HTTP timeout in milliseconds", &timeoutMs);

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  ParseOutcome parsed = parseFlags(flags, args);
  if (parsed.status != ParseStatus::Ok) {
    writeAll(STDERR_FILENO, parsed.message);
    return parsed.status == ParseStatus::Help ? 0 : 2;
  }
  (void)json;

  Usage usage = run(timeoutFromMilliseconds(timeoutMs));
  if (int err = writeRecord(usageJSON(usage)); err != 0) {
    writeAll(STDERR_FILENO,
             "failed to encode usage: write /dev/stdout: " + lowerFirst(std::strerror(err)) + "\n");
    return 1;
  }
  return 0;
}
