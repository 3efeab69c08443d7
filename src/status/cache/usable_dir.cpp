#include "status/cache/usable_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

#include "status/cache/shared_request.h"
#include "status/history/history.h"
#include "status/os/platform.h"

namespace {

std::string fallbackPath() {
  return fallbackCacheDir(std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), geteuid());
}

// The chosen directory, then the fallback; refusals of the choice itself
// land in `refused`.
std::vector<std::string> candidateDirs(const std::string& given, std::vector<Failure>& refused) {
  Result<std::string> chosen =
      chooseCacheDir(given, std::getenv("XDG_CACHE_HOME"), homeDirectory());
  const std::string fallback = fallbackPath();
  std::vector<std::string> candidates;
  if (const Failure* f = failureOf(chosen)) {
    refused.push_back(*f);
  } else {
    candidates.push_back(valueOf(chosen));
  }
  if (candidates.empty() || candidates[0] != fallback) candidates.push_back(fallback);
  return candidates;
}

// Why the opened directory at `path` cannot keep a due request's outcome.
// A later version's cache or history stays as that version wrote it.
std::optional<Failure> cannotKeep(int fd, const std::string& path, const CacheRead& seen,
                                  const RequestPolicy& policy) {
  if (!requestDue(lastAttempt(seen.contents), policy, currentInstant())) return std::nullopt;
  std::optional<Failure> later = seen.newer ? seen.problem : laterHistory(fd);
  if (later) return wrapFailure("not writing the cache in " + path + ": ", *later);
  return checkWritable(fd, path);
}

}  // namespace

CacheChoice chooseUsableDir(const std::string& given, const RequestPolicy* policy) {
  CacheChoice choice;
  std::optional<Failure> read;
  for (const std::string& path : candidateDirs(given, choice.refusals)) {
    // Reading the history creates no directory: none yet is no history yet.
    struct stat st {};
    if (policy == nullptr && lstat(path.c_str(), &st) != 0 && errno == ENOENT) continue;
    Result<int> opened = openCacheDir(path);
    if (const Failure* f = failureOf(opened)) {
      choice.refusals.push_back(*f);
      continue;
    }
    OwnedFd dir(valueOf(opened));
    CacheRead seen;
    if (policy != nullptr) {
      seen = readCacheFile(dir.get());
      if (std::optional<Failure> f = cannotKeep(dir.get(), path, seen, *policy)) {
        choice.refusals.push_back(*f);
        continue;
      }
    }
    // A later version's cache that is not due is read and left alone;
    // this is said like a refusal, where the user looks.
    if (seen.newer && seen.problem) {
      read = wrapFailure("reading the cache in " + path + " without writing it: ", *seen.problem);
      seen.problem.reset();
    }
    choice.dir = std::move(dir);
    choice.path = path;
    choice.seen = std::move(seen);
    break;
  }
  if (!choice.refusals.empty()) {
    choice.refusals.push_back(Failure{choice.dir.get() >= 0
                                          ? "using " + choice.path + " instead"
                                          : "no cache directory can be used, so this call asks"});
  }
  if (read) choice.refusals.push_back(std::move(*read));
  return choice;
}

OwnedFd fallbackToRead(const std::string& used) {
  const std::string fallback = fallbackPath();
  struct stat st {};
  if (fallback == used || lstat(fallback.c_str(), &st) != 0) return OwnedFd();
  Result<int> opened = openCacheDir(fallback);
  return failureOf(opened) ? OwnedFd() : OwnedFd(valueOf(opened));
}
