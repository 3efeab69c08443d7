#include "top/data.h"

#include <algorithm>
#include <utility>

#include "status/history/history.h"

namespace {

std::string generationOf(const StatusView& v, int rangeDays) {
  std::string g = std::to_string(rangeDays);
  if (v.LastFresh) g += " " + v.LastFresh->FetchedAt;
  if (v.Latest) g += " " + v.Latest->FetchedAt;
  return g;
}

void readHistoryFor(TopData& data, const StatusOptions& options, int rangeDays) {
  const std::string generation = generationOf(data.view, rangeDays);
  if (generation == data.readFor) return;
  // A week at least: the seven-day chart and the summary, and the day a
  // pace looks back over.
  const std::int64_t since =
      currentInstant().seconds - std::max(rangeDays, 7) * kDaySeconds - kDaySeconds;
  HistoryRead read = keptHistory(options, since);
  data.history = std::move(read.samples);
  data.historyProblem = read.problem ? read.problem->text : std::string();
  data.readFor = generation;
}

void addOnce(std::vector<Failure>& list, const Failure& f) {
  if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
}

}  // namespace

void lookAtTopData(TopData& data, const StatusOptions& options, int rangeDays) {
  CacheLook look = lookAtCache(options);
  data.view = std::move(look.view);
  data.lastAttempt = look.lastAttempt;
  readHistoryFor(data, options, rangeDays);
}

bool requestDueNow(const TopData& data, const StatusOptions& options, bool refresh, Instant now) {
  return requestDue(data.lastAttempt, RequestPolicy{options.maxAgeSeconds, refresh}, now);
}

Shown shownOf(const TopData& data, Instant now) {
  return decideShown(data.view, now, data.history);
}

std::string problemsOf(const TopData& data) {
  std::vector<Failure> all;
  for (const std::vector<Failure>* list :
       {&data.view.Problems, &data.view.Said, &data.lastRequest}) {
    for (const Failure& f : *list) addOnce(all, f);
  }
  if (!data.historyProblem.empty()) addOnce(all, Failure{data.historyProblem});
  return joinedProblems(all);
}
