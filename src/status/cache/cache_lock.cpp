#include "status/cache/cache_lock.h"

#include <sys/file.h>

#include <cerrno>
#include <utility>

Result<CacheLock> lockCache(int dirFd, std::chrono::steady_clock::time_point deadline) {
  Result<int> opened = openLockFile(dirFd);
  if (const Failure* f = failureOf(opened)) return *f;
  CacheLock lock{OwnedFd(valueOf(opened)), {}};
  if (std::optional<Failure> f = lockUntil(lock.lockFd.get(), deadline)) return *f;
  lock.locked = readCacheFile(dirFd);
  // Whoever changes the cache holds this lock: a later version's file,
  // which may have come while the caller decided, is never written.
  if (lock.locked.newer) return *lock.locked.problem;
  return lock;
}

bool cacheLockHeld(int dirFd) {
  Result<int> opened = openLockFile(dirFd);
  if (failureOf(opened) != nullptr) return false;
  OwnedFd lockFd(valueOf(opened));
  return flock(lockFd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}
