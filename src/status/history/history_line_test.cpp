/*
 * Checks the history line codec. A sample must encode to the exact fixed layout and decode back
 * unchanged, including texts the fast reader refuses. Lines with other spacing, order or offsets
 * must read through the general reader, while torn, malformed or non-sample lines must not. Header
 * lines must be classed as expected, and sameWindow must treat a reset a few seconds off as the
 * same.
 */
#include "status/history/history_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::int64_t kT = 1'800'000'000;  // 2027-01-15T08:00:00Z

TEST(HistoryLine, WritesTheRecordsWindowsAndReadsThemBack) {
  HistorySample s;
  s.fetchedAt = kT;
  // The text and the seconds name the same moment, kT plus 7200 s, so both must survive the round
  // trip.
  s.fiveHour = SampleWindow{42, "2027-01-15T10:00:00Z", kT + 7200};
  EXPECT_EQ(encodeSampleLine(s),
            "{\"fetched_at\": \"2027-01-15T08:00:00Z\", \"five_hour\": {\"utilization\": 42, "
            "\"resets_at\": \"2027-01-15T10:00:00Z\"}, \"seven_day\": null}\n");

  // Texts that need escapes, or are no date, come back as they went in.
  s.sevenDay = SampleWindow{-3, "soon \"ish\" <\u00e9>", std::nullopt};
  // The second sample has both windows absent, so both null paths are checked too.
  for (const HistorySample& original : {s, HistorySample{kT, std::nullopt, std::nullopt}}) {
    std::string line = encodeSampleLine(original);
    // decodeSampleLine takes a line without its newline; the fast reader needs the closing brace
    // to end the text.
    line.pop_back();
    std::optional<HistorySample> back = decodeSampleLine(line);
    ASSERT_TRUE(back) << line;
    EXPECT_EQ(back->fetchedAt, original.fetchedAt);
    for (WindowKind kind : {WindowKind::FiveHour, WindowKind::SevenDay}) {
      const auto& a = windowOf(original, kind);
      const auto& b = windowOf(*back, kind);
      ASSERT_EQ(a.has_value(), b.has_value());
      if (!a) continue;
      EXPECT_EQ(b->utilization, a->utilization);
      EXPECT_EQ(resetsAtText(*b), resetsAtText(*a));
      EXPECT_EQ(b->reset, a->reset);
    }
  }
}

TEST(HistoryLine, ReadsOtherLayoutsAndRefusesWhatIsNoSample) {
  // Each case says whether the line decodes, and its five-hour figure when it does. The first two
  // need the general reader: another member order, an offset reset, extra spacing, fractional
  // seconds and absent members. "-0" fails the fast reader's leading-zero rule and is read as 0.
  // "042", a fraction, a torn line, a fetched_at that is no time or is missing, a header, an array
  // and an empty line are all refused.
  const struct {
    const char* line;
    bool reads;
    std::int64_t fiveHour;  // the figure, when it reads
  } cases[] = {
      {R"({"seven_day":null,"five_hour":{"resets_at":"2027-01-15T10:00:00+02:00","utilization":7},"fetched_at":"2027-01-15T08:00:00Z"})",
       true, 7},
      {R"( { "fetched_at" : "2027-01-15T08:00:00.5Z", "five_hour": {"utilization": 9} } )", true,
       9},
      {R"({"fetched_at": "2027-01-15T08:00:00Z", "five_hour": {"utilization": -0, "resets_at": ""}, "seven_day": null})",
       true, 0},
      {R"({"fetched_at": "2027-01-15T08:00:00Z", "five_hour": {"utilization": 42, "resets_at": "2027-01-15T1)",
       false, 0},
      {R"({"fetched_at": "2027-01-15T08:00:00Z", "five_hour": {"utilization": 042, "resets_at": ""}, "seven_day": null})",
       false, 0},
      {R"({"fetched_at": "2027-01-15T08:00:00Z", "five_hour": {"utilization": 4.5}})", false, 0},
      {R"({"fetched_at": "yesterday", "five_hour": null})", false, 0},
      {R"({"five_hour": null, "seven_day": null})", false, 0},
      {R"({"format": "zentor-usage-status history", "version": 1})", false, 0},
      {R"([1, 2])", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::optional<HistorySample> s = decodeSampleLine(c.line);
    ASSERT_EQ(s.has_value(), c.reads);
    if (!s) continue;
    // Every line that reads was fetched at kT, the fractional one included, so its half second is
    // dropped.
    EXPECT_EQ(s->fetchedAt, kT);
    ASSERT_TRUE(s->fiveHour);
    EXPECT_EQ(s->fiveHour->utilization, c.fiveHour);
  }
  std::optional<HistorySample> offset = decodeSampleLine(cases[0].line);
  EXPECT_EQ(offset->fiveHour->reset, kT);  // 10:00 at +02:00 is 08:00Z
}

