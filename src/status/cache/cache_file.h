#ifndef ZENTOR_USAGE_STATUS_CACHE_CACHE_FILE_H_
#define ZENTOR_USAGE_STATUS_CACHE_CACHE_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/time_format.h"
#include "record/usage.h"
#include "status/alerts/alerts.h"
#include "status/os/file_stamp.h"

// The cache file's layout: a JSON object of our own that names itself and
// its version, so a foreign or future file is never taken for figures.
inline constexpr std::string_view kCacheFormatName = "zentor-usage-status cache";
inline constexpr std::int64_t kCacheFormatVersion = 3;

struct CacheContents {
  // Counts the attempts stored; a caller that waited for the lock tells by
  // it whether someone else asked in the meantime.
  std::int64_t generation = 0;
  Usage latest;                    // the newest attempt, fresh or failed
  Instant attemptedAt;             // when that attempt ended, to the nanosecond
  std::optional<Usage> lastFresh;  // the newest fresh one
  // What -notify has announced; absent until a caller with -notify has
  // seen figures, so that the first ones are recorded, not announced.
  std::optional<AlertState> alerts;
  // Failed attempts of the newest one's kind in a row, it included; 0
  // after a fresh one. The backoff doubles with it.
  std::int64_t streak = 0;
  // After a sign-in failure, the credentials file's stamp as it was before
  // that attempt: once it changes, the user has signed in again.
  std::optional<FileStamp> credentials;
};

std::string encodeCache(const CacheContents& contents);

// The failure says why the bytes are no cache of ours.
Result<CacheContents> decodeCache(std::string_view bytes);

// The contents after one more attempt, its streak counted on.
CacheContents withAttempt(const std::optional<CacheContents>& before, Usage attempt,
                          Instant attemptedAt);

#endif  // ZENTOR_USAGE_STATUS_CACHE_CACHE_FILE_H_
