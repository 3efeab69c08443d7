/*
 * Finds the query program and runs it as a child whose standard output comes back through a pipe,
 * then turns what it printed into a usage record or an error record. chooseProgram picks the path.
 * requestRecord spawns the child in its own process group, with standard input on /dev/null and
 * default signal handling. collect gathers the output until end of file, the child's exit, overrun
 * or the deadline. childFailure decides whether that outcome is an error, and parseUsage reads a
 * clean one. stopAndReap kills the whole group, so a child that is stopped early leaves nothing of
 * its own running.
 */
#include "status/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "core/text.h"
#include "record/failures.h"
#include "record/usage_json.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// At most 1 MiB of output is kept; more than that is an overrun.
constexpr std::size_t kMaxOutput = 1 << 20;

// S_ISREG is needed as well as access(X_OK), because a searchable directory also passes X_OK.
bool isExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Clamps to 0..1,000,000 ms so the value fits poll's int timeout. For example, a deadline 2.5 s
// away gives 2500, and one already passed gives 0.
int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 1'000'000 ? 1'000'000 : static_cast<int>(left.count());
}

struct Exit {
  bool ended = false;
  int status = 0;
};

// Never blocks. It reports an exit only when waitpid returns this pid, so a child that is still
// running (0) or a wait error gives the default Exit.
Exit reapNow(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  return r == pid ? Exit{true, status} : Exit{};
}

Exit stopAndReap(pid_t pid) {
  // The child leads its own process group, so whatever it started goes too.
  kill(-pid, SIGKILL);
  // Also signals the child by its own pid. The blocking wait below then reaps it, so no zombie is
  // left, and the status it records shows SIGKILL.
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return Exit{true, status};
}

struct Collected {
  std::string output;
  bool overrun = false;
  bool timedOut = false;
  Exit exit;
};

// Reads until end of file, the child's exit (a grandchild may keep the pipe
// open), too much output or the deadline, whichever comes first.
Collected collect(pid_t pid, int fd, Clock::time_point deadline) {
  Collected c;
  char buffer[16384];
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    // Polls in slices of at most 20 ms, so the child's exit is noticed even when no end of file
    // ever comes. Taking the minimum with the time left means the wait never runs past the
    // deadline.
    int ready = poll(&p, 1, std::min(millisecondsUntil(deadline), 20));
    // A poll error other than an interrupt leaves the loop, and the child is then waited for as at
    // end of file.
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      // EAGAIN comes from the read end being non-blocking.
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      c.output.append(buffer, static_cast<std::size_t>(n));
      // The check comes after the append, so the text may pass the limit by up to one buffer
      // before the child is killed.
      if (c.output.size() > kMaxOutput) {
        c.overrun = true;
        c.exit = stopAndReap(pid);
        return c;
      }
      continue;
    }
    // Reached only when poll timed out or was interrupted, so no data was waiting.
    if (!c.exit.ended) c.exit = reapNow(pid);
    if (c.exit.ended) {
      // Whatever is already in the pipe still counts; then stop listening.
      for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0 || c.output.size() > kMaxOutput) break;
        c.output.append(buffer, static_cast<std::size_t>(n));
      }
      c.overrun = c.output.size() > kMaxOutput;
      return c;
    }
    if (Clock::now() >= deadline) {
      c.timedOut = true;
      c.exit = stopAndReap(pid);
      return c;
    }
  }
  // End of file: the child is ending; give it until the deadline.
  while (!c.exit.ended) {
    c.exit = reapNow(pid);
    if (c.exit.ended) break;
    if (Clock::now() >= deadline) {
      c.timedOut = true;
      c.exit = stopAndReap(pid);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return c;
}

// The order matters. overrun and timedOut come first, because stopAndReap's SIGKILL would
// otherwise be reported as a signal. A zero exit with empty output still counts as a failure.
std::optional<Failure> childFailure(const std::string& program, std::int64_t timeoutMs,
                                    const Collected& c) {
  if (c.overrun) return childPrintedTooMuch(program);
  if (c.timedOut) return childTimedOut(program, timeoutMs);
  if (WIFSIGNALED(c.exit.status)) {
    return childSignalled(program, WTERMSIG(c.exit.status),
                          lowerFirst(strsignal(WTERMSIG(c.exit.status))));
  }
  if (WIFEXITED(c.exit.status) && WEXITSTATUS(c.exit.status) != 0) {
    return childExited(program, WEXITSTATUS(c.exit.status));
  }
  if (c.output.empty()) return childPrintedNothing(program);
  return std::nullopt;
}

}  // namespace

