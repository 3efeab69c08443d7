#include "status/os/stop_signals.h"

#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstdlib>

namespace {

volatile sig_atomic_t gStop = 0;
void onStop(int signal) { gStop = signal; }

sigset_t gSleepMask;  // the mask during the sleep: the held one, with the stop signals let through

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

}  // namespace

void holdStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = onStop;
  sigemptyset(&sa.sa_mask);
  sigset_t stop;
  sigemptyset(&stop);
  for (int s : kStopSignals) {
    sigaction(s, &sa, nullptr);
    sigaddset(&stop, s);
  }
  sigprocmask(SIG_BLOCK, &stop, &gSleepMask);
  for (int s : kStopSignals) sigdelset(&gSleepMask, s);
}

int stopSignal() { return gStop; }

void sleepUnlessStopped(std::int64_t ms) {
  if (gStop != 0 || ms <= 0) return;
  const timespec span{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
  // pselect lets the signals through for the sleep alone, so that one
  // that came while the program worked ends the sleep at once.
  pselect(0, nullptr, nullptr, nullptr, &span, &gSleepMask);
}

void endByStopSignal() {
  const int s = gStop != 0 ? gStop : SIGTERM;
  signal(s, SIG_DFL);
  sigset_t raised;
  sigemptyset(&raised);
  sigaddset(&raised, s);
  sigprocmask(SIG_UNBLOCK, &raised, nullptr);
  raise(s);
  _exit(128 + s);  // not reached: the default action ends the program
}
