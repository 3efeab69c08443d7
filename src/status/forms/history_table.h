#ifndef ZENTOR_USAGE_STATUS_FORMS_HISTORY_TABLE_H_
#define ZENTOR_USAGE_STATUS_FORMS_HISTORY_TABLE_H_

#include <span>
#include <string>

#include "status/history/sample.h"

// The history for people and spreadsheets, one sample a row, oldest first.

// A header, then fetched_at and each window's figure and reset; a window
// that was not reported leaves its two cells empty.
std::string historyCsv(std::span<const HistorySample> samples);

// An array of the samples, each as the history file has it; a window whose
// reset moved within its period at that sample (status/history/reset_moves)
// adds "previous_resets_at", the reset before.
std::string historyJson(std::span<const HistorySample> samples);

#endif  // ZENTOR_USAGE_STATUS_FORMS_HISTORY_TABLE_H_
