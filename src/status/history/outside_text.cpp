/*
 * Passes each window's reset text and the error through visibleText, on a copy of a Usage that it
 * returns and in place on history samples.
 */
#include "status/history/outside_text.h"

#include "core/text.h"

Usage visibleUsage(Usage usage) {
  for (std::optional<Window>* w : {&usage.FiveHour, &usage.SevenDay}) {
    if (*w) (*w)->ResetsAt = visibleText((*w)->ResetsAt);
  }
  usage.Error = visibleText(usage.Error);
  return usage;
}

void makeVisible(std::vector<HistorySample>& samples) {
  for (HistorySample& s : samples) {
    for (std::optional<SampleWindow>* w : {&s.fiveHour, &s.sevenDay}) {
      if (*w) (*w)->resetsAt = visibleText((*w)->resetsAt);
    }
  }
}
