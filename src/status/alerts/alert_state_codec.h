#ifndef ZENTOR_USAGE_STATUS_ALERTS_ALERT_STATE_CODEC_H_
#define ZENTOR_USAGE_STATUS_ALERTS_ALERT_STATE_CODEC_H_

#include <span>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "status/alerts/alerts.h"

// What was announced, as members of the cache file's own document (the
// cache's codec reads and writes the rest).

// The state as members of the cache's own document.
std::span<const JsonField> alertStateMembers();
void writeAlertState(JsonWriter& w, const AlertState& state);
// `path` is relative to the state's object.
void collectAlertStateEvent(AlertState& state, std::span<const int> path, const JsonEvent& e);

#endif  // ZENTOR_USAGE_STATUS_ALERTS_ALERT_STATE_CODEC_H_
