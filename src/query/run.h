#ifndef ZENTOR_USAGE_QUERY_RUN_H_
#define ZENTOR_USAGE_QUERY_RUN_H_

#include <chrono>
#include <string>
#include <vector>

#include "record/usage.h"

// One usage query: the token, the request, the record. Never fails; every
// failure on the way becomes a stale record.
Usage run(std::chrono::nanoseconds timeout);

// The whole process: options, run, write. Gives the exit status.
int entry(int argc, char** argv);

// Milliseconds from the command line as a duration, saturating at the ends.
std::chrono::nanoseconds timeoutFromMilliseconds(std::int64_t ms);

#endif  // ZENTOR_USAGE_QUERY_RUN_H_
