#include "core/format_version.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

std::optional<std::int64_t> given(std::int64_t v) {
  return v == kNone ? std::nullopt : std::optional<std::int64_t>(v);
}

TEST(FormatVersion, EveryLaterVersionIsLeftToItsProgram) {
  const FormatVersions ours{3, 1};
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::int64_t version, readableFrom;
    VersionStanding standing;
  } cases[] = {
      {kNone, kNone, VersionStanding::Unknown},
      {0, kNone, VersionStanding::Unknown},
      {-3, kNone, VersionStanding::Unknown},
      {1, kNone, VersionStanding::Older},
      {2, kNone, VersionStanding::Older},
      // A reader bound means nothing below the later version.
      {2, 1, VersionStanding::Older},
      {3, kNone, VersionStanding::Current},
      {3, 7, VersionStanding::Current},
      // Later: readable only when it says so, down to this version.
      {4, kNone, VersionStanding::NewerUnreadable},
      {4, 4, VersionStanding::NewerUnreadable},
      {4, 3, VersionStanding::NewerReadable},
      {4, 1, VersionStanding::NewerReadable},
      {900, 2, VersionStanding::NewerReadable},
      {kMax, kNone, VersionStanding::NewerUnreadable},
      {kMax, 3, VersionStanding::NewerReadable},
      // A bound that is no version of the file promises nothing.
      {4, 0, VersionStanding::NewerUnreadable},
      {4, -1, VersionStanding::NewerUnreadable},
      {4, 5, VersionStanding::NewerUnreadable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judgeVersion(given(c.version), given(c.readableFrom), ours), c.standing)
        << c.version << " readable from " << c.readableFrom;
  }
  // A program whose oldest is its own knows no earlier one.
  EXPECT_EQ(judgeVersion(1, std::nullopt, FormatVersions{2, 2}), VersionStanding::Unknown);
  EXPECT_EQ(judgeVersion(2, std::nullopt, FormatVersions{2, 2}), VersionStanding::Current);
}

}  // namespace
