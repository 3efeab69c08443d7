/*
 * Tests a path with stat and access, and scans a colon-separated search path for the first
 * absolute entry that holds an executable `name`.
 */
#include "status/os/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

bool isExecutableFile(const std::string& path) {
  struct stat st;
  // access checks execute permission with the real user and group ids.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string findOnPath(std::string_view name, const char* pathVariable) {
  std::string_view path = pathVariable != nullptr ? pathVariable : "";
  // A null variable runs no iteration. An empty but non-null one yields one empty entry, which is
  // skipped.
  for (bool more = pathVariable != nullptr; more;) {
    std::size_t colon = path.find(':');
    std::string_view entry = path.substr(0, colon);
    if (!entry.empty() && entry[0] == '/') {
      std::string candidate(entry);
      candidate += '/';
      candidate += name;
      if (isExecutableFile(candidate)) return candidate;
    }
    // For "/bin::rel:/usr/bin" the entries are "/bin", "", "rel" and "/usr/bin", and only the
    // first and last are tried.
    more = colon != std::string_view::npos;
    if (more) path.remove_prefix(colon + 1);
  }
  return {};
}
