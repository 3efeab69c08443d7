#ifndef ZENTOR_USAGE_STATUS_OS_PROGRAM_PATH_H_
#define ZENTOR_USAGE_STATUS_OS_PROGRAM_PATH_H_

#include <string>
#include <string_view>

// Finding the programs the companion runs, always by absolute path.

// A regular file we may execute.
bool isExecutableFile(const std::string& path);

// The first executable `name` in an absolute entry of `pathVariable`, or
// empty. Relative entries (an empty one means the working directory) would
// run whatever lies where the caller happens to be, so they do not count.
std::string findOnPath(std::string_view name, const char* pathVariable);

#endif  // ZENTOR_USAGE_STATUS_OS_PROGRAM_PATH_H_
