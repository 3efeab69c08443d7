/*
 * Keeps the learned week profile, and which pace each window uses, in one small JSON file beside
 * the history, and relearns it at most once a day. refreshWeekProfile reads any existing file
 * through parsed, which also says whether a later version wrote it. Unless the file is that later
 * version's, or was learned less than a day before, it reads the last kProfileDays of history and
 * learns a profile. It then replays every kept sample to pick each window's pace source, and
 * replaces the file whole. When the history is too short, the file is still written with an empty
 * per_week, so its learned_at holds off the next try for a day. readWeekProfile and
 * parseWeekProfile hand out only files that carry a profile.
 */
#include "status/history/week_profile_file.h"

#include <charconv>
#include <cmath>

#include "core/format_version.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/rounding.h"
#include "core/time_format.h"
#include "status/history/history.h"
#include "status/history/history_compaction.h"
#include "status/history/week_choice.h"
#include "status/os/replace_file.h"
#include "status/os/small_file.h"

namespace {

constexpr std::string_view kFormat = "zentor-usage-status week profile";
constexpr FormatVersions kVersions{1, 1};
// A profile is a few hundred bytes; anything much larger is not ours.
constexpr std::size_t kMostBytes = 16 << 10;

// Ids start at 1, leaving 0 to the document itself in kDocument; parsed switches on the id that
// e.path[0] holds for a top-level member.
enum FieldId {
  kFormatId = 1,
  kVersionId,
  kReadableFromId,
  kLearnedAtId,
  kPerWeekId,
  kFiveId,
  kSevenId
};
const JsonField kMembers[] = {
    {"format", JsonType::String, kFormatId, {}, "string"},
    {"version", JsonType::Int64, kVersionId, {}, "int64"},
    {"readable_from", JsonType::Int64, kReadableFromId, {}, "int64"},
    {"learned_at", JsonType::String, kLearnedAtId, {}, "string"},
    // Hundredths of a point for each hour of the week from Monday 00:00,
    // between spaces: the reader takes no arrays.
    {"per_week", JsonType::String, kPerWeekId, {}, "string"},
    {"five_hour_pace_from", JsonType::String, kFiveId, {}, "string"},
    {"seven_day_pace_from", JsonType::String, kSevenId, {}, "string"},
};
const JsonField kDocument = {"", JsonType::Object, 0, kMembers, "week profile"};

std::string_view sourceName(PaceSource s) { return s == PaceSource::Week ? "week" : "recent"; }

// Reads exactly kWeekSlots non-negative integers of hundredths, each after any run of spaces,
// summing them into weekly as it goes: "123 2000 …" gives 1.23 and 20. Too few numbers make
// from_chars fail at the end, a minus sign fails the check, and anything left after the last
// number (trailing spaces included) returns false. On false the profile is already partly
// overwritten.
bool readPerWeek(std::string_view text, WeekProfile& profile) {
  const char* at = text.data();
  const char* end = text.data() + text.size();
  profile.weekly = 0;
  for (double& slot : profile.perWeek) {
    while (at < end && *at == ' ') ++at;
    std::int64_t hundredths = 0;
    const auto [next, error] = std::from_chars(at, end, hundredths);
    if (error != std::errc() || hundredths < 0) return false;
    at = next;
    slot = static_cast<double>(hundredths) / 100;
    profile.weekly += slot;
  }
  return at == end;
}

std::optional<std::string> readProfileFile(int dirFd) {
  return readSmallFile(dirFd, kWeekProfileFileName, kMostBytes);
}

}  // namespace

namespace {

// With learned false the per_week string stays empty, which parsed accepts but does not count as
// learned. Otherwise each slot is clamped at 0 and written in hundredths: 1.234 is written as 123
// and reads back as 1.23.
std::string profileText(const WeekPaceChoice& c, bool learned) {
  JsonWriter w;
  beginObject(w);
  memberName(w, "format");
  writeString(w, kFormat);
  memberName(w, "version");
  writeInt(w, kVersions.writes);
  memberName(w, "readable_from");
  writeInt(w, kVersions.writes);
  memberName(w, "learned_at");
  writeString(w, formatTimestamp(Instant{c.learnedAt, 0}));
  std::string perWeek;
  for (double slot : c.profile.perWeek) {
    if (!learned) break;
    if (!perWeek.empty()) perWeek += ' ';
    perWeek += std::to_string(static_cast<std::int64_t>(roundedWhole(std::fmax(slot, 0) * 100)));
  }
  memberName(w, "per_week");
  writeString(w, perWeek);
  memberName(w, "five_hour_pace_from");
  writeString(w, sourceName(c.sources[slotOf(WindowKind::FiveHour)]));
  memberName(w, "seven_day_pace_from");
  writeString(w, sourceName(c.sources[slotOf(WindowKind::SevenDay)]));
  endObject(w);
  w.out += '\n';
  return std::move(w.out);
}

}  // namespace

std::string weekProfileText(const WeekPaceChoice& c) { return profileText(c, true); }

