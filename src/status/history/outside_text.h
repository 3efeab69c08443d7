#ifndef ZENTOR_USAGE_STATUS_HISTORY_OUTSIDE_TEXT_H_
#define ZENTOR_USAGE_STATUS_HISTORY_OUTSIDE_TEXT_H_

#include <vector>

#include "record/usage.h"
#include "status/history/sample.h"

// The record's free text (a resets_at that is no date, the error) is the
// service's or a file's, and may hold anything. It is made visible once, as
// it enters what is shown, so no form, bar or notifier passes a control
// character on (see visibleText).

Usage visibleUsage(Usage usage);
void makeVisible(std::vector<HistorySample>& samples);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_OUTSIDE_TEXT_H_
