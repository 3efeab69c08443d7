#ifndef ZENTOR_USAGE_TOP_REQUEST_WORKER_H_
#define ZENTOR_USAGE_TOP_REQUEST_WORKER_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "status/options.h"

// A request made beside the screen, so the screen never waits for one: a
// child process takes the engine's turn (the lock, one request for every
// caller, the retry delays) and hands back what it has to say, while the
// screen reads what it stores from the cache. In a session of its own, the
// terminal's Ctrl-C and hang-up do not cut its request short, and it
// outlives a quit: it ends within the engine's bounds, with the answer
// stored and the lock given back.
struct RequestWorker {
  pid_t pid = -1;
  int fd = -1;         // what it writes, until it ends; -1 when none runs
  std::string output;  // read so far
};

inline bool running(const RequestWorker& w) { return w.fd >= 0; }

// Starts a turn that asks if a request is due (`refresh`: as -refresh
// asks). Fails when no process can be started.
std::optional<Failure> startRequest(RequestWorker& w, const StatusOptions& options,
                                    const std::string& self, bool refresh);

// Takes what the worker wrote, when its descriptor is ready. Once it has
// ended (and is waited for), gives every problem its turn had, each once.
std::optional<std::vector<Failure>> collectRequest(RequestWorker& w);

// Waits for the worker to end: its problems.
std::vector<Failure> awaitRequest(RequestWorker& w);

#endif  // ZENTOR_USAGE_TOP_REQUEST_WORKER_H_
