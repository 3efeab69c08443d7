#ifndef ZENTOR_USAGE_STATUS_CACHE_CACHE_FILE_H_
#define ZENTOR_USAGE_STATUS_CACHE_CACHE_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/format_version.h"
#include "core/time_format.h"
#include "record/usage.h"
#include "status/alerts/alerts.h"
#include "status/os/file_stamp.h"

// The cache file's layout: a JSON object of our own that names itself and
// its version, so a foreign file is never taken for figures, and a later
// version's is left to the program that wrote it (core/format_version.h).
// Version 1 had no "attempted_at" and no "alerts"; version 2 kept one
// period of each window's alerts, its members in the window itself.
inline constexpr std::string_view kCacheFormatName = "zentor-usage-status cache";
inline constexpr std::int64_t kCacheFormatVersion = 3;
inline constexpr FormatVersions kCacheFormatVersions{kCacheFormatVersion, 1};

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

// A cache file as this program takes it.
struct CacheRead {
  std::optional<CacheContents> contents;
  std::optional<Failure> problem;  // why a file that is there cannot be used, or only read
  // A later version's file: never written nor replaced. `contents` is what
  // this program reads of it, when it says this program may.
  bool newer = false;
};

// The bytes of a file of this version or an earlier one (carried forward:
// encoding the contents gives this version's file), or of a later one.
CacheRead readCacheBytes(std::string_view bytes);

// The contents of a file that this program may write back: of this version
// or an earlier one. The failure says why the bytes are no such cache.
Result<CacheContents> decodeCache(std::string_view bytes);

// The contents after one more attempt, its streak counted on.
CacheContents withAttempt(const std::optional<CacheContents>& before, Usage attempt,
                          Instant attemptedAt);

// What the calls of a cache announced, as they left it in another of its
// directories (the chosen one or a fallback), and when they last asked
// there.
struct AlertsElsewhere {
  AlertState alerts;
  Instant attemptedAt;
};

// `after`, one more attempt on `before`, takes the alerts of `elsewhere`
// when the calls asked there last: they moved here, or back, and what
// they announced goes with them, so that no level is lost or told twice.
void carryAlerts(CacheContents& after, const std::optional<CacheContents>& before,
                 const std::optional<AlertsElsewhere>& elsewhere);

#endif  // ZENTOR_USAGE_STATUS_CACHE_CACHE_FILE_H_
