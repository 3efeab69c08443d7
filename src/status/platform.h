#ifndef ZENTOR_USAGE_STATUS_PLATFORM_H_
#define ZENTOR_USAGE_STATUS_PLATFORM_H_

#include <string>

#include "core/failure.h"
#include "status/notifier.h"

// The few things the companion asks of the operating system that differ
// between macOS and Linux, kept here so no other file needs to know.

// The user's home directory: $HOME when set, else the password database's.
std::string homeDirectory();

// The absolute path of the running executable.
Result<std::string> runningExecutablePath();

// Where per-user caches live below the home directory: Library/Caches on
// macOS, .cache elsewhere.
std::string userCacheBase(const std::string& home);

// Closes every descriptor from `lowest` up, however high the limit is set.
void closeDescriptorsFrom(int lowest);

// The desktop's own notifier: osascript on macOS, notify-send elsewhere.
DesktopNotifier desktopNotifier();

#endif  // ZENTOR_USAGE_STATUS_PLATFORM_H_
