#ifndef ZENTOR_USAGE_TOP_SCREEN_H_
#define ZENTOR_USAGE_TOP_SCREEN_H_

#include <string>

#include "status/forms/form_types.h"
#include "status/options.h"

// The live view until a quit key or signal: the curses screen, or where the
// terminal cannot place the cursor, the plain status line written again
// whenever it changes. Requests run beside it, so it answers every key and
// signal at once and its clock keeps moving. `savedErr` is the standard
// error to write to (the program's own is muted). Gives the exit status.
// `render` is taken before the screen's locale is set.
int liveScreen(const StatusOptions& options, const RenderOptions& render, const std::string& self,
               int savedErr);
int liveLines(const StatusOptions& options, const RenderOptions& render, const std::string& self);

#endif  // ZENTOR_USAGE_TOP_SCREEN_H_
