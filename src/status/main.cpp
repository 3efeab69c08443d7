#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/output.h"
#include "core/text.h"
#include "status/config_file.h"
#include "status/forms/form_table.h"
#include "status/options.h"
#include "status/os/errno_text.h"
#include "status/os/platform.h"
#include "status/turn.h"
#include "status/wait_line.h"
#include "status/wait_loop.h"

namespace {

struct Printed {
  std::string output;
  int exitStatus = 0;
  std::string said;  // for standard error, after the output
};

// What the turn says beside its output goes to standard error, written
// before the output, as a problem arises before the figures are printed.
void say(const std::vector<Failure>& said) {
  for (const Failure& f : said) writeAll(STDERR_FILENO, f.text + "\n");
}

std::string selfPath() {
  Result<std::string> path = runningExecutablePath();
  return failureOf(path) == nullptr ? valueOf(path) : std::string();
}

// The view in the form asked for.
Printed viewPrinted(const StatusView& view, const StatusOptions& o, RenderOptions render,
                    const std::string& self) {
  say(view.Said);
  // The menu bar runs the Refresh item from a directory of its own.
  render.refresh = RefreshCommand{self, absolutePath(o.cacheDir), absolutePath(o.program)};
  const Instant now = currentInstant();
  // A timer with -format none has no other output to say it in.
  std::string said = view.HistoryUnwritten ? view.HistoryUnwritten->text + "\n" : std::string();
  return Printed{renderStatus(view, o.form, render, now),
                 renderedExitStatus(view, o.form, render, now), std::move(said)};
}

// The status of this call's turn, in the form asked for.
Printed statusOutput(const StatusOptions& o, const RenderOptions& render) {
  const std::string self = selfPath();
  return viewPrinted(takeTurn(o, self), o, render, self);
}

// The terminal's width, 0 when it cannot be told.
std::size_t columnsOf(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// -wait: the status once the figures allow, with 0; with -wait-max passed
// first, the status as it stands, its own exit status and why on standard
// error. A terminal sees what it waits for meanwhile.
Printed waitedOutput(const StatusOptions& o, const RenderOptions& render) {
  const std::string self = selfPath();
  WaitShow show;
  if (isatty(STDERR_FILENO) != 0) {
    show = [](const std::string& line) {
      writeAll(STDERR_FILENO,
               line.empty() ? erasedLine() : redrawnLine(line, columnsOf(STDERR_FILENO)));
    };
  }
  WaitEnd end = waitForLimits(o, self, show);
  Printed printed = viewPrinted(end.view, o, render, self);
  printed.exitStatus = end.gaveUp ? kWaitGaveUpStatus : 0;
  if (end.gaveUp) {
    printed.said += "gave up after -wait-max " + std::to_string(o.waitMaxSeconds) +
                    " seconds: " + end.holding + "\n";
  }
  return printed;
}

// -history; why it could not all be read goes to standard error, and the
// history is printed as far as it could be read.
Printed historyPrinted(const StatusOptions& o) {
  HistoryOutput history = historyOutput(o, renderOptionsOf(o));
  if (history.problem) say({*history.problem});
  return Printed{std::move(history.text), 0, {}};
}

// The whole process: options, output, write. Gives the exit status.
int statusMain(int argc, char** argv) {
  guardStandardDescriptors();
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string configWarning;
  CommandLine command = userCommandLine(readCommandLine, args, homeDirectory(), &configWarning);
  // Written after the output: polybar takes standard error with standard
  // output and shows the first line.
  const std::string said = (configWarning.empty() ? "" : configWarning + "\n") + command.err;
  // The bars drop standard error: a bar form shows a marker as well.
  if (!command.configFault.empty()) {
    if (std::optional<ConfigMarker> marker = renderConfigMarker(
            command.options.form, command.configFault, renderOptionsOf(command.options))) {
      command.out = marker->output;
      command.exitStatus = marker->exitStatus;
    }
  }
  if (command.finished && command.out.empty()) {
    writeAll(STDERR_FILENO, said);
    return command.exitStatus;
  }
  const StatusOptions& o = command.options;
  // -h and -version are written like any output.
  Printed printed = command.finished ? Printed{command.out, command.exitStatus, {}}
                    : o.history      ? historyPrinted(o)
                    : o.wait         ? waitedOutput(o, renderOptionsOf(o))
                                     : statusOutput(o, renderOptionsOf(o));
  const int err = writeResult(printed.output);
  writeAll(STDERR_FILENO, said + printed.said);
  if (err != 0) {
    writeAll(STDERR_FILENO, "cannot write the status: write /dev/stdout: " + errnoText(err) + "\n");
    return 1;
  }
  return printed.exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit a write fails (EFBIG), which is reported like any
  // other; by default the signal would end the program with nothing printed
  // and a temporary file left.
  signal(SIGXFSZ, SIG_IGN);
  return statusMain(argc, argv);
}