// Tries three places in turn. First, a given path, with a relative one joined to cwd and not
// checked. Next, kQueryProgramName in self's directory: for self "/opt/z/bin/x" that is
// "/opt/z/bin/" plus the name. Last, each absolute PATH entry.
Result<std::string> chooseProgram(const std::string& given, const std::string& self,
                                  const char* pathVariable, const std::string& cwd) {
  if (!given.empty()) {
    if (given[0] == '/') return given;
    return cwd + "/" + given;
  }
  if (std::size_t slash = self.rfind('/'); slash != std::string::npos) {
    std::string beside = self.substr(0, slash + 1) + kQueryProgramName;
    if (isExecutableFile(beside)) return beside;
  }
  // Relative entries (an empty one means the working directory) would run
  // whatever lies where the caller happens to be; only absolute ones count.
  std::string_view path = pathVariable != nullptr ? pathVariable : "";
  // An unset PATH searches nothing. For PATH "/usr/bin::bin", only /usr/bin is tried, since the
  // empty and relative entries are skipped.
  for (bool more = pathVariable != nullptr; more;) {
    std::size_t colon = path.find(':');
    std::string_view entry = path.substr(0, colon);
    if (!entry.empty() && entry[0] == '/') {
      std::string candidate = std::string(entry) + "/" + kQueryProgramName;
      if (isExecutableFile(candidate)) return candidate;
    }
    // The last entry has no colon after it, so the loop ends there; a trailing colon yields one
    // more, empty, entry, which is skipped.
    more = colon != std::string_view::npos;
    if (more) path.remove_prefix(colon + 1);
  }
  return programNotFound(kQueryProgramName);
}

// The local deadline adds kChildGraceMs to the bounded timeout, while the child is given timeoutMs
// itself, so the child has time to give up on its own first. Every failure becomes an error record
// stamped with start.
Usage requestRecord(const std::string& program, std::int64_t timeoutMs) {
  const Instant start = currentInstant();
  const Clock::time_point deadline = Clock::now() +
                                     std::chrono::milliseconds(boundedMs(timeoutMs)) +
                                     std::chrono::milliseconds(kChildGraceMs);

  int fds[2];
  if (pipe(fds) != 0) {
    return errorUsage(cannotRun(program, lowerFirst(std::strerror(errno))), 0, start);
  }
  // Both ends are close-on-exec. The child still gets the write end as its standard output,
  // because dup2's copy on descriptor 1 does not keep that flag. The read end is non-blocking so
  // that collect's draining reads return.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so the child can never wait on the caller's input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // An empty mask and default handlers for all signals, so signals the caller blocks or ignores
  // are not passed on to the child.
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Process group 0 makes the child lead a group of its own, which is what kill(-pid) in
  // stopAndReap relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::string timeoutText = std::to_string(timeoutMs);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-timeout"),
                  timeoutText.data(), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent's copy of the write end must be closed, or the pipe would never reach end of file
  // while the parent holds it.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return errorUsage(cannotRun(program, lowerFirst(std::strerror(spawned))), 0, start);
  }

  Collected c = collect(pid, fds[0], deadline);
  close(fds[0]);
  if (std::optional<Failure> failure = childFailure(program, timeoutMs, c)) {
    return errorUsage(*failure, 0, start);
  }
  // Output that is not a record is reported as such, with the parse failure kept inside.
  Result<Usage> record = parseUsage(c.output);
  if (const Failure* f = failureOf(record)) {
    return errorUsage(childPrintedNoRecord(program, *f), 0, start);
  }
  return valueOf(record);
}
