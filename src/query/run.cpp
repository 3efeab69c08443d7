/*
 * Runs the program end to end. entry guards the standard descriptors, reads the -json and -timeout
 * options and then calls run. run reads the access token, fetches usage and turns either outcome
 * into a Usage record. entry writes the record as JSON and gives exit status 1 only when that
 * write fails.
 */
#include "query/run.h"

#include <unistd.h>

#include <cstring>
#include <limits>

#include "core/flags.h"
#include "core/output.h"
#include "core/text.h"
#include "query/credentials.h"
#include "query/usage_client.h"
#include "record/usage_json.h"

std::chrono::nanoseconds timeoutFromMilliseconds(std::int64_t ms) {
  // Milliseconds above this would overflow when multiplied by 1'000'000; 8000 ms becomes
  // 8'000'000'000 ns.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1'000'000;
  if (ms > kLimit) return std::chrono::nanoseconds::max();
  if (ms < -kLimit) return std::chrono::nanoseconds::min();
  return std::chrono::nanoseconds(ms * 1'000'000);
}

Usage run(std::chrono::nanoseconds timeout) {
  const Instant start = currentInstant();
  Result<std::string> token = readAccessToken();
  // start is taken before any work, so fetched_at is the start time on every path; a token failure
  // carries no retry delay.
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

  // A status means the process should end now, e.g. after help or a bad option.
  if (std::optional<int> status = parseCommandLine(flags, argc, argv)) return *status;
  (void)json;

  Usage usage = run(timeoutFromMilliseconds(timeoutMs));
  // writeResult gives an errno value on failure; strerror's text gets a lowercase first letter to
  // fit the message.
  if (int err = writeResult(usageJSON(usage)); err != 0) {
    writeAll(STDERR_FILENO,
             "failed to encode usage: write /dev/stdout: " + lowerFirst(std::strerror(err)) + "\n");
    return 1;
  }
  return 0;
}
