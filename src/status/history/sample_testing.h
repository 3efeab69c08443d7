#ifndef ZENTOR_USAGE_STATUS_HISTORY_SAMPLE_TESTING_H_
#define ZENTOR_USAGE_STATUS_HISTORY_SAMPLE_TESTING_H_

#include <cstdint>

#include "status/history/sample.h"

// For the tests' tables: a sample of one window's figure, the other window
// absent, the reset's text left to be written from its instant.
inline HistorySample oneWindowSample(WindowKind kind, std::int64_t at, std::int64_t utilization,
                                     std::int64_t reset) {
  HistorySample s;
  s.fetchedAt = at;
  (kind == WindowKind::FiveHour ? s.fiveHour : s.sevenDay) = SampleWindow{utilization, "", reset};
  return s;
}

#endif  // ZENTOR_USAGE_STATUS_HISTORY_SAMPLE_TESTING_H_
