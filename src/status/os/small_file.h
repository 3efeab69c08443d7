#ifndef ZENTOR_USAGE_STATUS_OS_SMALL_FILE_H_
#define ZENTOR_USAGE_STATUS_OS_SMALL_FILE_H_

#include <cstddef>
#include <optional>
#include <string>

// The whole of the regular file `name` in `dirFd` when it is at most
// `maxBytes` long. Nothing when it is absent, a link, not a regular file,
// unreadable or longer: the small files kept beside the history are then
// made anew, never trusted in part.
std::optional<std::string> readSmallFile(int dirFd, const char* name, std::size_t maxBytes);

#endif  // ZENTOR_USAGE_STATUS_OS_SMALL_FILE_H_
