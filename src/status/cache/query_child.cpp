#include "status/cache/query_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string_view>

#include "core/child_process.h"
#include "core/text.h"
#include "record/failures.h"
#include "record/usage_json.h"
#include "status/os/program_path.h"

namespace {

constexpr std::size_t kMaxOutput = 1 << 20;
// Of the child's standard error, what a terminal can show at a glance.
constexpr std::size_t kErrorBytesShown = 4096;
constexpr std::size_t kErrorLinesShown = 10;

std::optional<Failure> childFailure(const std::string& program, std::int64_t timeoutMs,
                                    const ChildOutcome& c) {
  if (c.overrun) return childPrintedTooMuch(program);
  if (c.timedOut) return childTimedOut(program, timeoutMs);
  if (WIFSIGNALED(c.waitStatus)) {
    return childSignalled(program, WTERMSIG(c.waitStatus),
                          lowerFirst(strsignal(WTERMSIG(c.waitStatus))));
  }
  if (WIFEXITED(c.waitStatus) && WEXITSTATUS(c.waitStatus) != 0) {
    return childExited(program, WEXITSTATUS(c.waitStatus));
  }
  if (c.output.empty()) return childPrintedNothing(program);
  return std::nullopt;
}

// The start of what a child wrote to its standard error (`total` bytes in
// all) as its first lines, each ending in a line break and with its control
// characters made visible (the caller's terminal takes no orders from it),
// and how much more there was.
std::string errorExcerpt(std::string_view kept, std::size_t total) {
  std::string excerpt;
  std::size_t end = 0;
  for (std::size_t lines = 0; end < kept.size() && lines < kErrorLinesShown; ++lines) {
    const std::size_t newline = kept.find('\n', end);
    const std::size_t stop = newline == std::string_view::npos ? kept.size() : newline;
    excerpt += visibleText(kept.substr(end, stop - end));
    excerpt += '\n';
    end = newline == std::string_view::npos ? kept.size() : newline + 1;
  }
  if (total > end) excerpt += "... (" + std::to_string(total - end) + " bytes more cut)\n";
  return excerpt;
}

}  // namespace

Result<std::string> chooseProgram(const std::string& given, const std::string& self,
                                  const char* pathVariable, const std::string& cwd) {
  if (!given.empty()) {
    if (given[0] == '/') return given;
    return cwd + "/" + given;
  }
  if (std::size_t slash = self.rfind('/'); slash != std::string::npos) {
    std::string beside = self.substr(0, slash + 1) + kQueryProgramName;
    if (isExecutableFile(beside)) return beside;
  }
  if (std::string found = findOnPath(kQueryProgramName, pathVariable); !found.empty()) {
    return found;
  }
  return programNotFound(kQueryProgramName);
}

ChildRecord requestRecord(const std::string& program, std::int64_t timeoutMs) {
  const Instant start = currentInstant();
  ChildRequest request;
  request.program = program;
  request.args = {"-timeout", std::to_string(timeoutMs)};
  request.outputCap = kMaxOutput;
  request.deadline = std::chrono::milliseconds(boundedMs(timeoutMs) + kChildGraceMs);
  request.errorOutput = ChildErrorOutput::Keep;
  request.errorCap = kErrorBytesShown;
  Result<ChildOutcome> run = runChild(request);
  if (const Failure* f = failureOf(run)) {
    return {errorUsage(cannotRun(program, f->text), 0, start), std::nullopt};
  }
  const ChildOutcome& c = valueOf(run);
  // Its own words on what went wrong are the user's, but not without end.
  std::optional<Failure> said;
  if (c.errorBytes > 0) {
    std::string excerpt = errorExcerpt(c.errors, c.errorBytes);
    excerpt.pop_back();  // each program's main ends the lines it writes
    said = Failure{std::move(excerpt)};
  }
  if (std::optional<Failure> failure = childFailure(program, timeoutMs, c)) {
    return {errorUsage(*failure, 0, start), said};
  }
  Result<Usage> record = parseUsage(c.output);
  if (const Failure* f = failureOf(record)) {
    return {errorUsage(childPrintedNoRecord(program, *f), 0, start), said};
  }
  return {valueOf(record), said};
}
