#ifndef ZENTOR_USAGE_STATUS_HISTORY_WEEK_PROFILE_FILE_H_
#define ZENTOR_USAGE_STATUS_HISTORY_WEEK_PROFILE_FILE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "status/history/pace.h"
#include "status/history/week_profile.h"

// The week profile kept beside the history, so that a call whose pace uses
// it reads one small file instead of learning from weeks of samples. The
// caller that appends a sample (under the cache's lock) learns it again
// when it is missing, unreadable, or learned more than a day before (or
// after: a clock set back), and replaces it atomically; a later version's
// file is left alone. With it goes which pace each window uses.

inline constexpr const char* kWeekProfileFileName = "week_profile";

struct WeekPaceChoice {
  std::int64_t learnedAt = 0;
  WeekProfile profile;
  std::array<PaceSource, 2> sources{};  // [slotOf(kind)]
};

// The file's bytes, and what they say; none when they are not a file of
// this program's format that it reads.
std::string weekProfileText(const WeekPaceChoice& choice);
std::optional<WeekPaceChoice> parseWeekProfile(std::string_view text);

// The one in the directory, when there is one this program reads.
std::optional<WeekPaceChoice> readWeekProfile(int dirFd);

// Learns the profile again from the history when it is due at `now`;
// nothing when the history is too short for one (the file, if any, is
// then left as it is). Why it could not be written, when it could not.
std::optional<Failure> refreshWeekProfile(int dirFd, std::int64_t now);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_WEEK_PROFILE_FILE_H_
