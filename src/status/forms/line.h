#ifndef ZENTOR_USAGE_STATUS_FORMS_LINE_H_
#define ZENTOR_USAGE_STATUS_FORMS_LINE_H_

#include <string>

#include "status/forms/shown.h"

// The status line of plain and tmux: the windows, then, when the newest
// attempt failed, its short status and the age of the figures. With
// `tmuxStyles`, coloured and escaped for tmux.
std::string statusLine(const Shown& s, const RenderOptions* tmuxStyles);

#endif  // ZENTOR_USAGE_STATUS_FORMS_LINE_H_
