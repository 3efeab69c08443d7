#include "top/data.h"

#include <algorithm>
#include <utility>

#include "status/history/history.h"
#include "status/history/plan.h"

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
  // The weeks the sessions left are learned from at least: they hold the
  // seven-day chart, the summary and the day a pace looks back over.
  const std::int64_t now = currentInstant().seconds;
  const std::int64_t since =
      std::min(now - rangeDays * kDaySeconds - kDaySeconds, sessionsHistorySince(now));
  HistoryRead read = keptHistory(options, since);
  data.history = std::move(read.samples);
  data.paceRanges = keptPaceErrors(options);
  data.historyProblem = read.problem ? read.problem->text : std::string();
  data.weekPace = keptWeekProfile(options);
  data.readFor = generation;
}

}  // namespace

void lookAtTopData(TopData& data, const StatusOptions& options, int rangeDays) {
  CacheLook look = lookAtCache(options);
  data.view = std::move(look.view);
  data.lastAttempt = look.lastAttempt;
  readHistoryFor(data, options, rangeDays);
  data.view.WeekPace = data.weekPace;
  data.view.PaceRanges = data.paceRanges;
}

bool requestDueNow(const TopData& data, const StatusOptions& options, bool refresh, Instant now) {
  return requestDue(data.lastAttempt, RequestPolicy{options.maxAgeSeconds, refresh}, now);
}

Shown shownOf(const TopData& data, Instant now) {
  return decideShown(data.view, now, data.history);
}

std::string problemsOf(const TopData& data) {
  // What is said is often a problem told already (the refused directories
  // come joined): a text found in the line so far is not repeated. The
  // child's lines go on one line.
  std::string text;
  auto add = [&text](std::string said) {
    std::replace(said.begin(), said.end(), '\n', ' ');
    if (said.empty() || text.find(said) != std::string::npos) return;
    if (!text.empty()) text += "; ";
    text += said;
  };
  for (const std::vector<Failure>* list :
       {&data.view.Problems, &data.view.Said, &data.lastRequest}) {
    for (const Failure& f : *list) add(f.text);
  }
  add(data.historyProblem);
  return text;
}
