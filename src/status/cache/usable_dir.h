#ifndef ZENTOR_USAGE_STATUS_CACHE_USABLE_DIR_H_
#define ZENTOR_USAGE_STATUS_CACHE_USABLE_DIR_H_

#include <string>
#include <vector>

#include "core/failure.h"
#include "status/cache/cache_dir.h"
#include "status/cache/request_timing.h"
#include "status/os/owned_fd.h"

// The cache directory a call uses: the chosen one, or when that cannot be
// trusted, or cannot keep what a due request brings, the private fallback,
// so a bad directory never turns every call into a request.
struct CacheChoice {
  OwnedFd dir;  // holds no descriptor when no directory can be used
  std::string path;
  CacheRead seen;  // what it holds, when a policy was given
  // Which directories were refused and why, and what instead; and that the
  // cache is only read, when a later version wrote it.
  std::vector<Failure> refusals;
};

// `given` is -cache-dir (empty for the default). With a `policy`, reads the
// cache and, when a request is due, makes sure the directory can keep its
// outcome (a later version's cache or history cannot); without one
// (-history), only trust matters, and a directory that does not exist is no
// history yet: none is created.
CacheChoice chooseUsableDir(const std::string& given, const RequestPolicy* policy);

// The fallback, for reading what calls kept there while the directory
// `used` could not keep it; none when it is `used` itself, is not there or
// cannot be trusted (it is not this reader's to report).
OwnedFd fallbackToRead(const std::string& used);

#endif  // ZENTOR_USAGE_STATUS_CACHE_USABLE_DIR_H_
