#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/output.h"
#include "status/os/platform.h"
#include "top/command_line.h"
#include "top/data.h"
#include "top/frame_input.h"
#include "top/keys.h"
#include "top/layout.h"
#include "top/quit_signals.h"
#include "top/request_worker.h"
#include "top/screen.h"
#include "top/terminal.h"

namespace {

struct Size {
  int columns = 80;
  int rows = 24;
};

// The terminal's size for -once: standard output's, else COLUMNS and LINES,
// else 80×24.
Size onceSize() {
  Size size;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    return Size{ws.ws_col, ws.ws_row};
  }
  for (auto [name, target] : {std::pair{"COLUMNS", &size.columns}, {"LINES", &size.rows}}) {
    if (const char* v = std::getenv(name)) {
      const int n = std::atoi(v);
      if (n > 0 && n < 10000) *target = n;
    }
  }
  return size;
}

// -once: the frame after the request that is due, made as the screen makes
// it, and waited for.
int printOnce(const StatusOptions& o, const std::string& self) {
  TopData data;
  ViewState state;
  state.render = renderOptionsOf(o);
  lookAtTopData(data, o, state.rangeDays);
  if (requestDueNow(data, o, false, currentInstant())) {
    RequestWorker worker;
    if (std::optional<Failure> failed = startRequest(worker, o, self, false)) {
      data.lastRequest = {*failed};
    } else {
      data.lastRequest = awaitRequest(worker);
      lookAtTopData(data, o, state.rangeDays);
    }
  }
  const Size size = onceSize();
  const Instant now = currentInstant();
  if (writeResult(frameText(renderFrame(frameInput(state, data, now), size.columns, size.rows))) !=
      0) {
    writeAll(STDERR_FILENO, "zentor-usage-top: cannot write the frame\n");
    return 1;
  }
  return 0;
}

// What the engine has to say is shown on the screen; a program it runs
// that writes to standard error anyway would write over the screen. Gives
// the standard error to write to.
int quietStandardError() {
  // Kept from the children: they get standard error as it is now.
  const int savedErr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (const int null = open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
  return savedErr;
}

int live(const StatusOptions& o, const std::string& self) {
  const RenderOptions render = renderOptionsOf(o);
  // ncursesw writes the locale's characters; only the character type is
  // taken, so times and numbers stay as the engine writes them.
  std::setlocale(LC_CTYPE, "");
  const int savedErr = quietStandardError();
  catchQuitSignals();
  const int status =
      canPlaceCursor() ? liveScreen(o, render, self, savedErr) : liveLines(o, render, self);
  dup2(savedErr, STDERR_FILENO);
  close(savedErr);
  endAsSignalled();
  return status;
}

// The whole process: options, then one frame as text (-once) or the live
// view. Gives the exit status.
int topMain(int argc, char** argv) {
  guardStandardDescriptors();
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string configWarning;
  CommandLine command = userCommandLine(readTopCommandLine, args, homeDirectory(), &configWarning);
  // The warning stays on the terminal under the live view's screen.
  if (!configWarning.empty()) writeAll(STDERR_FILENO, configWarning + "\n");
  writeAll(STDERR_FILENO, command.err);
  if (command.finished) {
    if (!command.out.empty() && writeResult(command.out) != 0) return 1;
    return command.exitStatus;
  }
  const StatusOptions& o = command.options;
  Result<std::string> selfPath = runningExecutablePath();
  const std::string self = failureOf(selfPath) == nullptr ? valueOf(selfPath) : std::string();
  if (o.once) return printOnce(o, self);
  if (isatty(STDOUT_FILENO) == 0) {
    writeAll(STDERR_FILENO,
             "zentor-usage-top: standard output is not a terminal; -once prints one frame as "
             "text\n");
    return 2;
  }
  return live(o, self);
}

}  // namespace

int main(int argc, char** argv) {
  // As in zentor-usage-status: past a file-size limit a write fails instead.
  signal(SIGXFSZ, SIG_IGN);
  return topMain(argc, argv);
}
