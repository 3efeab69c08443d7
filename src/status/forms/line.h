#ifndef ZENTOR_USAGE_STATUS_FORMS_LINE_H_
#define ZENTOR_USAGE_STATUS_FORMS_LINE_H_

#include <string>

#include "status/forms/shown.h"

// The status line of plain and tmux: the windows, then, when the newest
// attempt failed, its short status and the age of the figures. With
// `tmuxStyles`, coloured and escaped for tmux; `withPace` adds each
// window's projection ("→78%") after its reset time.
std::string statusLine(const Shown& s, const RenderOptions* tmuxStyles, bool withPace = false);

#endif  // ZENTOR_USAGE_STATUS_FORMS_LINE_H_
