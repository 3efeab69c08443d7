#ifndef ZENTOR_USAGE_STATUS_FORMS_SHOWN_H_
#define ZENTOR_USAGE_STATUS_FORMS_SHOWN_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/time_format.h"
#include "record/usage.h"
#include "status/forms/form_types.h"
#include "status/forms/view.h"
#include "status/forms/wording.h"
#include "status/history/pace.h"
#include "status/history/plan.h"

// What every form shows, decided once from the view and the current
// instant, so a reset time that has passed hides its figure even when the
// cache is old.

// One window as it is shown now.
struct WindowShown {
  bool present = false;          // the record has the window
  std::int64_t utilization = 0;  // the record's, never below 0
  std::string resetsAt;
  std::optional<Instant> resetInstant;  // absent when resets_at is not a date
  bool expired = false;                 // its reset has passed: the figure no longer holds
  std::int64_t resetsIn = 0;            // seconds, 0 once passed
  Pace pace;                            // none once passed, or too early to say
  bool stale = false;                   // the newest attempt failed: as of an older fetch
  std::string spark;                    // the rise in each slot so far; empty without history
  // Where the reset stood before its period last moved: empty when it never
  // moved (or the figure no longer holds); the instant when it is a date.
  std::string previousResetsAt;
  std::optional<Instant> previousReset;
  // Points an hour that use what is left exactly by the reset; none at the
  // limit or past the reset.
  std::optional<double> affordable;
};

WindowShown showWindow(const std::optional<Window>& window, Instant now);
// Where the reset stood before it moved, as the forms say it ("Thu 15:00",
// or the service's own text); empty when it never moved.
std::string previousResetText(const WindowShown& w, Instant now);
bool hasFigure(const WindowShown& w);
// At or above 100%: no pace, the window waits for its reset.
bool limitReached(const WindowShown& w);
// The projection the short forms draw ("→76%") and, under -pace, colour
// by: none on stale figures, whose pace is an older fetch's.
std::optional<std::int64_t> drawnProjection(const WindowShown& w);

// Everything the forms show, decided once.
struct Shown {
  const Usage* fresh = nullptr;        // the figures shown, when there are any
  const Usage* failed = nullptr;       // the newest attempt, when it failed
  std::array<WindowShown, 2> windows;  // five-hour, seven-day
  std::int64_t age = 0;                // seconds since `fresh` was fetched
  std::string status;                  // empty when the figures are current
  std::string error;                   // the failed attempt's text as told (failureText)
  bool noCache = false;                // every call asks: the line says so
  bool historyUnwritten = false;       // the fresh figures missed the history: the line says so
  // The window that stops the user first at its pace (plan.h); none
  // without paces or when both last.
  std::optional<WindowKind> binding;
  // Full five-hour windows the week still holds, when it was learned
  // (sessionsRead: the history reached back for it) from enough history.
  bool sessionsRead = false;
  std::optional<double> sessionsLeft;
};

// One of the two windows as shown.
inline const WindowShown& windowShown(const Shown& s, WindowKind kind) {
  return s.windows[slotOf(kind)];
}
inline WindowShown& windowShown(Shown& s, WindowKind kind) { return s.windows[slotOf(kind)]; }

// With paces and sparklines from the view's history when it reads one.
Shown decideShown(const StatusView& view, Instant now);
// With paces and sparklines from `history`, oldest first, whatever the
// view read: for the live view, which keeps its own.
Shown decideShown(const StatusView& view, Instant now, std::span<const HistorySample> history);

// A failed attempt's text as the companion tells it: the record's own,
// except that without a Keychain (`keychain` false: Linux) the query's
// Keychain message, of no use there, becomes what to do.
std::string failureText(std::string_view error, bool keychain);
inline constexpr std::string_view kSignInAdvice =
    "sign in with Zentor Code: no ~/.zentor/.credentials.json";

inline constexpr std::string_view kSeparator = " \u00b7 ";  // a middle dot between the parts
// Under a locale that is not UTF-8, the ASCII one.
inline std::string_view separator(const RenderOptions& options) {
  return options.ascii ? " | " : kSeparator;
}
// Our own glyphs in ASCII: "|" for the middle dot, "->" for the arrow, "-"
// for the dash of our messages and the sparkline's bars as "_.:-=+*#";
// any other text is left as it is.
std::string asciiGlyphs(std::string_view text);
// What is left of a window: 100 less the figure, never below 0 nor above 100.
std::int64_t remainingOf(std::int64_t utilization);

// The figure as -show asks: "42%", or "58% left".
std::string figureText(std::int64_t utilization, bool remaining);

// The range of the drawn projection as shown: of the figure, or under
// -show remaining of what is left (so its ends swap); none without a
// range or a drawn projection.
struct ShownRange {
  std::int64_t low = 0;
  std::int64_t high = 0;
};
std::optional<ShownRange> shownRange(const WindowShown& w, bool remaining);
// " (64–88%)", or empty without a range.
std::string rangeText(const WindowShown& w, bool remaining);

// "5h 42% 2h13m" ("5h 58% left 2h13m"), or "5h reset" once its reset has
// passed.
std::string windowText(const WindowShown& w, std::string_view name, bool remaining);

// Where a window stands against -warn and -crit, for its colour: the figure
// used whatever -show prints, or with -pace the drawn projection where there
// is one. A window without a figure is Ok.
enum class Level { Ok, Warn, Crit };
Level windowLevel(const WindowShown& w, const RenderOptions& options);
// The higher of the two windows'.
Level highestLevel(const Shown& s, const RenderOptions& options);
// The higher of the two windows' by the figure used alone, never the
// projection: what urgency (i3blocks' exit status, waybar's class) follows.
Level highestUsedLevel(const Shown& s, const RenderOptions& options);
// "ok", "warn", "crit".
std::string_view levelWord(Level level);
// The level's colour in the palette, "#rrggbb"; empty for none.
std::string_view levelHex(Level level, const Palette& palette);

// Problems as one text, "; " between them; empty when there are none.
std::string joinedProblems(std::span<const Failure> problems);
// The view's problems so.
std::string problemsText(const StatusView& view);

#endif  // ZENTOR_USAGE_STATUS_FORMS_SHOWN_H_
