/*
 * Reads a file's size, modification time and inode with stat, and builds the credentials file's
 * path from a home directory.
 */
#include "status/os/file_stamp.h"

#include <sys/stat.h>

#include "record/credentials_location.h"

FileStamp fileStampOf(const std::string& path) {
  struct stat st {};
  // A failed stat gives the all-zero stamp, so two looks at a missing file compare equal.
  if (stat(path.c_str(), &st) != 0) return FileStamp{};
#if defined(__APPLE__)
  // macOS names the nanosecond time field st_mtimespec, and Linux names it st_mtim.
  const Instant modified{st.st_mtimespec.tv_sec,
                         static_cast<std::int32_t>(st.st_mtimespec.tv_nsec)};
#else
  const Instant modified{st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
#endif
  return FileStamp{static_cast<std::int64_t>(st.st_size), modified,
                   static_cast<std::uint64_t>(st.st_ino)};
}

std::string credentialsFilePath(const std::string& home) {
  std::string path = home;
  // Adds a slash only when one is missing: "/home/u" and "/home/u/" give the same path, and an
  // empty home starts the path at "/".
  if (path.empty() || path.back() != '/') path += '/';
  path += kCredentialsDirName;
  path += '/';
  path += kCredentialsFileName;
  return path;
}
