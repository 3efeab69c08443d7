#include "status/run.h"

int main(int argc, char** argv) { return statusMain(argc, argv); }
