/*
 * Finds the cache directory and opens it as a descriptor that later calls work through by name.
 * Symlinks, directories owned by another user and directories writable by group or others are
 * refused. The cache file and the lock file are opened with O_NOFOLLOW, and the cache file is
 * checked for type and size before its bytes are parsed. checkWritable proves that a file can be
 * created and written, removeLeftovers deletes temporary files whose process has ended, and
 * lockUntil polls flock until a deadline.
 */
#include "status/cache/cache_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "core/output.h"
#include "core/read_all.h"
#include "core/text.h"
#include "status/os/errno_text.h"
#include "status/os/platform.h"
#include "status/os/replace_file.h"

namespace {

// 4 << 20 is 4 MiB.
constexpr std::size_t kMaxCacheFileBytes = 4 << 20;
// Room the check for writing asks for: more than a cache file takes.
constexpr std::size_t kProbeBytes = 4096;

Failure dirFailure(const std::string& what, const std::string& path, int err) {
  return Failure{what + " " + path + ": " + errnoText(err)};
}

// Like mkdir -p, with every directory it makes private to the user.
std::optional<Failure> makeDirectories(const std::string& path) {
  // The search starts at index 1 so the root itself is skipped: "/a/b/c" makes "/a" and "/a/b"
  // here and "/a/b/c" below, each step accepting EEXIST.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string parent = path.substr(0, slash);
    if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
      return dirFailure("cannot create the cache directory", parent, errno);
    }
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return dirFailure("cannot create the cache directory", path, errno);
  }
  return std::nullopt;
}

// The pid in a temporary file's name of one of `names`; 0 when it is not one.
pid_t temporaryOwner(std::string_view entry, std::initializer_list<const char*> names) {
  for (std::string_view name : names) {
    if (entry.size() < name.size() + 3 || entry[0] != '.' || entry.substr(1, name.size()) != name ||
        entry[name.size() + 1] != '.') {
      continue;
    }
    std::string_view digits = entry.substr(name.size() + 2);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return 0;
    }
    return static_cast<pid_t>(std::stol(std::string(digits)));
  }
  return 0;
}

// Signal 0 only tests that the process exists, and EPERM means it exists under another user, so
// that also counts as running.
bool processRuns(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

std::string octalMode(mode_t mode) {
  char text[8];
  // Only permission bits, as four octal digits such as 0775.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// `fd` (of the directory at `path`, which this call made when `created`)
// when it can be trusted; else closes it and says why.
Result<int> trustedDir(int fd, const std::string& path, bool created) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return dirFailure("cannot inspect the cache directory", path, err);
  }
  std::optional<Failure> untrusted;
  if (st.st_uid != geteuid()) {
    untrusted = Failure{"the cache directory " + path + " belongs to user " +
                        std::to_string(st.st_uid) + ", not to you; not using it"};
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    untrusted = Failure{"the cache directory " + path + " can be written by others (mode " +
                        octalMode(st.st_mode) + "); not using it"};
  }
  if (untrusted) {
    close(fd);
    return *untrusted;
  }
  // mkdir's mode passed through the umask; the directory must end up 0700
  // whatever it was.
  if (created && (st.st_mode & 07777) != 0700) fchmod(fd, 0700);
  return fd;
}

Result<int> openDirNoFollow(int parentFd, const std::string& name, const std::string& path) {
  // O_NOFOLLOW applies to the last component only; a symlink there fails the open, and the check
  // below names that case.
  int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return fd;
  int err = errno;
  struct stat st;
  if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return Failure{"the cache directory " + path + " is a symlink; not following it"};
  }
  return dirFailure("cannot open the cache directory", path, err);
}

}  // namespace

Result<std::string> chooseCacheDir(const std::string& given, const char* xdgCacheHome,
                                   const std::string& home) {
  if (!given.empty()) return given;
  // XDG_CACHE_HOME counts only when it is an absolute path.
  if (xdgCacheHome != nullptr && xdgCacheHome[0] == '/') {
    return std::string(xdgCacheHome) + "/zentor-usage";
  }
  if (home.empty()) return Failure{"no home directory to keep the cache in"};
  return userCacheBase(home) + "/zentor-usage";
}

Result<int> openCacheDir(const std::string& path) {
  if (path.empty()) return Failure{"the cache directory is an empty path"};
  // One mkdir covers the usual case, and ENOENT means a parent is missing, so the whole chain is
  // made.
  bool created = mkdir(path.c_str(), 0700) == 0;
  if (!created && errno == ENOENT) {
    if (std::optional<Failure> f = makeDirectories(path)) return *f;
    created = true;
  } else if (!created && errno != EEXIST) {
    return dirFailure("cannot create the cache directory", path, errno);
  }
  Result<int> opened = openDirNoFollow(AT_FDCWD, path, path);
  if (failureOf(opened)) return opened;
  return trustedDir(valueOf(opened), path, created);
}

Result<int> openCacheDirIn(int parentFd, const std::string& name, const std::string& path,
                           bool create) {
  // Without create, mkdirat is never called, created stays false, and the errno test below is
  // skipped.
  const bool created = create && mkdirat(parentFd, name.c_str(), 0700) == 0;
  if (create && !created && errno != EEXIST) {
    return dirFailure("cannot create the cache directory", path, errno);
  }
  Result<int> opened = openDirNoFollow(parentFd, name, path);
  if (failureOf(opened)) return opened;
  return trustedDir(valueOf(opened), path, created);
}

