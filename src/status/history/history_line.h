#ifndef ZENTOR_USAGE_STATUS_HISTORY_HISTORY_LINE_H_
#define ZENTOR_USAGE_STATUS_HISTORY_HISTORY_LINE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/format_version.h"
#include "record/usage.h"
#include "status/history/sample.h"

// The lines of the history file (JSON Lines): a header that names the
// format and its version, then one sample a line, each window as the record
// writes it:
//   {"fetched_at": "…Z", "five_hour": {"utilization": 42, "resets_at": "…"}, "seven_day": null}

// A later version's file is left to the program that wrote it, and read
// when it says this program may (core/format_version.h).
inline constexpr std::string_view kHistoryFormatName = "zentor-usage-status history";
inline constexpr std::int64_t kHistoryFormatVersion = 1;
inline constexpr FormatVersions kHistoryFormatVersions{kHistoryFormatVersion, 1};
// The version that reads an earlier one also carries that file forward:
// appendSample writes no sample of its own layout after an older header.
static_assert(kHistoryFormatVersions.readsFrom == kHistoryFormatVersion,
              "carry an earlier history forward before reading it");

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
// Damaged: it names our format but is no header, or one of no version of
// ours, so the samples after it may well be ours. Newer: a later version's
// header, that says this program reads its samples (NewerUnreadable: it
// does not). Only a Foreign file is ever replaced, and only an Ours file
// written.
enum class HeaderKind { Ours, Foreign, Damaged, NewerReadable, NewerUnreadable };
struct HeaderLine {
  HeaderKind kind = HeaderKind::Foreign;
  std::int64_t version = 0;  // as the header gives it
};
HeaderLine readHeaderLine(std::string_view line);
inline HeaderKind judgeHeaderLine(std::string_view line) { return readHeaderLine(line).kind; }

// A real sample takes about 180 bytes; a longer line than this is no
// sample of ours, and readers skip it without holding it.
inline constexpr std::size_t kMaxSampleLineBytes = 4 << 10;

// Nothing when the line is torn, foreign or not a sample.
std::optional<HistorySample> decodeSampleLine(std::string_view line);

// The same window as far as the history is concerned: the same figure and
// the same reset (the service's reset times wobble by seconds).
bool sameWindow(const std::optional<SampleWindow>& a, const std::optional<SampleWindow>& b);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_HISTORY_LINE_H_
