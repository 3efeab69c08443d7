#ifndef ZENTOR_USAGE_STATUS_HISTORY_LINE_H_
#define ZENTOR_USAGE_STATUS_HISTORY_LINE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "record/usage.h"
#include "status/sample.h"

// The lines of the history file (JSON Lines): a header that names the
// format and its version, then one sample a line, each window as the record
// writes it:
//   {"fetched_at": "…Z", "five_hour": {"utilization": 42, "resets_at": "…"}, "seven_day": null}

inline constexpr std::string_view kHistoryFormatName = "zentor-usage-status history";
inline constexpr std::int64_t kHistoryFormatVersion = 1;

// The sample a fresh record makes.
HistorySample sampleOf(const Usage& fresh);

// Both end in a newline.
std::string historyHeaderLine();
std::string encodeSampleLine(const HistorySample& sample);
void appendSampleLine(std::string& out, const HistorySample& sample);

// `line` without its newline. A header of another format or version is no
// header of ours.
bool isHistoryHeader(std::string_view line);

// Nothing when the line is torn, foreign or not a sample.
std::optional<HistorySample> decodeSampleLine(std::string_view line);

// The same window as far as the history is concerned: the same figure and
// the same reset (the service's reset times wobble by seconds).
bool sameWindow(const std::optional<SampleWindow>& a, const std::optional<SampleWindow>& b);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_LINE_H_
