#ifndef ZENTOR_USAGE_STATUS_CACHE_CACHE_LOCK_H_
#define ZENTOR_USAGE_STATUS_CACHE_CACHE_LOCK_H_

#include <chrono>

#include "core/failure.h"
#include "status/cache/cache_dir.h"
#include "status/os/owned_fd.h"

// The one protocol for changing the cache: open the lock file, wait for the
// exclusive lock until a deadline, then read the cache again, for whoever
// held the lock before may have changed it. The lock is held while the
// CacheLock lives; the kernel drops it when its holder ends, however it ends.
struct CacheLock {
  OwnedFd lockFd;
  CacheRead locked;  // the cache as it is under the lock
};

// Fails with kCacheStayedLocked when the deadline passed first, else with
// why the lock file could not be opened or locked, or with why the cache
// file is a later version's (which nobody here may change).
Result<CacheLock> lockCache(int dirFd, std::chrono::steady_clock::time_point deadline);

// Whether another caller holds the lock right now (it is left free).
bool cacheLockHeld(int dirFd);

#endif  // ZENTOR_USAGE_STATUS_CACHE_CACHE_LOCK_H_
