#ifndef ZENTOR_USAGE_STATUS_WAIT_LINE_H_
#define ZENTOR_USAGE_STATUS_WAIT_LINE_H_

#include <cstddef>
#include <string>

#include "core/time_format.h"
#include "status/forms/form_types.h"
#include "status/forms/view.h"
#include "status/wait_decision.h"

// What a terminal shows while -wait waits, redrawn in place each second:
// "waiting for the 5-hour reset at 15:07, in 1h12m · 97% used". ASCII
// glyphs under a locale that is not UTF-8, as the forms write them.
std::string waitLine(const WaitDecision& d, const StatusView& view, Instant now,
                     const RenderOptions& render);

// The bytes that redraw `line` over the one before on a terminal `columns`
// wide (0 when unknown): back to the start, the line cut short of the last
// column so that it never wraps, then the rest of the old one erased.
std::string redrawnLine(const std::string& line, std::size_t columns);

// The bytes that erase the line, before the program prints or ends.
std::string erasedLine();

#endif  // ZENTOR_USAGE_STATUS_WAIT_LINE_H_
