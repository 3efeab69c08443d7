#include "top/request_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/output.h"
#include "core/text.h"
#include "status/cache/query_child.h"
#include "status/cache/shared_request.h"
#include "status/turn.h"

namespace {

// The worker's turn is bounded as the companion's is: the wait for the
// lock, the request, then a notice; the alarm only ends one that hangs.
unsigned limitSeconds(std::int64_t timeoutMs) {
  const std::int64_t ms = lockWaitMs(timeoutMs) + boundedMs(timeoutMs) + kChildGraceMs;
  return static_cast<unsigned>(ms / 1000 + 30);
}

// In the worker: away from the terminal, with signals as a new program has
// them, except that a reader gone (the view quit) is no reason to stop.
void leaveTheTerminal(std::int64_t timeoutMs) {
  setsid();
  if (const int null = open("/dev/null", O_RDWR); null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    if (null > STDERR_FILENO) close(null);
  }
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGALRM}) signal(s, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  alarm(limitSeconds(timeoutMs));
}

[[noreturn]] void work(int fd, StatusOptions o, const std::string& self, bool refresh) {
  leaveTheTerminal(o.timeoutMs);
  o.refresh = refresh;
  const StatusView view = takeTurn(o, self);
  std::string out;
  for (const std::vector<Failure>* list : {&view.Problems, &view.Said}) {
    for (const Failure& f : *list) out += f.text + '\0';
  }
  writeAll(fd, out);
  _exit(0);
}

std::vector<Failure> problemsIn(const std::string& output) {
  std::vector<Failure> problems;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\0', start)) != std::string::npos; start = end + 1) {
    Failure f{output.substr(start, end - start)};
    if (std::find(problems.begin(), problems.end(), f) == problems.end()) problems.push_back(f);
  }
  return problems;
}

}  // namespace

std::optional<Failure> startRequest(RequestWorker& w, const StatusOptions& options,
                                    const std::string& self, bool refresh) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return Failure{"cannot start the request: " + lowerFirst(std::strerror(errno))};
  }
  const pid_t pid = fork();
  if (pid < 0) {
    const int err = errno;
    close(ends[0]);
    close(ends[1]);
    return Failure{"cannot start the request: " + lowerFirst(std::strerror(err))};
  }
  if (pid == 0) {
    close(ends[0]);
    work(ends[1], options, self, refresh);
  }
  close(ends[1]);
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  w = RequestWorker{pid, ends[0], {}};
  return std::nullopt;
}

std::optional<std::vector<Failure>> collectRequest(RequestWorker& w) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(w.fd, buffer, sizeof buffer);
    if (n > 0) {
      w.output.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return std::nullopt;
    break;  // its end, or a pipe that cannot be read: the worker is done with it
  }
  close(w.fd);
  int status = 0;
  while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::vector<Failure> problems = problemsIn(w.output);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    problems.push_back(Failure{"the request's worker ended before it was done"});
  }
  w = RequestWorker{};
  return problems;
}

std::vector<Failure> awaitRequest(RequestWorker& w) {
  for (;;) {
    pollfd ready{w.fd, POLLIN, 0};
    poll(&ready, 1, -1);
    if (std::optional<std::vector<Failure>> problems = collectRequest(w)) return *problems;
  }
}
