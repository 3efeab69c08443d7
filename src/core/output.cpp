/*
 * Makes sure standard descriptors 0 to 2 are open, writes text out in full, and turns a flag-parse
 * outcome into an exit status. guardStandardDescriptors has to run before anything else opens a
 * descriptor, because open hands out the lowest free number.
 */
#include "core/output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

void guardStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // fcntl failing with EBADF means this number is closed. Going in order 0, 1, 2 lets open fill
    // the lowest gap, which is normally fd itself, so the dup2 branch rarely runs.
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int parked = open("/dev/null", O_RDONLY);
    if (parked >= 0 && parked != fd) {
      dup2(parked, fd);
      close(parked);
    }
  }
}

int writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that reports zero bytes would repeat forever, so it ends the loop with EIO.
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int writeResult(const std::string& text) {
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr);
  return writeAll(STDOUT_FILENO, text);
}

std::optional<int> parseCommandLine(FlagSet& set, int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  ParseOutcome parsed = parseFlags(set, args);
  if (parsed.status == ParseStatus::Ok) return std::nullopt;
  writeAll(STDERR_FILENO, parsed.message);
  return parsed.status == ParseStatus::Help ? 0 : 2;
}
