#ifndef ZENTOR_USAGE_CORE_CHILD_PROCESS_H_
#define ZENTOR_USAGE_CORE_CHILD_PROCESS_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"

// Running another program and taking its standard output, the one way both
// programs start a child.

enum class ChildErrorOutput {
  Drain,  // read and dropped, so a talkative child never blocks on it
  Keep,   // read as well; its first errorCap bytes are kept, the rest only counted
};

struct ChildRequest {
  std::string program;                                // an absolute path: no shell, no PATH lookup
  std::vector<std::string> args;                      // after the program's own name
  std::optional<std::size_t> outputCap;               // most bytes of standard output taken
  std::optional<std::chrono::milliseconds> deadline;  // from the start
  ChildErrorOutput errorOutput = ChildErrorOutput::Drain;
  std::size_t errorCap = 4096;  // with Keep
};

struct ChildOutcome {
  std::string output;          // standard output, at most outputCap bytes
  std::string errors;          // with Keep, the start of its standard error
  std::size_t errorBytes = 0;  // all it wrote to standard error, kept or not
  bool overrun = false;        // it printed more than outputCap and was stopped
  bool timedOut = false;       // it was still running at the deadline and was stopped
  int waitStatus = 0;          // as waitpid gives it
};

// Starts the program with standard input on /dev/null, our environment and
// working directory, every signal at its default and none blocked. A child
// that may be stopped (a cap or a deadline) leads a process group of its
// own, and stopping it kills the whole group; one that may not stays in
// ours, so a terminal's interrupt still reaches it. Collecting ends once the
// child has ended and what it left in the pipe is read, even if something it
// started still holds the pipe. The child is always waited for. Fails only
// when it cannot be started; the text is the system's reason, in lower case.
Result<ChildOutcome> runChild(const ChildRequest& request);

#endif  // ZENTOR_USAGE_CORE_CHILD_PROCESS_H_
