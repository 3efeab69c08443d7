#ifndef ZENTOR_USAGE_CORE_FORMAT_VERSION_H_
#define ZENTOR_USAGE_CORE_FORMAT_VERSION_H_

#include <cstdint>
#include <optional>
#include <string>

// The version rule of the files the companion keeps. Each names its format
// and the version of its layout. A program reads every version from its
// oldest to its own and writes its own, so an earlier version's file is
// carried forward by the next write. A later version's file is never
// written, replaced or started anew by an earlier program, whatever its
// number: it belongs to the program that wrote it, which may still run
// beside this one. It is read only when it says, with "readable_from", that
// a program of this version reads it right (the later version only added
// what an earlier one may pass over); without that member a file is
// readable from its own version on.
//
// Members a program does not know are passed over when it reads. Within one
// version a member may be added that earlier programs of that version may
// drop when they rewrite the file (nothing may depend on it being there);
// one that must survive them needs the next version.

struct FormatVersions {
  std::int64_t writes = 1;     // the version this program writes
  std::int64_t readsFrom = 1;  // the oldest version it reads
};

enum class VersionStanding {
  Unknown,          // no version any program of ours writes or wrote
  Older,            // read, and carried forward by the next write
  Current,          // this program's own
  NewerReadable,    // a later version's that this program reads; never written
  NewerUnreadable,  // a later version's that this program neither reads nor writes
};

// `version` and `readableFrom` as the file gives them (absent when it has
// none, or not as an integer).
VersionStanding judgeVersion(std::optional<std::int64_t> version,
                             std::optional<std::int64_t> readableFrom, FormatVersions ours);

inline bool isNewer(VersionStanding s) {
  return s == VersionStanding::NewerReadable || s == VersionStanding::NewerUnreadable;
}

// "format version 4, a later one than this program's 3", for the problems.
std::string laterVersionText(std::int64_t version, FormatVersions ours);

#endif  // ZENTOR_USAGE_CORE_FORMAT_VERSION_H_
