#ifndef ZENTOR_USAGE_STATUS_FORMS_LINE_H_
#define ZENTOR_USAGE_STATUS_FORMS_LINE_H_

#include <string>

#include "status/forms/shown.h"

// Who reads the line: plain text, or tmux, polybar and waybar's Pango, which
// colour the windows at -warn and -crit and have their own escapes.
enum class LineMarkup { Plain, Tmux, Polybar, Pango };

// The status line of plain, tmux and polybar: the windows, then, when the
// newest attempt failed, its short status and the age of the figures.
// `withPace` adds each window's projection ("→78%") after its reset time,
// or "limit reached" at 100% and above; stale figures get no projection.
std::string statusLine(const Shown& s, const RenderOptions& options, LineMarkup markup,
                       bool withPace = false);

// One window of that line as plain text.
std::string pacedWindowText(const WindowShown& w, std::string_view name,
                            const RenderOptions& options, bool withPace);

#endif  // ZENTOR_USAGE_STATUS_FORMS_LINE_H_
