#include <signal.h>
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

namespace {

struct Printed {
  std::string output;
  int exitStatus = 0;
  std::string said;  // for standard error, after the output
};

// The status of this call's turn, in the form asked for.
Printed statusOutput(const StatusOptions& o, RenderOptions render) {
  Result<std::string> selfPath = runningExecutablePath();
  const std::string self = failureOf(selfPath) == nullptr ? valueOf(selfPath) : std::string();
  StatusView view = takeTurn(o, self);
  // The menu bar runs the Refresh item from a directory of its own.
  render.refresh = RefreshCommand{self, absolutePath(o.cacheDir), absolutePath(o.program)};
  const Instant now = currentInstant();
  // A timer with -format none has no other output to say it in.
  std::string said = view.HistoryUnwritten ? view.HistoryUnwritten->text + "\n" : std::string();
  return Printed{renderStatus(view, o.form, render, now),
                 renderedExitStatus(view, o.form, render, now), std::move(said)};
}

// The whole process: options, output, write. Gives the exit status.
int statusMain(int argc, char** argv) {
  guardStandardDescriptors();
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string configWarning;
  Result<ConfigFile> config = loadUserConfigFile(homeDirectory(), &configWarning);
  CommandLine command = failureOf(config) != nullptr
                            ? refusedForConfigFile(args, failureOf(config)->text)
                            : readCommandLine(args, valueOf(config));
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
                    : o.history      ? Printed{historyOutput(o, renderOptionsOf(o)), 0, {}}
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
