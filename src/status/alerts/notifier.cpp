#include "status/alerts/notifier.h"

#include <sys/wait.h>

#include <chrono>

#include "core/child_process.h"
#include "status/os/program_path.h"

namespace {

constexpr const char* kOsascript = "/usr/bin/osascript";

}  // namespace

Result<std::vector<std::string>> notifierCommand(const std::string& given, const Notice& notice,
                                                 DesktopNotifier desktop, const char* pathVariable,
                                                 const std::string& cwd) {
  if (!given.empty()) {
    return std::vector<std::string>{given[0] == '/' ? given : cwd + "/" + given, notice.title,
                                    notice.body};
  }
  if (desktop == DesktopNotifier::AppleScript) {
    return std::vector<std::string>{kOsascript,
                                    "-e",
                                    "on run argv",
                                    "-e",
                                    "display notification (item 2 of argv) with title (item 1 "
                                    "of argv)",
                                    "-e",
                                    "end run",
                                    notice.title,
                                    notice.body};
  }
  std::string notifySend = findOnPath("notify-send", pathVariable);
  if (notifySend.empty()) {
    return Failure{
        "cannot find notify-send on PATH \u2014 install libnotify-bin or give "
        "-notify-command"};
  }
  // "--" so that a text beginning with a hyphen is not taken for an option.
  return std::vector<std::string>{notifySend, "--app-name=zentor-usage", "--", notice.title,
                                  notice.body};
}

std::optional<Failure> sendNotice(const std::vector<std::string>& command) {
  if (command.empty()) return Failure{"no notifier to run"};
  const std::string& program = command.front();
  ChildRequest request;
  request.program = program;
  request.args.assign(command.begin() + 1, command.end());
  request.outputCap = 64 * 1024;  // what it prints is not ours to read
  request.deadline = std::chrono::seconds(kNotifierDeadlineSeconds);
  Result<ChildOutcome> ran = runChild(request);
  if (const Failure* f = failureOf(ran)) return wrapFailure("cannot run " + program + ": ", *f);
  const ChildOutcome& c = valueOf(ran);
  if (c.overrun) return Failure{program + " printed more than 64 KiB and was stopped"};
  if (c.timedOut) {
    return Failure{program + " did not finish within " + std::to_string(kNotifierDeadlineSeconds) +
                   " s and was stopped"};
  }
  if (WIFSIGNALED(c.waitStatus)) {
    return Failure{program + " was ended by signal " + std::to_string(WTERMSIG(c.waitStatus))};
  }
  if (WIFEXITED(c.waitStatus) && WEXITSTATUS(c.waitStatus) != 0) {
    return Failure{program + " exited with status " + std::to_string(WEXITSTATUS(c.waitStatus))};
  }
  return std::nullopt;
}
