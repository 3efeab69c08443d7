/*
 * Works out where a cache goes when its chosen directory cannot be used. fallbackBases lists the
 * shared per-user directories in the order they are tried, and drops any that repeat. fallbackName
 * turns the chosen path into one escaped file name, so the fallback is found under the same name
 * in each base. openFallbackDir opens the base first, then opens the name relative to the base's
 * descriptor. tidyPath runs before both naming and base-building, so different spellings of one
 * path end up in the same place.
 */
#include "status/cache/fallback_dir.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdint>

#include "status/cache/cache_dir.h"
#include "status/os/owned_fd.h"

namespace {

// A file name's limit on the systems we run on.
constexpr std::size_t kNameMax = 255;
// 236 kept bytes plus the two-byte "%%" plus 16 hex digits of the hash make 254, which stays
// within kNameMax.
constexpr std::size_t kKeptOfLongName = 236;

// When no cache directory could be chosen (no home directory).
constexpr std::string_view kUnchosenName = "no-home";

bool keptAsIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// FNV-1a: stable across builds and platforms, which a name on disk must be.
std::uint64_t stableHash(std::string_view text) {
  std::uint64_t h = 14695981039346656037ULL;
  // Each byte is xored in and then multiplied, and the product wraps modulo 2^64, so the result
  // depends only on the bytes.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

std::string hex(std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(static_cast<std::size_t>(digits), '0');
  // The digits are filled from the last one backwards, four bits at a time. For 0x2F with two
  // digits this gives "2F"; any bits beyond `digits` are dropped.
  for (int i = digits - 1; i >= 0; --i, value >>= 4) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 15];
  }
  return out;
}

// `path` without repeated slashes, "." parts or a trailing slash.
std::string tidyPath(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  // The <= lets the part after the last slash still be taken. For "//a/./b/" the parts are "", "",
  // "a", ".", "b" and "", and the result is "/a/b".
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") {
      if (!out.empty() || path.front() == '/') out += '/';
      out += part;
    }
    start = slash + 1;
  }
  // A path made only of slashes and "." parts tidies to nothing, so it becomes "/" when absolute
  // and "." otherwise.
  if (out.empty() && !path.empty()) return path.front() == '/' ? "/" : ".";
  return out;
}

}  // namespace

std::vector<std::string> fallbackBases(const char* xdgRuntimeDir, const char* tmpDir, uid_t uid) {
  const std::string own = "/zentor-usage-" + std::to_string(uid);
  std::vector<std::string> bases;
  auto add = [&](std::string base) {
    if (std::find(bases.begin(), bases.end(), base) == bases.end()) {
      bases.push_back(std::move(base));
    }
  };
  if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] == '/') {
    add(tidyPath(std::string(xdgRuntimeDir) + "/zentor-usage"));
  }
  if (tmpDir != nullptr && tmpDir[0] == '/') add(tidyPath(tmpDir + own));
  add("/tmp" + own);
  return bases;
}

std::string fallbackName(std::string_view chosen) {
  if (chosen.empty()) return std::string(kUnchosenName);
  const std::string path = tidyPath(chosen);
  std::string name;
  for (unsigned char c : path) {
    if (keptAsIs(c)) {
      name += static_cast<char>(c);
    } else {
      name += '%';
      name += hex(c, 2);
    }
  }
  if (name.size() <= kNameMax) return name;
  // "%%" is no escape, so a cut name never equals a whole one.
  return name.substr(0, kKeptOfLongName) + "%%" + hex(stableHash(path), 16);
}

Result<int> openFallbackDir(const std::string& base, const std::string& name, bool create) {
  Result<int> shared = openCacheDirIn(AT_FDCWD, base, base, create);
  if (const Failure* f = failureOf(shared)) return *f;
  const OwnedFd baseFd(valueOf(shared));
  return openCacheDirIn(baseFd.get(), name, base + "/" + name, create);
}
