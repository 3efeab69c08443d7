/*
 * Implements the OS-specific helpers, choosing each function's macOS or other branch at compile
 * time. The executable path comes from _NSGetExecutablePath and realpath on macOS, and from the
 * /proc/self/exe link elsewhere. Closing descriptors uses getdtablesize on macOS, and close_range
 * with a one-by-one loop elsewhere. The home, working-directory and absolute-path helpers are
 * shared by both.
 */
#include "status/os/platform.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace {

Failure pathFailure(int err) {
  return Failure{std::string("cannot find the running executable: ") + std::strerror(err)};
}

}  // namespace

#if defined(__APPLE__)

Result<std::string> runningExecutablePath() {
  std::uint32_t size = 0;
  // A call with no buffer only reports the size needed, through `size`.
  _NSGetExecutablePath(nullptr, &size);
  // The extra zeroed byte keeps the path terminated.
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return pathFailure(ENAMETOOLONG);
  // The loader's path may hold symlinks or "..": resolve it so the
  // directory beside it is the real one.
  char resolved[PATH_MAX];
  if (realpath(buffer.data(), resolved) == nullptr) return pathFailure(errno);
  return std::string(resolved);
}

std::string userCacheBase(const std::string& home) { return home + "/Library/Caches"; }

void closeDescriptorsFrom(int lowest) {
  const int limit = getdtablesize();
  // Each descriptor up to the table size is closed, and errors from numbers that are not open are
  // ignored.
  for (int fd = lowest; fd < limit; ++fd) close(fd);
}

#else

Result<std::string> runningExecutablePath() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return pathFailure(errno);
    // readlink neither terminates nor reports truncation, so a result that fills the buffer may be
    // cut. With a buffer of 4096, n == 4096 retries with 8192.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

std::string userCacheBase(const std::string& home) { return home + "/.cache"; }

void closeDescriptorsFrom(int lowest) {
  // ~0U as the upper bound reaches every descriptor from `lowest` up.
  if (close_range(static_cast<unsigned>(lowest), ~0U, 0) == 0) return;
  // Kernels before 5.9 lack the call: one by one, up to a sane bound.
  const long limit = sysconf(_SC_OPEN_MAX);
  // The loop stops at 2^20 even when the limit is higher. A sysconf result of -1 closes nothing.
  for (long fd = lowest; fd < limit && fd < (1L << 20); ++fd) close(static_cast<int>(fd));
}

#endif

bool hasKeychain() {
#if defined(__APPLE__)
  return true;
#else
  return false;
#endif
}

DesktopNotifier desktopNotifier() {
#if defined(__APPLE__)
  return DesktopNotifier::AppleScript;
#else
  return DesktopNotifier::NotifySend;
#endif
}

std::string homeDirectory() {
  // An empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  // Empty when neither source names a directory.
  return {};
}

std::string workingDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only ERANGE means the buffer was too small. Any other error, or growth past 1 MiB (4096
    // doubled up to 2^21), gives ".".
    if (errno != ERANGE || buffer.size() > (1 << 20)) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string absolutePath(const std::string& path) {
  // No normalising: with the working directory "/w", "a/../b" becomes "/w/a/../b".
  if (path.empty() || path[0] == '/') return path;
  return workingDirectory() + "/" + path;
}
