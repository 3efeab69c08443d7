#ifndef ZENTOR_USAGE_STATUS_OS_STOP_SIGNALS_H_
#define ZENTOR_USAGE_STATUS_OS_STOP_SIGNALS_H_

#include <cstdint>

// SIGINT and SIGTERM for a program that sleeps between short pieces of
// work (-wait): caught and held back while it works, so that a request
// under way ends with the cache stored and no temporary file left, and let
// through during its sleep, which they end at once.
void holdStopSignals();

// The one that arrived; 0 while none did.
int stopSignal();

// Sleeps `ms` milliseconds, counted as a span (a wall clock set either way
// moves nothing), or until a stop signal arrives.
void sleepUnlessStopped(std::int64_t ms);

// Ends the program as the signal that arrived would have, by its default
// action, so that the shell sees the usual status (130, 143).
[[noreturn]] void endByStopSignal();

#endif  // ZENTOR_USAGE_STATUS_OS_STOP_SIGNALS_H_
