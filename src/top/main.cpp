#include <signal.h>

#include "top/screen.h"

int main(int argc, char** argv) {
  // As in zentor-usage-status: past a file-size limit a write fails instead.
  signal(SIGXFSZ, SIG_IGN);
  return topMain(argc, argv);
}
