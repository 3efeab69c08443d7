#ifndef ZENTOR_USAGE_TOP_QUIT_SIGNALS_H_
#define ZENTOR_USAGE_TOP_QUIT_SIGNALS_H_

#include <poll.h>

#include <span>

// INT, TERM and HUP end the live view with the terminal given back. They
// are caught and held back except during its wait, which they end at once.
void catchQuitSignals();

// The one that arrived; 0 while none did.
int quitSignal();

// Ends the view as `signal` would have: the terminal hung up without one
// (SIGHUP), as a pty whose other end closed does.
void quitAs(int signal);

// Waits until one of `fds` is ready, a signal arrives or `timeoutMs` have
// passed, as the monotonic clock counts them: a wall clock set either way
// moves no deadline. Gives what ppoll gives.
int waitReady(std::span<pollfd> fds, int timeoutMs);

// Once the screen is given back: TERM or HUP ends the program as it would
// have; Ctrl-C is a quit key.
void endAsSignalled();

#endif  // ZENTOR_USAGE_TOP_QUIT_SIGNALS_H_