namespace {

// choice is set only for a readable file of this format that has learned_at and per_week; later
// can be set without it, for a later version's file this one cannot read.
struct Parsed {
  std::optional<WeekPaceChoice> choice;
  bool learned = false;  // with a profile, not only the time it was last tried
  bool later = false;    // a later version's: never replaced
};

// Collects the top-level members through readJson's callback, ignoring events at any other depth,
// then judges the version. Malformed JSON or another format string gives an empty Parsed with
// later false, so refresh learns such a file anew. Any source other than exactly the string "week"
// is read as Recent. An empty per_week sets perWeek but not learned: the record of a try that
// found too little history.
Parsed parsed(std::string_view text) {
  WeekPaceChoice c;
  std::optional<std::string> format;
  std::optional<std::int64_t> version, readableFrom;
  std::optional<Instant> learnedAt;
  bool perWeek = false, learned = false;
  const std::optional<Failure> bad = readJson(text, kDocument, [&](const JsonEvent& e) {
    if (e.path.size() != 1) return;
    const bool isString = e.kind == JsonEventKind::String;
    switch (e.path[0]) {
      case kFormatId:
        if (isString) format = std::string(e.text);
        break;
      case kVersionId:
        if (e.kind == JsonEventKind::Int64) version = e.integer;
        break;
      case kReadableFromId:
        if (e.kind == JsonEventKind::Int64) readableFrom = e.integer;
        break;
      case kLearnedAtId:
        if (isString) learnedAt = parseRFC3339(e.text);
        break;
      case kPerWeekId:
        perWeek = isString && (e.text.empty() || readPerWeek(e.text, c.profile));
        learned = perWeek && !e.text.empty();
        break;
      case kFiveId:
      case kSevenId:
        c.sources[e.path[0] == kFiveId ? 0 : 1] =
            isString && e.text == "week" ? PaceSource::Week : PaceSource::Recent;
        break;
    }
  });
  if (bad || format != kFormat) return {};
  const VersionStanding standing = judgeVersion(version, readableFrom, kVersions);
  Parsed out;
  out.later = isNewer(standing);
  // A missing learned_at or per_week gives no choice, and refresh then learns again at once.
  if (standing == VersionStanding::Unknown || standing == VersionStanding::NewerUnreadable ||
      !learnedAt || !perWeek) {
    return out;
  }
  c.learnedAt = learnedAt->seconds;
  out.choice = c;
  out.learned = learned;
  return out;
}

}  // namespace

std::optional<WeekPaceChoice> parseWeekProfile(std::string_view text) {
  Parsed p = parsed(text);
  // An unlearned file still yields a choice, so that refresh can wait a day after it, but it is
  // not handed out here.
  if (!p.learned) return std::nullopt;
  return p.choice;
}

std::optional<WeekPaceChoice> readWeekProfile(int dirFd) {
  std::optional<std::string> text = readProfileFile(dirFd);
  if (!text) return std::nullopt;
  return parseWeekProfile(*text);
}

std::optional<Failure> refreshWeekProfile(int dirFd, std::int64_t now) {
  if (std::optional<std::string> text = readProfileFile(dirFd)) {
    const Parsed kept = parsed(*text);
    // A later version's file is that version's to keep.
    if (kept.later) return std::nullopt;
    const std::optional<WeekPaceChoice>& c = kept.choice;
    // Worked: if the file was learned at kNow, a call at kNow plus a day minus 1 is skipped. A
    // call at kNow plus a day is learned again, and so is any call before kNow (a clock set back).
    // An unlearned file passes this check too, so a short history is retried once a day.
    if (c && c->learnedAt <= now && now - c->learnedAt < kDaySeconds) return std::nullopt;
  }
  // Only the last kProfileDays are read for the profile; the replay below walks every sample
  // through eachSample.
  HistoryRead read = readHistorySince(dirFd, now - kProfileDays * kDaySeconds, now);
  if (read.problem) return read.problem;
  std::optional<WeekProfile> profile = learnWeekProfile(read.samples, now, localHourOfWeek);
  WeekPaceChoice choice;
  choice.learnedAt = now;
  if (profile) choice.profile = *profile;
  // Which pace each window takes: the week's where replaying all the
  // history kept, a sample at a time, found it closer.
  if (profile) {
    PaceReplays replays =
        startPaceReplays(now, kKeepAnySampleSeconds / kDaySeconds, localHourOfWeek);
    std::optional<Failure> failed = eachSample(dirFd, [&](HistorySample s) {
      if (s.fetchedAt <= now) takeSample(replays, s);
    });
    // Failing here returns before the file is replaced, so the old file stays.
    if (failed) return failed;
    const Accuracy replayed = finishPaceReplays(std::move(replays));
    for (WindowKind kind : kWindowKinds) {
      choice.sources[slotOf(kind)] = replayed.kinds[slotOf(kind)].paceFrom;
    }
  }
  // Without one, the time it was tried: the next try is a day on.
  return replaceFile(dirFd, kWeekProfileFileName, profileText(choice, profile.has_value()),
                     "the week profile");
}
