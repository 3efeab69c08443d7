#ifndef ZENTOR_USAGE_TOP_KEYS_H_
#define ZENTOR_USAGE_TOP_KEYS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "core/time_format.h"
#include "status/cache/request_timing.h"
#include "status/forms/form_types.h"

// What the live view's keys do, as a function of its state, the key and
// the time alone, so every key is tested without a terminal.

// The keys that are no character, as the screen hands them over.
inline constexpr int kKeyEscape = 27;
inline constexpr int kKeyLeft = 0x110000;  // past every character
inline constexpr int kKeyRight = 0x110001;

struct ViewState {
  RenderOptions render;  // u and p change what it shows
  int rangeDays = 1;     // of the history's charts
  bool help = false;
  bool sessions = false;  // the week's five-hour windows in place of the charts
  bool week = false;      // the heatmap of the week in place of the charts
  std::string message;    // a passing note, shown until messageUntil
  std::int64_t messageUntil = 0;
  std::optional<LastAttempt> lastAttempt;  // the cache's newest: when r may ask
  bool asking = false;                     // a request is under way
};

enum class KeyAction {
  None,
  Quit,
  Ask,        // r: a request now, as -refresh makes one
  ReadRange,  // the range changed: its history is read
};

struct KeyResult {
  ViewState state;
  KeyAction action = KeyAction::None;
};

KeyResult applyKey(ViewState state, int key, Instant now);

// The seconds r is held back, by what holds -refresh back: 0 when it may
// ask now.
std::int64_t refreshWait(const std::optional<LastAttempt>& last, Instant now);

// The note, if it is still to be shown at `now`.
std::string messageAt(const ViewState& state, Instant now);

#endif  // ZENTOR_USAGE_TOP_KEYS_H_
