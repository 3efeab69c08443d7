/*
 * Builds the argument vector for a desktop notice and runs it as a child process. notifierCommand
 * prefers a given program, then osascript where the desktop is AppleScript, then notify-send found
 * on PATH; sendNotice runs the resulting vector under an output cap and a deadline and turns each
 * way the child can fail into a Failure.
 */
#include "status/notifier.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

#include "core/child_process.h"

namespace {

constexpr const char* kOsascript = "/usr/bin/osascript";

// stat follows symlinks; S_ISREG rules out directories, which an X_OK check alone would accept.
bool isExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Only absolute entries count: a relative one would run whatever lies in
// the directory the caller happens to be in.
std::string findOnPath(std::string_view name, const char* pathVariable) {
  // A null PATH searches nothing: the loop never runs and the result is empty.
  std::string_view path = pathVariable != nullptr ? pathVariable : "";
  for (bool more = pathVariable != nullptr; more;) {
    std::size_t colon = path.find(':');
    std::string_view entry = path.substr(0, colon);
    // For PATH "/usr/bin::bin", only /usr/bin is tried: the empty entry and bin are skipped.
    if (!entry.empty() && entry[0] == '/') {
      std::string candidate = std::string(entry) + "/" + std::string(name);
      if (isExecutableFile(candidate)) return candidate;
    }
    // Ends after the last entry; a trailing colon gives one more, empty, entry.
    more = colon != std::string_view::npos;
    if (more) path.remove_prefix(colon + 1);
  }
  return {};
}

}  // namespace

Result<std::vector<std::string>> notifierCommand(const std::string& given, const Notice& notice,
                                                 DesktopNotifier desktop, const char* pathVariable,
                                                 const std::string& cwd) {
  if (!given.empty()) {
    // A relative path is made absolute against cwd; title and body follow as the program's two
    // arguments.
    return std::vector<std::string>{given[0] == '/' ? given : cwd + "/" + given, notice.title,
                                    notice.body};
  }
  if (desktop == DesktopNotifier::AppleScript) {
    // Title and body reach the script as argv items 1 and 2, so their text is never part of the
    // script source.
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
  // Overrun and timeout are checked before the wait status, so a stopped child is reported for why
  // it was stopped.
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
