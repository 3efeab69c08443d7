#ifndef ZENTOR_USAGE_STATUS_CACHE_CACHE_DIR_H_
#define ZENTOR_USAGE_STATUS_CACHE_CACHE_DIR_H_

#include <sys/types.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>

#include "core/failure.h"
#include "status/cache/cache_file.h"

// The shared cache on disk: a directory only its owner can write, holding
// the cache file and a lock file. Nothing here follows a symlink.

inline constexpr const char* kCacheFileName = "status.json";
inline constexpr const char* kLockFileName = "lock";

// -cache-dir when given; else $XDG_CACHE_HOME/zentor-usage when that is an
// absolute path; else the platform's cache directory below `home`.
Result<std::string> chooseCacheDir(const std::string& given, const char* xdgCacheHome,
                                   const std::string& home);

// Creates the directory (mode 0700, parents too) when missing and opens it,
// if it is trusted: a real directory of this user that nobody else can
// write to. Gives the open descriptor.
Result<int> openCacheDir(const std::string& path);

// The same for the directory `name` in the open directory `parentFd`
// (AT_FDCWD: `name` is a path), created only when `create` says so, and
// never its parents; `path` names it in what is said.
Result<int> openCacheDirIn(int parentFd, const std::string& name, const std::string& path,
                           bool create);

// Missing is no problem; anything else that is not a cache of ours is, and
// so is a later version's file, which is read only when it says this
// program may.
CacheRead readCacheFile(int dirFd);

// Replaces the cache file atomically (temporary file, fsync, rename): a
// reader sees the old file or the new one, and so does anyone after a crash.
std::optional<Failure> writeCacheFile(int dirFd, const CacheContents& contents);

// Opens (creating when missing) the lock file, which is never removed.
Result<int> openLockFile(int dirFd);

// Whether what a request brings can be kept in the opened directory at
// `path`: its lock file opens, a cache file of a few KiB can be written (the
// disk is not full, nor read-only, nor past a file-size limit) and nothing
// that stays is in the cache file's place. Leaves nothing behind.
std::optional<Failure> checkWritable(int dirFd, const std::string& path);

// Removes the temporary files (".NAME.PID", for each of `names`) that
// processes which no longer run left behind; regular files only, never
// through a symlink. For the holder of the lock, when no writer of ours
// can be at work.
void removeLeftovers(int dirFd, std::initializer_list<const char*> names);

// Why no lock was taken when the wait for it ran out.
inline const Failure kCacheStayedLocked{"the cache stayed locked", FailureCode::CacheStayedLocked};

// Takes the exclusive lock on the lock file, waiting at most until
// `deadline` (then the failure's code is CacheStayedLocked). The kernel drops it
// when its holder ends, however it ends.
std::optional<Failure> lockUntil(int lockFd, std::chrono::steady_clock::time_point deadline);

#endif  // ZENTOR_USAGE_STATUS_CACHE_CACHE_DIR_H_
