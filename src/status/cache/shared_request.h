#ifndef ZENTOR_USAGE_STATUS_CACHE_SHARED_REQUEST_H_
#define ZENTOR_USAGE_STATUS_CACHE_SHARED_REQUEST_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "status/cache/cache_dir.h"
#include "status/cache/cache_file.h"
#include "status/cache/request_timing.h"

// One request shared by every caller that finds it due: only the holder of
// the cache's lock asks; a caller that waited reads what the holder stored.

// What a request needs to know of the command line.
struct RequestOptions {
  std::string program;  // -program as given; empty to look for it
  std::string self;     // this program's path, where zentor-usage is looked for first
  std::int64_t timeoutMs = 8000;
  RequestPolicy policy;
};

// The cache after a call's turn, and what went wrong with it.
struct Outcome {
  std::optional<CacheContents> contents;
  std::vector<Failure> problems;
  // Why the fresh answer's sample did not reach the history (a full disk
  // under the compaction's rewrite, a damaged file); also among `problems`.
  std::optional<Failure> historyUnwritten;
};

// Adds `f`, when there is one, to the outcome's problems.
void note(Outcome& out, const std::optional<Failure>& f);

// The newest attempt of the cache, as request timing reads it.
// `credentialsNow`, the credentials file's stamp now, is looked at only
// after a sign-in failure; null counts as no change.
LastAttempt lastAttemptOf(const CacheContents& c, const FileStamp* credentialsNow);

// The same, looking at the credentials file when that is what the wait
// depends on (after a sign-in failure, and only then).
std::optional<LastAttempt> lastAttempt(const std::optional<CacheContents>& c);

// The longest a caller waits for the lock before it gives up on the answer
// of the request it waited for: a little longer than the holder gives its child.
std::int64_t lockWaitMs(std::int64_t timeoutMs);

// Makes the due request, or waits for whoever makes it, starting from what
// the caller saw (`seen`). A `dirFd` of -1 (no usable directory) asks here,
// sharing nothing. A fresh answer that is stored is added to the history.
// The attempt stored takes the alerts of `elsewhere` when the calls asked
// there last (see carryAlerts).
Outcome requestShared(int dirFd, const CacheRead& seen, const RequestOptions& o,
                      const std::optional<AlertsElsewhere>& elsewhere);

#endif  // ZENTOR_USAGE_STATUS_CACHE_SHARED_REQUEST_H_
