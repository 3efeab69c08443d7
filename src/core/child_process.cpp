/*
 * Runs a program by absolute path with posix_spawn and collects its standard output and error
 * through two pipes, stopping it when output passes a cap or a deadline passes. runChild fills one
 * Running record, opens the pipes and spawns the child. It then hands the record to collect, which
 * loops over poll, readReady and reapIfEnded; all of them read and update that record, and
 * runChild returns its outcome. The pipes must exist before the spawn and their write ends be
 * closed here right after it, since end of file comes only when no writer is left.
 */
#include "core/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "core/text.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How often a child whose pipe stays open is checked for having ended: the
// pipe may be held by something it started, and only its own end counts.
constexpr int kExitCheckMs = 20;

Failure systemFailure(int error) { return Failure{lowerFirst(std::strerror(error))}; }

struct Pipe {
  int readEnd = -1;
  int writeEnd = -1;
};

// Both ends are close-on-exec, so the child keeps only the copies dup2 puts at 1 and 2. Only the
// read end is non-blocking, so our reads never wait while the child's writes still block on a full
// pipe.
std::optional<Failure> openPipe(Pipe& p) {
  int fds[2];
  if (pipe(fds) != 0) return systemFailure(errno);
  p = Pipe{fds[0], fds[1]};
  fcntl(p.readEnd, F_SETFD, FD_CLOEXEC);
  fcntl(p.writeEnd, F_SETFD, FD_CLOEXEC);
  fcntl(p.readEnd, F_SETFL, O_NONBLOCK);
  return std::nullopt;
}

// Leaves fd at -1, so a second call does nothing and the loops see the pipe as closed.
void closeIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Clamped to 0..kExitCheckMs so that a far deadline still wakes poll to check for the child's end:
// with 150 ms left it gives 20, and past the deadline it gives 0.
int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, kExitCheckMs));
}

// One child's state, shared by every helper below; ended means pid was reaped and waitStatus is
// final, so it is never waited for again.
struct Running {
  pid_t pid = -1;
  bool ownGroup = false;
  std::optional<std::size_t> cap;
  std::size_t errorCap = 0;  // bytes of standard error kept
  std::optional<Clock::time_point> deadline;
  int outFd = -1;
  int errFd = -1;
  bool ended = false;
  ChildOutcome outcome;
};

// waitpid with WNOHANG gives 0 while the child runs, so only a return equal to pid marks it ended.
void reapIfEnded(Running& r) {
  if (r.ended) return;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(r.pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == r.pid) {
    r.ended = true;
    r.outcome.waitStatus = status;
  }
}

void waitForEnd(Running& r) {
  int status = 0;
  while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.ended = true;
  r.outcome.waitStatus = status;
}

void stop(Running& r) {
  // The child leads its own group, so whatever it started goes with it.
  if (r.ownGroup) kill(-r.pid, SIGKILL);
  // Also sent to the pid alone, which is the only kill when it shares our group; the wait then
  // records the SIGKILL status.
  kill(r.pid, SIGKILL);
  waitForEnd(r);
}

bool pastDeadline(const Running& r) { return r.deadline && Clock::now() >= *r.deadline; }

