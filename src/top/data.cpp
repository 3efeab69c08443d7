#include "top/data.h"

#include <algorithm>

#include "status/history/history.h"

namespace {

std::string generationOf(const StatusView& v, int rangeDays) {
  std::string g = std::to_string(rangeDays);
  if (v.LastFresh) g += " " + v.LastFresh->FetchedAt;
  if (v.Latest) g += " " + v.Latest->FetchedAt;
  return g;
}

}  // namespace

void takeTopTurn(TopData& data, const StatusOptions& options, const std::string& self,
                 int rangeDays, bool refresh) {
  StatusOptions o = options;
  o.refresh = refresh;
  std::vector<HistorySample> kept = std::move(data.view.History);
  data.view = takeTurn(o, self);
  data.view.History = std::move(kept);
  // The engine read none for the form it was given; the screen draws the
  // pace from the history kept here.
  data.view.ReadsHistory = true;
  const std::string generation = generationOf(data.view, rangeDays);
  if (generation == data.readFor) return;
  // A week at least: the seven-day chart and the summary, and the day a
  // pace looks back over.
  const std::int64_t since =
      currentInstant().seconds - std::max(rangeDays, 7) * kDaySeconds - kDaySeconds;
  HistoryRead read = keptHistory(o, since);
  data.view.History = std::move(read.samples);
  data.historyProblem = read.problem ? read.problem->text : std::string();
  data.readFor = generation;
}

std::int64_t rateLimitWait(const StatusView& view, Instant now) {
  if (!view.Latest || !view.Latest->Stale || view.Latest->RetryAfter <= 0) return 0;
  return std::max<std::int64_t>(0, secondsBetween(now, view.NextRequestAt));
}
