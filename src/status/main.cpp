#include <signal.h>

#include "status/turn.h"

int main(int argc, char** argv) {
  // Past a file-size limit a write fails (EFBIG), which is reported like any
  // other; by default the signal would end the program with nothing printed
  // and a temporary file left.
  signal(SIGXFSZ, SIG_IGN);
  return statusMain(argc, argv);
}
