#include "status/alerts/notifier.h"

#include <sys/wait.h>

#include <chrono>

#include "core/child_process.h"
#include "core/text.h"
#include "status/os/program_path.h"

namespace {

constexpr const char* kOsascript = "/usr/bin/osascript";

// Of its standard error, the start of the first line is its reason: enough
// for "dbus: no session", short enough for a bar's tooltip.
constexpr std::size_t kReasonBytes = 200;

// ": " and the first line the notifier wrote to standard error, made
// visible; empty when it wrote none.
std::string reasonOf(const ChildOutcome& c) {
  std::string_view first = c.errors;
  first = trimSpace(first.substr(0, first.find('\n')));
  if (first.empty()) return {};
  if (first.size() <= kReasonBytes) return ": " + visibleText(first);
  // Cut at the start of a character, not inside one.
  std::size_t cut = kReasonBytes;
  while (cut > 0 && (static_cast<unsigned char>(first[cut]) & 0xC0) == 0x80) --cut;
  return ": " + visibleText(first.substr(0, cut)) + "...";
}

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
  request.errorOutput = ChildErrorOutput::Keep;
  request.errorCap = kReasonBytes * 4;
  Result<ChildOutcome> ran = runChild(request);
  if (const Failure* f = failureOf(ran)) return wrapFailure("cannot run " + program + ": ", *f);
  const ChildOutcome& c = valueOf(ran);
  if (c.overrun) return Failure{program + " printed more than 64 KiB and was stopped"};
  if (c.timedOut) {
    return Failure{program + " did not finish within " + std::to_string(kNotifierDeadlineSeconds) +
                   " s and was stopped"};
  }
  if (WIFSIGNALED(c.waitStatus)) {
    return Failure{program + " was ended by signal " + std::to_string(WTERMSIG(c.waitStatus)) +
                   reasonOf(c)};
  }
  if (WIFEXITED(c.waitStatus) && WEXITSTATUS(c.waitStatus) != 0) {
    return Failure{program + " exited with status " + std::to_string(WEXITSTATUS(c.waitStatus)) +
                   reasonOf(c)};
  }
  return std::nullopt;
}
