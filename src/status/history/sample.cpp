#include "status/history/sample.h"

#include <algorithm>

void sortByFetch(std::vector<HistorySample>& samples) {
  auto earlier = [](const HistorySample& a, const HistorySample& b) {
    return a.fetchedAt < b.fetchedAt;
  };
  // Lines are appended in time order, so this is nearly always a check.
  if (!std::is_sorted(samples.begin(), samples.end(), earlier)) {
    std::stable_sort(samples.begin(), samples.end(), earlier);
  }
}
