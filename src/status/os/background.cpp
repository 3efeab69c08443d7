/*
 * Runs a callback in a grandchild process. The first child starts a new session, forks again and
 * exits at once, so the caller waits only for that short-lived child. The grandchild closes every
 * descriptor, puts 0 to 2 on /dev/null, resets its signals and mask, and arms an alarm before
 * running the work.
 */
#include "status/os/background.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/text.h"
#include "status/os/platform.h"

namespace {

void becomeDetached(std::int64_t limitMs) {
  closeDescriptorsFrom(0);
  int null = open("/dev/null", O_RDWR);
  // With every descriptor closed, open returns 0 and each dup returns the next lowest number, 1
  // and then 2.
  if (null >= 0) {
    while (null < 2) null = dup(null);  // 0, 1 and 2 all on /dev/null
  }
  if (chdir("/") != 0) {
    // Staying where the caller was only keeps a directory busy.
  }
  signal(SIGHUP, SIG_IGN);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGALRM, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The alarm is in whole seconds with two to spare, capped at 30 days: limitMs 5000 gives 5000 /
  // 1000 + 2 = 7 seconds.
  alarm(static_cast<unsigned>(std::min<std::int64_t>(limitMs / 1000 + 2, 30 * 24 * 3600)));
}

}  // namespace

std::optional<Failure> runDetached(const std::function<void()>& work, std::int64_t limitMs) {
  pid_t first = fork();
  if (first < 0) {
    return Failure{"cannot start the background request: " + lowerFirst(std::strerror(errno))};
  }
  if (first == 0) {
    setsid();
    pid_t second = fork();
    // The intermediate child exits 0 once the second fork worked and 1 when it failed, which the
    // caller reports as a failure.
    if (second != 0) _exit(second < 0 ? 1 : 0);
    becomeDetached(limitMs);
    work();
    _exit(0);
  }
  int status = 0;
  // A wait cut short by a signal is retried, so the exit status is read only from a real result.
  while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Failure{"cannot start the background request"};
  }
  return std::nullopt;
}