// One read from each ready pipe; a pipe that reaches end of file or fails
// is closed. Gives false once the output went past its cap.
bool readReady(Running& r, const pollfd* ready) {
  char buffer[16384];
  for (int i = 0; i < 2; ++i) {
    int& fd = i == 0 ? r.outFd : r.errFd;
    if (fd < 0 || ready[i].fd != fd || ready[i].revents == 0) continue;
    std::size_t room = sizeof buffer;
    // At most one byte past the cap is read, which is enough to show the overrun. With a cap of
    // 100000 and 99990 bytes held, room is 11, and 11 bytes make 100001, cut back to 100000 with
    // overrun set.
    if (i == 0 && r.cap) room = std::min(room, *r.cap + 1 - r.outcome.output.size());
    ssize_t n = read(fd, buffer, room);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of file, or an error other than EINTR and EAGAIN, closes only this pipe.
    if (n <= 0) {
      closeIfOpen(fd);
      continue;
    }
    if (i == 1) {
      // Taken at whatever length, so that the child never blocks on it.
      const std::size_t kept = std::min(static_cast<std::size_t>(n),
                                        r.errorCap - std::min(r.errorCap, r.outcome.errors.size()));
      // With errorCap 4096 and 4000 bytes kept, a read of 500 keeps 96 and adds 500 to errorBytes.
      r.outcome.errors.append(buffer, kept);
      r.outcome.errorBytes += static_cast<std::size_t>(n);
      continue;
    }
    r.outcome.output.append(buffer, static_cast<std::size_t>(n));
    if (r.cap && r.outcome.output.size() > *r.cap) {
      r.outcome.output.resize(*r.cap);
      r.outcome.overrun = true;
      return false;
    }
  }
  return true;
}

// Whatever the ended child left in the pipes still counts; what is written
// after that belongs to someone else.
void readLeftovers(Running& r) {
  for (;;) {
    pollfd ready[2] = {{r.outFd, POLLIN, 0}, {r.errFd, POLLIN, 0}};
    // A zero timeout ends this at the first moment nothing is ready, including once both pipes are
    // closed.
    if (poll(ready, 2, 0) <= 0) return;
    if (!readReady(r, ready)) return;
  }
}

void collect(Running& r) {
  while (r.outFd >= 0 || r.errFd >= 0) {
    pollfd ready[2] = {{r.outFd, POLLIN, 0}, {r.errFd, POLLIN, 0}};
    int timeout = r.deadline ? millisecondsUntil(*r.deadline) : kExitCheckMs;
    int count = poll(ready, 2, timeout);
    if (count < 0 && errno != EINTR) break;
    if (count > 0 && !readReady(r, ready)) {
      stop(r);
      return;
    }
    reapIfEnded(r);
    if (r.ended) {
      readLeftovers(r);
      return;
    }
    if (pastDeadline(r)) {
      r.outcome.timedOut = true;
      stop(r);
      return;
    }
  }
  // Both pipes closed: the child is ending, but may still take its time.
  if (!r.deadline) {
    waitForEnd(r);
    return;
  }
  // With a deadline the end is checked every 2 ms instead of waited for, so a child that closed
  // both pipes but keeps running can still be stopped.
  for (reapIfEnded(r); !r.ended; reapIfEnded(r)) {
    if (pastDeadline(r)) {
      r.outcome.timedOut = true;
      stop(r);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

Result<ChildOutcome> runChild(const ChildRequest& request) {
  if (request.program.empty() || request.program[0] != '/') {
    return Failure{"not an absolute path"};
  }
  Running r;
  r.cap = request.outputCap;
  if (request.errorOutput == ChildErrorOutput::Keep) r.errorCap = request.errorCap;
  r.ownGroup = request.outputCap.has_value() || request.deadline.has_value();
  if (request.deadline) r.deadline = Clock::now() + *request.deadline;

  Pipe out, err;
  if (std::optional<Failure> f = openPipe(out)) return *f;
  if (std::optional<Failure> f = openPipe(err)) {
    close(out.readEnd);
    close(out.writeEnd);
    return *f;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.writeEnd, 1);
  posix_spawn_file_actions_adddup2(&actions, err.writeEnd, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Dispositions ignored and signals blocked here would otherwise carry over exec into the child.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (r.ownGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const std::string& a : request.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int spawned = posix_spawn(&r.pid, request.program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // Closed whether or not the spawn worked: while this process holds a write end, the read ends
  // never see end of file.
  close(out.writeEnd);
  close(err.writeEnd);
  r.outFd = out.readEnd;
  r.errFd = err.readEnd;
  if (spawned != 0) {
    closeIfOpen(r.outFd);
    closeIfOpen(r.errFd);
    return systemFailure(spawned);
  }

  collect(r);
  closeIfOpen(r.outFd);
  closeIfOpen(r.errFd);
  return std::move(r.outcome);
}