TEST(HistoryLine, KnowsItsHeader) {
  std::string header = historyHeaderLine();
  EXPECT_EQ(header, "{\"format\": \"zentor-usage-status history\", \"version\": 1}\n");
  header.pop_back();
  EXPECT_TRUE(isHistoryHeader(header));
  // The general reader takes the members in either order.
  EXPECT_TRUE(isHistoryHeader(R"({"version":1,"format":"zentor-usage-status history"})"));
  // Only a plain header of another format, or a line that names no format
  // of ours, is foreign; one that names ours but does not read, or gives no
  // version of ours, is damaged, and its file is kept. A later version's is
  // read only when it says this one may.
  const struct {
    const char* line;
    HeaderKind kind;
  } cases[] = {
      {R"({"version":1,"format":"zentor-usage-status history"})", HeaderKind::Ours},
      {R"({"format": "zentor-usage-status history", "version": 1, "readable_from": 1})",
       HeaderKind::Ours},
      {R"({"format": "zentor-usage-status history", "version": 2})", HeaderKind::NewerUnreadable},
      {R"({"format": "zentor-usage-status history", "version": 2, "readable_from": 2})",
       HeaderKind::NewerUnreadable},
      {R"({"format": "zentor-usage-status history", "version": 2, "readable_from": 1})",
       HeaderKind::NewerReadable},
      {R"({"format": "zentor-usage-status history", "version": 9223372036854775807})",
       HeaderKind::NewerUnreadable},
      {R"({"format": "zentor-usage-status history", "version": 0})", HeaderKind::Damaged},
      {R"({"format": "zentor-usage-status history", "version": -1})", HeaderKind::Damaged},
      {R"({"format": "zentor-usage-status history", "version": "2"})", HeaderKind::Damaged},
      {R"({"format": "zentor-usage-status history", "version": 2, "readable_from": "1"})",
       HeaderKind::Damaged},
      {R"({"format": "zentor-usage-status cache", "version": 1})", HeaderKind::Foreign},
      {R"({"fetched_at": "2027-01-15T08:00:00Z", "five_hour": null, "seven_day": null})",
       HeaderKind::Foreign},
      {"null", HeaderKind::Foreign},
      {"{", HeaderKind::Foreign},
      {"", HeaderKind::Foreign},
      {R"({"format": "zentor-usage-status history"})", HeaderKind::Damaged},
      {R"({"format": "zentor-usage-status history", "version": 1)", HeaderKind::Damaged},
      {R"({"format": "zentor-usage-status history", "version": 1}{"fetched_at": "2027-01-15)",
       HeaderKind::Damaged},
  };
  // Each line must be classed as listed; a Newer kind must report a version above this program's,
  // and isHistoryHeader must hold only for Ours.
  for (const auto& c : cases) {
    EXPECT_EQ(judgeHeaderLine(c.line), c.kind) << c.line;
    if (c.kind == HeaderKind::NewerReadable || c.kind == HeaderKind::NewerUnreadable) {
      EXPECT_GT(readHeaderLine(c.line).version, kHistoryFormatVersion) << c.line;
    }
    EXPECT_EQ(isHistoryHeader(c.line), c.kind == HeaderKind::Ours) << c.line;
  }
}

TEST(HistoryLine, SameWindowAllowsAWobblingReset) {
  // Windows with an empty reset text but parsed seconds, so each comparison goes through
  // sameReset.
  auto w = [](std::int64_t u, std::int64_t reset) {
    return std::optional<SampleWindow>(SampleWindow{u, "", reset});
  };
  // A reset three seconds off still counts as the same window.
  EXPECT_TRUE(sameWindow(w(4, kT), w(4, kT + 3)));
  EXPECT_TRUE(sameWindow(std::nullopt, std::nullopt));
  EXPECT_FALSE(sameWindow(w(4, kT), w(5, kT)));
  // A reset five hours off is a different window, though the figure is the same.
  EXPECT_FALSE(sameWindow(w(4, kT), w(4, kT + 5 * 3600)));
  EXPECT_FALSE(sameWindow(w(4, kT), std::nullopt));
  // Without parsed seconds the reset texts decide, and they must match exactly.
  EXPECT_TRUE(
      sameWindow(SampleWindow{4, "later", std::nullopt}, SampleWindow{4, "later", std::nullopt}));
  EXPECT_FALSE(
      sameWindow(SampleWindow{4, "later", std::nullopt}, SampleWindow{4, "", std::nullopt}));
}

}  // namespace
