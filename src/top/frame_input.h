#ifndef ZENTOR_USAGE_TOP_FRAME_INPUT_H_
#define ZENTOR_USAGE_TOP_FRAME_INPUT_H_

#include "core/time_format.h"
#include "top/data.h"
#include "top/keys.h"
#include "top/layout.h"

// What the layout is given to draw, from the engine's data and the state
// the keys changed. Refers to both: they must outlive the frame's input.
FrameInput frameInput(const ViewState& state, const TopData& data, Instant now);

#endif  // ZENTOR_USAGE_TOP_FRAME_INPUT_H_
