/*
 * Gathers one frame's input for `now`: figures, next request and the problems line from the
 * engine's data; toggles, range, help and the live note from the key state.
 */
#include "top/frame_input.h"

FrameInput frameInput(const ViewState& state, const TopData& data, Instant now) {
  FrameInput in;
  in.shown = shownOf(data, now);
  in.nextRequestAt = data.view.NextRequestAt;
  in.nextRequestWhy = data.view.NextRequestWhy;
  in.cacheError = problemsOf(data);
  in.render = state.render;
  in.now = now;
  in.history = data.history;
  in.rangeDays = state.rangeDays;
  in.message = messageAt(state, now);
  in.help = state.help;
  in.sessions = state.sessions;
  in.week = state.week;
  in.asking = state.asking;
  return in;
}
