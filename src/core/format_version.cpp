/*
 * Ranks a file's format version against this program's: absent or below readsFrom is Unknown, then
 * Older or Current. A later version is readable only when its readableFrom bound admits this
 * program.
 */
#include "core/format_version.h"

VersionStanding judgeVersion(std::optional<std::int64_t> version,
                             std::optional<std::int64_t> readableFrom, FormatVersions ours) {
  if (!version || *version < ours.readsFrom) return VersionStanding::Unknown;
  if (*version < ours.writes) return VersionStanding::Older;
  if (*version == ours.writes) return VersionStanding::Current;
  // A reader bound that is no earlier version of the file itself is no
  // promise anyone made.
  const std::int64_t from = readableFrom.value_or(*version);
  // With ours.writes 3 and version 4, a bound of 3 gives NewerReadable; an absent bound becomes 4,
  // which is above 3, so NewerUnreadable.
  const bool promised = from >= 1 && from <= *version;
  return promised && from <= ours.writes ? VersionStanding::NewerReadable
                                         : VersionStanding::NewerUnreadable;
}

std::string laterVersionText(std::int64_t version, FormatVersions ours) {
  return "format version " + std::to_string(version) + ", a later one than this program's " +
         std::to_string(ours.writes);
}