CacheRead readCacheFile(int dirFd) {
  CacheRead read;
  // O_NONBLOCK keeps the open from hanging on a FIFO in the file's place, which the S_ISREG test
  // then refuses.
  int fd = openat(dirFd, kCacheFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A cache file that does not exist yet is an empty read, not a problem.
    if (errno == ENOENT) return read;
    if (errno == ELOOP) {
      read.problem = Failure{"the cache file is a symlink; not following it"};
    } else {
      read.problem = Failure{"cannot open the cache file: " + errnoText(errno)};
    }
    return read;
  }
  struct stat st;
  std::string bytes;
  if (fstat(fd, &st) != 0) {
    read.problem = Failure{"cannot inspect the cache file: " + errnoText(errno)};
  } else if (!S_ISREG(st.st_mode)) {
    read.problem = Failure{"the cache file is not a regular file"};
  } else if (static_cast<std::size_t>(st.st_size) > kMaxCacheFileBytes) {
    read.problem = Failure{"the cache file is too large"};
  } else {
    bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
    if (int err = readAll(fd, bytes, kMaxCacheFileBytes + 1); err != 0) {
      read.problem = Failure{"cannot read the cache file: " + errnoText(err)};
    }
  }
  close(fd);
  if (read.problem) return read;
  // Bytes are parsed only when the file was opened, checked and read without a problem.
  return readCacheBytes(bytes);
}

std::optional<Failure> writeCacheFile(int dirFd, const CacheContents& contents) {
  return replaceFile(dirFd, kCacheFileName, encodeCache(contents), "the cache");
}

Result<int> openLockFile(int dirFd) {
  // Created as 0600 when absent; an existing lock file with other bits is set to 0600 below.
  int fd =
      openat(dirFd, kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return Failure{"cannot open the cache's lock file: " + errnoText(errno)};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Failure{"the cache's lock file is not a regular file"};
  }
  if ((st.st_mode & 07777) != 0600) fchmod(fd, 0600);
  return fd;
}

std::optional<Failure> checkWritable(int dirFd, const std::string& path) {
  auto failure = [&](const std::string& what) {
    return Failure{"cannot write the cache in " + path + ": " + what};
  };
  Result<int> lock = openLockFile(dirFd);
  if (const Failure* f = failureOf(lock)) return failure(f->text);
  close(valueOf(lock));
  // A directory in the cache file's place goes when it is empty, as the
  // next write would clear it; one that is not would fail every write.
  struct stat st;
  // A directory in the cache file's place that cannot be removed would make every write fail, so
  // it is reported now.
  if (fstatat(dirFd, kCacheFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
      unlinkat(dirFd, kCacheFileName, AT_REMOVEDIR) != 0) {
    return failure("the cache file is a directory that cannot be removed: " + errnoText(errno));
  }
  const std::string probe = temporaryName(kCacheFileName, getpid());
  // A file left under this pid's name, from an earlier process with the same pid, would make the
  // O_EXCL create fail.
  unlinkat(dirFd, probe.c_str(), 0);
  int fd = openat(dirFd, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failure("create a file: " + errnoText(errno));
  // Writing 4096 bytes lets a full disk or quota show up here, and an error from close counts too.
  int err = writeAll(fd, std::string(kProbeBytes, '\n'));
  if (close(fd) != 0 && err == 0) err = errno;
  unlinkat(dirFd, probe.c_str(), 0);
  if (err != 0) return failure("write a file: " + errnoText(err));
  return std::nullopt;
}

void removeLeftovers(int dirFd, std::initializer_list<const char*> names) {
  // A second descriptor for "." is opened because closedir closes the descriptor fdopendir took,
  // and dirFd must stay open.
  int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* dir = fdopendir(listFd);
  if (dir == nullptr) {
    close(listFd);
    return;
  }
  const pid_t self = getpid();
  while (const dirent* entry = readdir(dir)) {
    const pid_t owner = temporaryOwner(entry->d_name, names);
    // Files of this process, or of one still running, may be in use.
    if (owner <= 0 || owner == self || processRuns(owner)) continue;
    struct stat st;
    // Only regular files are removed; the check does not follow symlinks.
    if (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      unlinkat(dirFd, entry->d_name, 0);
    }
  }
  closedir(dir);
}

std::optional<Failure> lockUntil(int lockFd, std::chrono::steady_clock::time_point deadline) {
  // Polled rather than blocking so the wait ends at the caller's own time
  // limit; the steps stay short next to a request.
  auto step = std::chrono::milliseconds(2);
  for (;;) {
    if (flock(lockFd, LOCK_EX | LOCK_NB) == 0) return std::nullopt;
    // EINTR is treated like a held lock and tried again.
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return Failure{"cannot lock the cache: " + errnoText(errno)};
    }
    auto now = std::chrono::steady_clock::now();
    // This is the failure that claimAlerts does not report.
    if (now >= deadline) return kCacheStayedLocked;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(step, deadline - now));
    step = std::min(step * 2, std::chrono::milliseconds(20));
  }
}
