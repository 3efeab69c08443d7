#ifndef ZENTOR_USAGE_STATUS_FORMS_I3BLOCKS_H_
#define ZENTOR_USAGE_STATUS_FORMS_I3BLOCKS_H_

#include <string>

#include "status/forms/shown.h"

// What an i3blocks block reads from its command: the full text (the plain
// line), the short text (the five-hour window alone) and the colour.
std::string renderI3blocks(const Shown& s, const RenderOptions& options);

// i3blocks marks a block urgent when its command exits with 33: so it does
// while a window stands at -crit or above.
inline constexpr int kI3blocksUrgent = 33;
bool i3blocksUrgent(const Shown& s, const RenderOptions& options);

#endif  // ZENTOR_USAGE_STATUS_FORMS_I3BLOCKS_H_
