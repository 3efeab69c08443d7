#ifndef ZENTOR_USAGE_STATUS_OS_REPLACE_FILE_H_
#define ZENTOR_USAGE_STATUS_OS_REPLACE_FILE_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"

// Replaces the file `name` of the directory `dirFd` atomically (temporary
// file, fsync, rename): a reader sees the old file or the new one, and so
// does anyone after a crash. `what` names it in the failure's text
// ("cannot write the cache: ...").
std::optional<Failure> replaceFile(int dirFd, const char* name, const std::string& bytes,
                                   const std::string& what);

// The temporary file a process writes `name` through: its pid tells whose it
// is, so leftovers of processes that ended can be told apart.
std::string temporaryName(std::string_view name, pid_t pid);

#endif  // ZENTOR_USAGE_STATUS_OS_REPLACE_FILE_H_
