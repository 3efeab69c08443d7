#ifndef ZENTOR_USAGE_STATUS_OS_FILE_STAMP_H_
#define ZENTOR_USAGE_STATUS_OS_FILE_STAMP_H_

#include <cstdint>
#include <string>

#include "core/time_format.h"

// What a look at a file tells without opening it: enough to see that it
// was written or replaced since. All zero when there was no file to see.
struct FileStamp {
  std::int64_t size = 0;
  Instant modified;
  std::uint64_t inode = 0;
};

inline bool operator==(const FileStamp& a, const FileStamp& b) {
  return a.size == b.size && a.modified == b.modified && a.inode == b.inode;
}

// The stamp of `path` as stat(2) gives it (through a symlink, to the file
// behind it); never reads a byte of it.
FileStamp fileStampOf(const std::string& path);

// The sign-in's file in the home directory, which zentor-usage reads: the
// companion only ever looks at its stamp.
std::string credentialsFilePath(const std::string& home);

#endif  // ZENTOR_USAGE_STATUS_OS_FILE_STAMP_H_
