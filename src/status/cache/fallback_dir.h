#ifndef ZENTOR_USAGE_STATUS_CACHE_FALLBACK_DIR_H_
#define ZENTOR_USAGE_STATUS_CACHE_FALLBACK_DIR_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"

// Where a cache goes when its chosen directory cannot be used. Each place
// is a directory of the user's own that all the user's caches share, and
// in it one directory for each chosen directory, so that a cache's fallback
// holds its own samples and alerts and no other cache's.

// The shared directories, in the order they are tried:
// $XDG_RUNTIME_DIR/zentor-usage, $TMPDIR/zentor-usage-UID and
// /tmp/zentor-usage-UID, a variable only when it is an absolute path, and
// each place once.
std::vector<std::string> fallbackBases(const char* xdgRuntimeDir, const char* tmpDir, uid_t uid);

// The name of the fallback of the cache chosen at the absolute path
// `chosen` (empty when none could be chosen), the same in each shared
// directory: the path, without repeated slashes, "." parts or a trailing
// slash, with every byte but letters, digits and "-._~" written %XX. A
// name that would be too long for a file name keeps its first 236 bytes
// and ends in "%%" and a hash of the whole path.
std::string fallbackName(std::string_view chosen);

// Opens the fallback `name` in the shared directory `base`, creating the
// two when missing and `create` says so, if both are trusted. What holds
// `base` is never created: a $XDG_RUNTIME_DIR that is not there is an
// ended session's.
Result<int> openFallbackDir(const std::string& base, const std::string& name, bool create);

#endif  // ZENTOR_USAGE_STATUS_CACHE_FALLBACK_DIR_H_
