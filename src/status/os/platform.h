#ifndef ZENTOR_USAGE_STATUS_OS_PLATFORM_H_
#define ZENTOR_USAGE_STATUS_OS_PLATFORM_H_

#include <string>

#include "core/failure.h"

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

// Whether zentor-usage looks for the sign-in in a Keychain after the
// credentials file: on macOS only.
bool hasKeychain();

enum class DesktopNotifier { NotifySend, AppleScript };

// The desktop's own notifier: osascript on macOS, notify-send elsewhere.
DesktopNotifier desktopNotifier();

// The working directory, "." when it cannot be named.
std::string workingDirectory();

// `path` made absolute against the working directory (empty stays empty).
std::string absolutePath(const std::string& path);

#endif  // ZENTOR_USAGE_STATUS_OS_PLATFORM_H_
