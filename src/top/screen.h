#ifndef ZENTOR_USAGE_TOP_SCREEN_H_
#define ZENTOR_USAGE_TOP_SCREEN_H_

// The whole of zentor-usage-top: options, then one frame as text (-once) or
// the live screen until a quit key or signal. Gives the exit status.
int topMain(int argc, char** argv);

#endif  // ZENTOR_USAGE_TOP_SCREEN_H_
