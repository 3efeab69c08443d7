#include "query/run.h"

// libcurl and its TLS library are set up by the request itself, so a run
// that ends before one (help, a bad option, no sign-in) never pays for it.
int main(int argc, char** argv) { return entry(argc, argv); }
