/*
 * Turns INT, TERM and HUP into one recorded signal number, kept blocked except inside ppoll's
 * wait, so they wake the wait with EINTR and never cut into drawing. catchQuitSignals must run
 * before waitReady, which uses the mask it fills in.
 */
#include "top/quit_signals.h"

#include <signal.h>

#include <ctime>

namespace {

volatile sig_atomic_t gSignal = 0;
void onSignal(int signal) { gSignal = signal; }

sigset_t gWaitMask;  // the mask during the wait: ours, with the quit signals let through

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void catchQuitSignals() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigset_t quit;
  sigemptyset(&quit);
  for (int s : kQuitSignals) {
    sigaction(s, &sa, nullptr);
    sigaddset(&quit, s);
  }
  // gWaitMask takes the mask in force before, then loses the quit signals, so ppoll lets only them
  // through.
  sigprocmask(SIG_BLOCK, &quit, &gWaitMask);
  for (int s : kQuitSignals) sigdelset(&gWaitMask, s);
}

int quitSignal() { return gSignal; }

void quitAs(int signal) {
  if (gSignal == 0) gSignal = signal;
}

int waitReady(std::span<pollfd> fds, int timeoutMs) {
  if (gSignal != 0) return 0;
  // 1500 ms gives one second and 500'000'000 nanoseconds.
  const timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1'000'000L};
  return ppoll(fds.data(), fds.size(), &timeout, &gWaitMask);
}

void endAsSignalled() {
  if (gSignal == 0 || gSignal == SIGINT) return;
  // The default action first, then unblocked, so raise ends the process by that signal.
  signal(gSignal, SIG_DFL);
  sigset_t raised;
  sigemptyset(&raised);
  sigaddset(&raised, gSignal);
  sigprocmask(SIG_UNBLOCK, &raised, nullptr);
  raise(gSignal);
}
