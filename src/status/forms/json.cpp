/*
 * Writes the figures as shown now as one JSON object, through JsonWriter calls whose order is the
 * order of the members. writeWindow turns each window into an object, or null when the window is
 * absent. To its base members it adds the reset countdown, the expiry, the projection with its
 * range and source, the affordable rate and what remains. renderJson puts the two windows next to
 * the binding window, the sessions left, the fetch time and age, the staleness, the next request
 * and any problems. Most members are always written, as null when unknown; previous_resets_at,
 * error and cache_error appear only when they have text.
 */
#include "status/forms/json.h"

#include <optional>
#include <string_view>
#include <utility>

#include "core/json_writer.h"
#include "record/usage_json.h"

namespace {

// One decimal place when the value is set, otherwise null.
void writeTenthsOrNull(JsonWriter& w, const std::optional<double>& v) {
  if (v) {
    writeOneDecimal(w, *v);
  } else {
    writeNull(w);
  }
}

void writeWindow(JsonWriter& w, const WindowShown& window) {
  if (!window.present) {
    writeNull(w);
    return;
  }
  beginObject(w);
  writeWindowMembers(w, Window{window.utilization, window.resetsAt});
  memberName(w, "resets_in");
  // resets_in is written only when the reset instant could be read; otherwise it is null.
  if (window.resetInstant) {
    writeInt(w, window.resetsIn);
  } else {
    writeNull(w);
  }
  memberName(w, "expired");
  writeBool(w, window.expired);
  memberName(w, "projected");
  if (window.pace.projected) {
    writeInt(w, *window.pace.projected);
  } else {
    writeNull(w);
  }
  memberName(w, "runs_out_at");
  if (window.pace.runsOutAt) {
    writeString(w, formatTimestamp(*window.pace.runsOutAt));
  } else {
    writeNull(w);
  }
  // The range goes with the projection, as of the same fetch.
  for (auto [name, end] : {std::pair{"projected_low", window.pace.projectedLow},
                           std::pair{"projected_high", window.pace.projectedHigh}}) {
    memberName(w, name);
    if (window.pace.projected && end) {
      writeInt(w, *end);
    } else {
      writeNull(w);
    }
  }
  memberName(w, "pace_from");
  // The pace source is named only alongside a projection, so a script can read pace_from as null
  // exactly when projected is null.
  if (window.pace.projected) {
    writeString(w, window.pace.source == PaceSource::Week ? "week" : "recent");
  } else {
    writeNull(w);
  }
  memberName(w, "affordable_rate");
  writeTenthsOrNull(w, window.affordable);
  memberName(w, "remaining");
  // Written for every present window, derived from utilization by remainingOf.
  writeInt(w, remainingOf(window.utilization));
  // The key is left out, rather than written as null, unless the reset moved.
  if (!window.previousResetsAt.empty()) {
    memberName(w, "previous_resets_at");
    writeString(w, window.previousResetsAt);
  }
  endObject(w);
}

// Any kind other than FiveHour is written as "seven_day".
std::string_view kindName(WindowKind kind) {
  return kind == WindowKind::FiveHour ? "five_hour" : "seven_day";
}

}  // namespace

std::string renderJson(const Shown& s, const StatusView& view) {
  JsonWriter w;
  beginObject(w);
  memberName(w, "five_hour");
  writeWindow(w, windowShown(s, WindowKind::FiveHour));
  memberName(w, "seven_day");
  writeWindow(w, windowShown(s, WindowKind::SevenDay));
  memberName(w, "binding");
  if (s.binding) {
    writeString(w, kindName(*s.binding));
  } else {
    writeNull(w);
  }
  memberName(w, "sessions_left");
  writeTenthsOrNull(w, s.sessionsLeft);
  memberName(w, "extra_usage");
  beginObject(w);
  memberName(w, "enabled");
  // False when there are no fresh figures to read the flag from.
  writeBool(w, s.fresh && s.fresh->ExtraUsage.Enabled);
  endObject(w);
  memberName(w, "fetched_at");
  if (s.fresh) {
    // In the form's own timestamps, whatever offset or fraction the child wrote.
    writeString(w, formatTimestamp(fetchedInstant(*s.fresh)));
  } else {
    writeNull(w);
  }
  memberName(w, "age");
  if (s.fresh) {
    writeInt(w, s.age);
  } else {
    writeNull(w);
  }
  memberName(w, "stale");
  // True when the newest attempt failed, even though older figures are still written above, and
  // also true when there are no figures at all.
  writeBool(w, s.failed != nullptr || s.fresh == nullptr);
  if (s.failed && !s.error.empty()) {
    memberName(w, "error");
    writeString(w, s.error);
  }
  memberName(w, "next_request_at");
  writeString(w, formatTimestamp(view.NextRequestAt));
  memberName(w, "next_request_reason");
  writeString(w, reasonName(view.NextRequestWhy));
  // The key is written only when problemsText has something to report.
  if (std::string problems = problemsText(view); !problems.empty()) {
    memberName(w, "cache_error");  // the public name, for every problem of the call
    writeString(w, problems);
  }
  endObject(w);
  // A trailing newline, so the object ends its line on the output.
  w.out += '\n';
  return std::move(w.out);
}
