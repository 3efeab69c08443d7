#ifndef ZENTOR_USAGE_STATUS_HISTORY_SAMPLE_H_
#define ZENTOR_USAGE_STATUS_HISTORY_SAMPLE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/time_format.h"

// One fresh reading as the history keeps it. Times are whole seconds since
// the epoch: the record has no finer ones.

struct SampleWindow {
  std::int64_t utilization = 0;
  // As the record has it; a reader may leave it empty when it is the
  // timestamp form of `reset`, which says the same without an allocation.
  std::string resetsAt;
  std::optional<std::int64_t> reset;  // resetsAt read as a date, when it is one
};

// resets_at as the record had it.
inline std::string resetsAtText(const SampleWindow& w) {
  if (w.resetsAt.empty() && w.reset) return formatTimestamp(Instant{*w.reset, 0});
  return w.resetsAt;
}

struct HistorySample {
  std::int64_t fetchedAt = 0;
  std::optional<SampleWindow> fiveHour;
  std::optional<SampleWindow> sevenDay;
};

// Puts samples in the order they were fetched, keeping the file's order
// among equal times (a clock set back is the only way to get them).
void sortByFetch(std::vector<HistorySample>& samples);

// Which of the record's two windows; the one name for it everywhere.
enum class WindowKind { FiveHour, SevenDay };
inline constexpr WindowKind kWindowKinds[] = {WindowKind::FiveHour, WindowKind::SevenDay};

// Where a window's entry sits in the per-window arrays (the alert state,
// what the forms show): five-hour first.
constexpr std::size_t slotOf(WindowKind kind) { return kind == WindowKind::FiveHour ? 0 : 1; }

inline constexpr std::int64_t kHourSeconds = 3600;
inline constexpr std::int64_t kDaySeconds = 24 * kHourSeconds;

// How long the window runs from its start to its reset.
constexpr std::int64_t windowLength(WindowKind kind) {
  return kind == WindowKind::FiveHour ? 5 * kHourSeconds : 7 * kDaySeconds;
}

inline const std::optional<SampleWindow>& windowOf(const HistorySample& s, WindowKind kind) {
  return kind == WindowKind::FiveHour ? s.fiveHour : s.sevenDay;
}

// The service moves a window's reset time by a few seconds between answers;
// resets this close belong to the same window.
inline constexpr std::int64_t kSameResetSeconds = 5 * 60;

// The one rule of "the same window" for the history and the alerts alike.
constexpr bool resetsClose(std::int64_t a, std::int64_t b) {
  return a - b <= kSameResetSeconds && b - a <= kSameResetSeconds;
}

inline bool sameReset(const SampleWindow& w, std::int64_t reset) {
  return w.reset && resetsClose(*w.reset, reset);
}

// The service moves a reset time within its period, later or back. A
// period ends only when its reset has passed, or earlier when the figure
// falls (the window started again); until then a new reset, seen at `at`,
// is a move, unless it is a whole window away (a clock set ahead and back).
// The one rule for the history and the alerts alike.
constexpr bool resetMovesWithin(std::int64_t earlierReset, std::int64_t earlierFigure,
                                std::int64_t reset, std::int64_t figure, std::int64_t at,
                                WindowKind kind) {
  return at < earlierReset && figure >= earlierFigure &&
         reset - earlierReset < windowLength(kind) && earlierReset - reset < windowLength(kind);
}

#endif  // ZENTOR_USAGE_STATUS_HISTORY_SAMPLE_H_
