#ifndef ZENTOR_USAGE_STATUS_CACHE_USABLE_DIR_H_
#define ZENTOR_USAGE_STATUS_CACHE_USABLE_DIR_H_

#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "status/cache/cache_dir.h"
#include "status/cache/cache_file.h"
#include "status/cache/request_timing.h"
#include "status/os/owned_fd.h"

// The cache directory a call uses: the chosen one, or when that cannot be
// trusted, or cannot keep what a due request brings, the first of its
// fallbacks (see fallback_dir.h) that can, so a bad directory never turns
// every call into a request.
struct CacheChoice {
  OwnedFd dir;  // holds no descriptor when no directory can be used
  std::string path;
  CacheRead seen;  // what it holds
  // Which directories were refused and why, and what instead; and that the
  // cache is only read, when a later version wrote it.
  std::vector<Failure> refusals;
  // When a request is due: the newest alerts of this cache in another of
  // its directories that can be trusted, for the request to carry here.
  std::optional<AlertsElsewhere> alertsElsewhere;
};

// `given` is -cache-dir (empty for the default). Reads the cache and, when
// a request is due, makes sure the directory can keep its outcome (a later
// version's cache or history cannot).
CacheChoice chooseUsableDir(const std::string& given, const RequestPolicy& policy);

// Where -history reads: the chosen directory and its own fallbacks that are
// there and can be trusted; none is created, for a directory that does not
// exist is no history yet.
struct HistoryDirs {
  std::vector<OwnedFd> dirs;
  std::vector<Failure> refusals;  // why the chosen directory is not read, and what instead
};

HistoryDirs historyDirs(const std::string& given);

#endif  // ZENTOR_USAGE_STATUS_CACHE_USABLE_DIR_H_
