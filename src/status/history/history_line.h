#ifndef ZENTOR_USAGE_STATUS_HISTORY_HISTORY_LINE_H_
#define ZENTOR_USAGE_STATUS_HISTORY_HISTORY_LINE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "record/usage.h"
#include "status/history/sample.h"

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

// What a file's first line (without its newline) says about the file.
// Damaged: it names our format but is no header, so the samples after it
// may well be ours; such a file is neither read nor replaced.
enum class HeaderKind { Ours, Foreign, Damaged };
HeaderKind judgeHeaderLine(std::string_view line);

// A real sample takes about 180 bytes; a longer line than this is no
// sample of ours, and readers skip it without holding it.
inline constexpr std::size_t kMaxSampleLineBytes = 4 << 10;

// Nothing when the line is torn, foreign or not a sample.
std::optional<HistorySample> decodeSampleLine(std::string_view line);

// The same window as far as the history is concerned: the same figure and
// the same reset (the service's reset times wobble by seconds).
bool sameWindow(const std::optional<SampleWindow>& a, const std::optional<SampleWindow>& b);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_HISTORY_LINE_H_
