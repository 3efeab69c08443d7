#include "status/cache/usable_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <span>
#include <utility>

#include "status/cache/fallback_dir.h"
#include "status/cache/shared_request.h"
#include "status/history/history.h"
#include "status/os/platform.h"

namespace {

Result<std::string> chosenDir(const std::string& given) {
  return chooseCacheDir(given, std::getenv("XDG_CACHE_HOME"), homeDirectory());
}

struct Fallback {
  std::string base;  // shared by the user's caches
  std::string name;  // of this cache's own directory in it
  std::string path;
};

// The fallbacks of the cache chosen (or not) as `chosen`, in the order
// they are tried.
std::vector<Fallback> fallbacksOf(const Result<std::string>& chosen) {
  const std::string name =
      fallbackName(failureOf(chosen) != nullptr ? std::string() : absolutePath(valueOf(chosen)));
  std::vector<Fallback> fallbacks;
  for (std::string& base :
       fallbackBases(std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), geteuid())) {
    std::string path = base + "/" + name;
    fallbacks.push_back(Fallback{std::move(base), name, std::move(path)});
  }
  return fallbacks;
}

// Keeps the alerts of `contents` in `newest` when they are the latest seen.
void keepNewest(std::optional<AlertsElsewhere>& newest,
                const std::optional<CacheContents>& contents) {
  if (!contents || !contents->alerts) return;
  if (newest && !(newest->attemptedAt < contents->attemptedAt)) return;
  newest = AlertsElsewhere{*contents->alerts, contents->attemptedAt};
}

// Why the opened directory at `path` cannot keep a due request's outcome.
// A later version's cache or history stays as that version wrote it.
std::optional<Failure> cannotKeep(int fd, const std::string& path, const CacheRead& seen) {
  std::optional<Failure> later = seen.newer ? seen.problem : laterHistory(fd);
  if (later) return wrapFailure("not writing the cache in " + path + ": ", *later);
  return checkWritable(fd, path);
}

// What the walk through the directories gathers besides the choice.
struct Walk {
  std::optional<AlertsElsewhere> elsewhere;
  // A later version's cache that is not due is read and left alone; this
  // is said like a refusal, where the user looks.
  std::optional<Failure> readOnly;
};

enum class Taken { No, Quiet, RequestDue };

// Takes the directory `opened` at `path` for the call when it can be used;
// else says why in the refusals.
Taken take(CacheChoice& choice, Result<int> opened, const std::string& path,
           const RequestPolicy& policy, Walk& walk) {
  if (const Failure* f = failureOf(opened)) {
    choice.refusals.push_back(*f);
    return Taken::No;
  }
  OwnedFd dir(valueOf(opened));
  CacheRead seen = readCacheFile(dir.get());
  const bool due = requestDue(lastAttempt(seen.contents), policy, currentInstant());
  if (due) {
    if (std::optional<Failure> f = cannotKeep(dir.get(), path, seen)) {
      choice.refusals.push_back(*f);
      // Trusted, only full or the like: what the calls announced while
      // they used it goes where they go now.
      keepNewest(walk.elsewhere, seen.contents);
      return Taken::No;
    }
  }
  if (seen.newer && seen.problem) {
    walk.readOnly =
        wrapFailure("reading the cache in " + path + " without writing it: ", *seen.problem);
    seen.problem.reset();
  }
  choice.dir = std::move(dir);
  choice.path = path;
  choice.seen = std::move(seen);
  return due ? Taken::RequestDue : Taken::Quiet;
}

// The newest alerts in those of `fallbacks` that are there; none is created.
void peekAt(std::span<const Fallback> fallbacks, std::optional<AlertsElsewhere>& newest) {
  for (const Fallback& f : fallbacks) {
    Result<int> opened = openFallbackDir(f.base, f.name, false);
    if (failureOf(opened) != nullptr) continue;
    const OwnedFd dir(valueOf(opened));
    keepNewest(newest, readCacheFile(dir.get()).contents);
  }
}

}  // namespace

CacheChoice chooseUsableDir(const std::string& given, const RequestPolicy& policy) {
  CacheChoice choice;
  Walk walk;
  const Result<std::string> chosen = chosenDir(given);
  Taken taken = Taken::No;
  if (const Failure* f = failureOf(chosen)) {
    choice.refusals.push_back(*f);
  } else {
    taken = take(choice, openCacheDir(valueOf(chosen)), valueOf(chosen), policy, walk);
  }
  // The way of almost every call: the chosen directory, nothing to ask.
  if (taken == Taken::Quiet) {
    if (walk.readOnly) choice.refusals.push_back(std::move(*walk.readOnly));
    return choice;
  }
  const std::vector<Fallback> fallbacks = fallbacksOf(chosen);
  std::size_t next = 0;
  for (; taken == Taken::No && next < fallbacks.size(); ++next) {
    const Fallback& f = fallbacks[next];
    taken = take(choice, openFallbackDir(f.base, f.name, true), f.path, policy, walk);
  }
  if (taken == Taken::RequestDue) {
    // The calls may have been in a later one of them last (and have moved back).
    peekAt(std::span(fallbacks).subspan(next), walk.elsewhere);
    choice.alertsElsewhere = std::move(walk.elsewhere);
  }
  if (!choice.refusals.empty()) {
    choice.refusals.push_back(Failure{choice.dir.get() >= 0
                                          ? "using " + choice.path + " instead"
                                          : "no cache directory can be used, so this call asks"});
  }
  if (walk.readOnly) choice.refusals.push_back(std::move(*walk.readOnly));
  return choice;
}

HistoryDirs historyDirs(const std::string& given) {
  HistoryDirs out;
  const Result<std::string> chosen = chosenDir(given);
  if (const Failure* f = failureOf(chosen)) {
    out.refusals.push_back(*f);
  } else {
    const std::string& path = valueOf(chosen);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 || errno != ENOENT) {
      Result<int> opened = openCacheDirIn(AT_FDCWD, path, path, false);
      if (const Failure* f = failureOf(opened)) {
        out.refusals.push_back(*f);
      } else {
        out.dirs.emplace_back(valueOf(opened));
      }
    }
  }
  // The samples calls kept while the chosen directory could not keep them.
  std::string read;
  for (const Fallback& f : fallbacksOf(chosen)) {
    Result<int> opened = openFallbackDir(f.base, f.name, false);
    // Not there, or not this reader's to report.
    if (failureOf(opened) != nullptr) continue;
    out.dirs.emplace_back(valueOf(opened));
    read += (read.empty() ? "" : " and ") + f.path;
  }
  if (!out.refusals.empty() && !read.empty()) {
    out.refusals.push_back(Failure{"using " + read + " instead"});
  }
  return out;
}
