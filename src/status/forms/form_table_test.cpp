/*
 * Checks the form table end to end. Each case parses a -format value with parseForm and renders a
 * StatusView at the fixed moment kNow, then compares the exact bytes the form prints. Other cases
 * check which forms read the history or the sessions, their exit statuses and their config-error
 * markers. fresh and failed each build one successful or failed attempt, and viewOf pairs the
 * latest attempt with the last fresh one. The view builders add history, pace ranges or a week
 * profile on top of freshView. Local clock times follow TZ, so the SwiftbarTest fixture and the
 * zone test set TZ and put it back.
 */
#include "status/forms/form_table.h"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "record/failures.h"
#include "status/forms/shown.h"
#include "status/os/platform.h"

namespace {

// The parse result is dereferenced without a check, so callers pass only well-formed timestamps.
Instant at(const char* timestamp) { return *parseRFC3339(timestamp); }

// Every case is seen at this moment.
const Instant kNow = at("2026-12-16T10:00:00Z");

// Builds a successful attempt: Stale and Error keep their defaults, and extra sets
// ExtraUsage.Enabled, which json prints as extra_usage.enabled.
Usage fresh(const char* fetchedAt, std::optional<Window> fiveHour, std::optional<Window> sevenDay,
            bool extra = false) {
  Usage r;
  r.FiveHour = std::move(fiveHour);
  r.SevenDay = std::move(sevenDay);
  r.ExtraUsage.Enabled = extra;
  r.FetchedAt = fetchedAt;
  return r;
}

// Builds a failed attempt with no windows, so any figures in a view come only from its LastFresh.
// retryAfter is a delay in seconds.
Usage failed(const char* fetchedAt, const std::string& error, std::int64_t retryAfter = 0) {
  Usage r;
  r.FetchedAt = fetchedAt;
  r.Stale = true;
  r.Error = error;
  r.RetryAfter = retryAfter;
  return r;
}

// 42% resetting in 2h13m, 17% in 4d21h: the figures of the usual case.
const Usage kFresh = fresh("2026-12-16T09:58:00Z", Window{42, "2026-12-16T12:13:00Z"},
                           Window{17, "2026-12-21T07:00:00Z"}, true);
// An error text that the short status reads as offline.
const char* kOffline =
    "Get \"https://usage.test/api/oauth/usage\": could not resolve host: usage.test";

// NextRequestAt is fixed one minute after kNow. NextRequestWhy keeps its default, which json
// prints as "now".
StatusView viewOf(std::optional<Usage> latest, std::optional<Usage> lastFresh) {
  StatusView v;
  v.Latest = std::move(latest);
  v.LastFresh = std::move(lastFresh);
  v.NextRequestAt = at("2026-12-16T10:01:00Z");
  v.ReadsHistory = true;
  return v;
}

// Builds the view after a successful fetch: one record is both the latest attempt and the last
// fresh one, and json reports the next request's reason as max_age.
StatusView freshView(const Usage& r) {
  StatusView v = viewOf(r, r);
  v.NextRequestWhy = NextRequestReason::MaxAge;
  return v;
}

// A format that fails to parse is reported with its text; the form is always rendered at kNow.
std::string render(const StatusView& view, const char* format, RenderOptions options = {}) {
  Result<OutputForm> f = parseForm(format);
  EXPECT_EQ(failureOf(f), nullptr) << format;
  return renderStatus(view, valueOf(f), options, kNow);
}

TEST(FormatsTest, DurationsKeepTheirTwoLargestUnits) {
  struct Case {
    std::int64_t seconds;
    const char* until;  // a countdown, up to the minute
    const char* since;  // an age, cut to the minute
  };
  const std::int64_t longest = std::numeric_limits<std::int64_t>::max();
  // Below a minute, both forms show seconds, and negatives show 0s. From a minute up, a countdown
  // rounds up to the next minute and an age cuts down. For example, 7979 s is 2h12m59s: the
  // countdown says 2h13m and the age 2h12m. Only the two largest units stay, and a zero second
  // unit is dropped. So 90061 s (1d1h1m1s) shows 1d1h, and 86400 s shows 1d.
  const Case cases[] = {
      {-5, "0s", "0s"},
      {0, "0s", "0s"},
      {42, "42s", "42s"},
      {59, "59s", "59s"},
      {60, "1m", "1m"},
      {61, "2m", "1m"},
      {299, "5m", "4m"},
      {3599, "1h", "59m"},
      {3600, "1h", "1h"},
      {7980, "2h13m", "2h13m"},
      {7979, "2h13m", "2h12m"},
      // A reset exactly 3 h away seen a fraction of a second after the minute.
      {10799, "3h", "2h59m"},
      {86399, "1d", "23h59m"},
      {86400, "1d", "1d"},
      {421200, "4d21h", "4d21h"},
      {421199, "4d21h", "4d20h"},
      {90061, "1d1h", "1d1h"},
      {8640000, "100d", "100d"},
      {longest, "106751991167300d15h", "106751991167300d15h"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatDuration(c.seconds), c.until) << c.seconds;
    EXPECT_EQ(formatAge(c.seconds), c.since) << c.seconds;
  }
}

TEST(FormatsTest, ParsesNamesAndTemplates) {
  for (std::string_view name : {"plain", "tmux", "swiftbar", "json"}) {
    Result<OutputForm> f = parseForm(name);
    ASSERT_EQ(failureOf(f), nullptr) << name;
    EXPECT_EQ(valueOf(f).name, name);
  }

  // {{ and }} are literal braces. {{5h}} and the space after it form one text piece, "{5h} ". The
  // closing }}} is the field's own brace followed by a literal }, so five pieces come out.
  Result<OutputForm> t = parseForm("{{5h}} {five_hour}/{seven_day_reset}}}");
  ASSERT_EQ(failureOf(t), nullptr);
  const OutputForm& f = valueOf(t);
  EXPECT_EQ(f.name, "{fields}");
  ASSERT_EQ(f.pieces.size(), 5u);
  EXPECT_EQ(f.pieces[0].text, "{5h} ");
  EXPECT_TRUE(f.pieces[1].isField);
  EXPECT_EQ(f.pieces[1].field, TemplateField::FiveHour);
  EXPECT_EQ(f.pieces[2].text, "/");
  EXPECT_EQ(f.pieces[3].field, TemplateField::SevenDayReset);
  EXPECT_EQ(f.pieces[4].text, "}");
  EXPECT_FALSE(f.pieces[4].isField);
}

TEST(FormatsTest, RefusesUnknownNamesAndBadTemplates) {
  const std::string fields =
      "(fields: {five_hour}, {five_hour_reset}, {seven_day}, {seven_day_reset}, {age}, {status}, "
      "{five_hour_projected}, {seven_day_projected}, {five_hour_runs_out}, {seven_day_runs_out}, "
      "{five_hour_spark}, {seven_day_spark}, {five_hour_projected_low}, "
      "{five_hour_projected_high}, {seven_day_projected_low}, {seven_day_projected_high}, "
      "{five_hour_affordable}, {seven_day_affordable}, {sessions_left})";
  // parseForm builds this text from kForms. The status names are joined by ", " right to the end,
  // because listed gets ", " as its last word too. The history-only names follow, ending in " and
  // ". Reordering or adding a row changes the text.
  const std::string notAFormat =
      "not a format (plain, tmux, swiftbar, json, waybar, i3blocks, polybar, none, or a template "
      "with {fields}; csv, svg, heatmap, accuracy and accuracy-json with -history)";
  struct Case {
    const char* format;
    std::string want;
  };
  // The first two hold no brace, so they meet the exact, case-sensitive name lookup and fail as
  // not a format. The rest hold a brace and go to the template parser. Spaces inside braces are
  // kept, so { age } is an unknown field just like {}. A } after a complete field, as in {age}},
  // counts as unmatched.
  const Case cases[] = {
      {"", notAFormat},
      {"Plain", notAFormat},
      {"5h {five_hours}", "unknown template field {five_hours} " + fields},
      {"{}", "unknown template field {} " + fields},
      {"{ age }", "unknown template field { age } " + fields},
      {"{status", "template has a \"{\" without its \"}\" (write \"{{\" for a brace)"},
      {"{age}}", "template has a \"}\" without its \"{\" (write \"}}\" for a brace)"},
      {"a } b", "template has a \"}\" without its \"{\" (write \"}}\" for a brace)"},
  };
  for (const Case& c : cases) {
    Result<OutputForm> f = parseForm(c.format);
    const Failure* failure = failureOf(f);
    ASSERT_NE(failure, nullptr) << c.format;
    EXPECT_EQ(failure->text, c.want) << c.format;
  }
}

TEST(FormatsTest, StatusLines) {
  struct Case {
    const char* name;
    StatusView view;
    const char* plain;
    const char* tmux;
  };
  // With the default options, 70 takes the warn colour and 90 the crit colour in bold, while 69
  // takes none, so a figure equal to a level counts as reaching it. A reset that is not a
  // timestamp shows no countdown. A reset at kNow shows "reset" with no figure or colour. A failed
  // attempt adds its short status and the age of the last fresh figures: 09:58 to 10:00 gives "2m
  // old". Figures fetched after kNow are 0s old.
  const Case cases[] = {
      {"fresh", freshView(kFresh), "5h 42% 2h13m \u00b7 7d 17% 4d21h\n",
       "5h 42% 2h13m \u00b7 7d 17% 4d21h\n"},
      {"levels: warn and crit are inclusive",
       freshView(fresh("2026-12-16T09:58:00Z", Window{70, "2026-12-16T10:00:42Z"},
                       Window{90, "2026-12-16T10:05:00Z"})),
       "5h 70% 42s \u00b7 7d 90% 5m\n",
       "#[fg=#904800]5h 70% 42s#[fg=default] \u00b7 #[fg=#ac107c,bold]7d 90% "
       "5m#[fg=default,nobold]\n"},
      {"below warn, and a reset time that is not a date",
       freshView(fresh("2026-12-16T09:58:00Z", Window{69, "soon"}, Window{3, ""})),
       "5h 69% \u00b7 7d 3%\n", "5h 69% \u00b7 7d 3%\n"},
      {"a passed reset shows no figure, and no colour",
       freshView(fresh("2026-12-16T04:00:00Z", Window{95, "2026-12-16T10:00:00Z"},
                       Window{91, "2026-12-21T07:00:00Z"})),
       "5h reset \u00b7 7d 91% 4d21h\n",
       "5h reset \u00b7 #[fg=#ac107c,bold]7d 91% 4d21h#[fg=default,nobold]\n"},
      {"a missing window is left out",
       freshView(fresh("2026-12-16T09:58:00Z", std::nullopt, Window{17, "soon"})), "7d 17%\n",
       "7d 17%\n"},
      {"no windows at all", freshView(fresh("2026-12-16T09:58:00Z", std::nullopt, std::nullopt)),
       "no usage windows\n", "no usage windows\n"},
      {"failed after fresh: old figures, status and age",
       viewOf(failed("2026-12-16T09:59:00Z", kOffline), kFresh),
       "5h 42% 2h13m \u00b7 7d 17% 4d21h \u00b7 offline \u00b7 2m old\n",
       "5h 42% 2h13m \u00b7 7d 17% 4d21h \u00b7 offline \u00b7 2m old\n"},
      {"failed with no fresh record",
       viewOf(failed("2026-12-16T09:59:00Z", kOffline), std::nullopt), "offline\n", "offline\n"},
      {"nothing yet", viewOf(std::nullopt, std::nullopt), "no figures yet\n", "no figures yet\n"},
      {"figures fetched in the future are 0s old",
       viewOf(failed("2026-12-16T09:59:00Z", kOffline),
              fresh("2026-12-16T11:00:00Z", Window{1, "soon"}, std::nullopt)),
       "5h 1% \u00b7 offline \u00b7 0s old\n", "5h 1% \u00b7 offline \u00b7 0s old\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render(c.view, "plain"), c.plain) << c.name;
    EXPECT_EQ(render(c.view, "tmux"), c.tmux) << c.name;
  }

  // With warn 10 and crit 20, 42% takes the crit colour and 17% the warn colour, so the levels
  // come from the options.
  RenderOptions levels;
  levels.warn = 10;
  levels.crit = 20;
  EXPECT_EQ(render(freshView(kFresh), "tmux", levels),
            "#[fg=#ac107c,bold]5h 42% 2h13m#[fg=default,nobold] \u00b7 #[fg=#904800]7d 17% "
            "4d21h#[fg=default]\n");
}

TEST(FormatsTest, ShortStatusFromTheNewestError) {
  struct Case {
    Usage latest;
    const char* want;
  };
  auto at959 = [](const Failure& f, std::int64_t retryAfter = 0) {
    return failed("2026-12-16T09:59:00Z", f.text, retryAfter);
  };
  // The retry countdown runs to the attempt time plus its delay. For example, 09:59 plus 180 s is
  // 10:02, 2m after kNow, and 09:59:50 plus 30 s leaves 20s. A delay that ends at kNow, such as
  // 09:59 plus 60 s, drops the countdown. A day and the int64 maximum both show 5h59m. An attempt
  // stamped after kNow shows no more than its 2m delay. Error texts that match no kind give
  // "error".
  const Case cases[] = {
      {at959(keychainUnreadable("Zentor Code-credentials")), "sign in"},
      {at959(noAccessToken()), "sign in"},
      {at959(unauthorized()), "token expired"},
      // The retry delay counts from the attempt, not from now.
      {at959(rateLimited(), 180), "rate limited, retry in 2m"},
      {failed("2026-12-16T09:59:50Z", rateLimited().text, 30), "rate limited, retry in 20s"},
      {at959(rateLimited(), 60), "rate limited"},
      {at959(rateLimited(), std::numeric_limits<std::int64_t>::max()),
       "rate limited, retry in 5h59m"},
      {at959(rateLimited(), 86400), "rate limited, retry in 5h59m"},
      {failed("2026-12-16T10:30:00Z", rateLimited().text, 120), "rate limited, retry in 2m"},
      {at959(rateLimited()), "rate limited"},
      {at959(exchangeFailed("https://usage.test/api/oauth/usage", "connection refused")),
       "offline"},
      {at959(exchangeFailed("https://usage.test/api/oauth/usage",
                            "operation timed out after 8000 milliseconds with 0 bytes received")),
       "timed out"},
      {at959(answerUnparsable(Failure{"invalid character '<'"})), "bad answer"},
      {at959(unexpectedStatus(503)), "HTTP 503"},
      {at959(programNotFound("zentor-usage")), "cannot run zentor-usage"},
      {at959(childTimedOut("/opt/zu", 8000)), "timed out"},
      {at959(childExited("/opt/zu", 3)), "zentor-usage failed"},
      {failed("2026-12-16T09:59:00Z", "something else entirely"), "error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render(viewOf(c.latest, std::nullopt), "{status}"), std::string(c.want) + "\n")
        << c.latest.Error;
  }
  // A fresh view has no status to report, so the field is empty and only the brackets around it
  // remain.
  EXPECT_EQ(render(freshView(kFresh), "[{status}]"), "[]\n");
}

// Without a Keychain (Linux) the query's Keychain message would send the
// user looking for one: the forms that show the error say what to do.
TEST(FormatsTest, TellsWhereTheSignInGoes) {
  // failureText swaps the keychain error for kSignInAdvice only when there is no keychain. With a
  // keychain, and for every other error here, the text stays as it was.
  const std::string keychain = keychainUnreadable("Zentor Code-credentials").text;
  const struct {
    std::string error;
    bool hasKeychain;
    std::string told;
  } cases[] = {
      {keychain, false, std::string(kSignInAdvice)},
      {keychain, true, keychain},
      {noAccessToken().text, false, noAccessToken().text},
      {unauthorized().text, false, unauthorized().text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(failureText(c.error, c.hasKeychain), c.told);
  }
  // The forms tell it as this platform has it.
  const std::string told = failureText(keychain, hasKeychain());
  const StatusView view = viewOf(failed("2026-12-16T09:59:00Z", keychain), {});
  EXPECT_NE(render(view, "swiftbar").find("\nError: " + told + " | "), std::string::npos);
  EXPECT_NE(render(view, "json").find("\"error\": \"" + told + "\""), std::string::npos);
  EXPECT_EQ(render(view, "{status}"), "sign in\n");
}

TEST(FormatsTest, TemplateFields) {
  const char* all = "{five_hour}|{five_hour_reset}|{seven_day}|{seven_day_reset}|{age}|{status}";
  struct Case {
    const char* name;
    StatusView view;
    const char* want;
  };
  // The fields are joined by | so that each empty one stays visible. Without a fresh record, every
  // figure field is empty and only {status} has text. In the last case, the five-hour reset at
  // 09:00 has passed, so its figure and countdown are empty. "Monday" is not a timestamp, so the
  // week shows 30% with an empty countdown. The age from 04:00 to 10:00 is 6h.
  const Case cases[] = {
      {"fresh", freshView(kFresh), "42%|2h13m|17%|4d21h|2m|\n"},
      {"stale", viewOf(failed("2026-12-16T09:59:00Z", kOffline), kFresh),
       "42%|2h13m|17%|4d21h|2m|offline\n"},
      {"no figures", viewOf(failed("2026-12-16T09:59:00Z", kOffline), std::nullopt),
       "|||||offline\n"},
      {"passed reset and non-date reset",
       freshView(
           fresh("2026-12-16T04:00:00Z", Window{95, "2026-12-16T09:00:00Z"}, Window{30, "Monday"})),
       "||30%||6h|\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.view, all), c.want) << c.name;
  // Read left to right: {{ is a literal {, then the field, then }} a literal }, a space, then }}
  // and {{, giving "{42%} }{".
  EXPECT_EQ(render(freshView(kFresh), "{{{five_hour}}} }}{{"), "{42%} }{\n");
}

TEST(FormatsTest, JsonShowsTheFiguresAndTheAttempt) {
  // The fetch at 04:00:00.5 is printed in whole seconds. Its age, 21599, is the 21599.5 s up to
  // kNow cut down. The five-hour reset falls at kNow, so resets_in is 0 and expired is true, while
  // the non-timestamp "Monday" has resets_in null. remaining is 100 minus utilization. The pace
  // fields are null here because one window has expired and the other has no reset time.
  EXPECT_EQ(render(freshView(fresh("2026-12-16T04:00:00.5Z", Window{95, "2026-12-16T10:00:00Z"},
                                   Window{30, "Monday"}, true)),
                   "json"),
            R"({
  "five_hour": {
    "utilization": 95,
    "resets_at": "2026-12-16T10:00:00Z",
    "resets_in": 0,
    "expired": true,
    "projected": null,
    "runs_out_at": null,
    "projected_low": null,
    "projected_high": null,
    "pace_from": null,
    "affordable_rate": null,
    "remaining": 5
  },
  "seven_day": {
    "utilization": 30,
    "resets_at": "Monday",
    "resets_in": null,
    "expired": false,
    "projected": null,
    "runs_out_at": null,
    "projected_low": null,
    "projected_high": null,
    "pace_from": null,
    "affordable_rate": null,
    "remaining": 70
  },
  "binding": null,
  "sessions_left": null,
  "extra_usage": {
    "enabled": true
  },
  "fetched_at": "2026-12-16T04:00:00Z",
  "age": 21599,
  "stale": false,
  "next_request_at": "2026-12-16T10:01:00Z",
  "next_request_reason": "max_age"
}
)");

  // The form's timestamps are UTC with whole seconds, whatever the child wrote.
  for (const char* written : {"2026-12-16T09:58:00.999Z", "2026-12-16T10:58:00+01:00"}) {
    // A fractional second is cut, and an offset is folded into UTC: 10:58 at +01:00 is 09:58Z.
    SCOPED_TRACE(written);
    const std::string out = render(freshView(fresh(written, std::nullopt, std::nullopt)), "json");
    EXPECT_NE(out.find("\n  \"fetched_at\": \"2026-12-16T09:58:00Z\",\n"), std::string::npos)
        << out;
  }

  // The projection scales the figure by the whole window over the part that had passed at the
  // fetch. The five-hour window began at 07:13, 165 of its 300 minutes before 09:58, so 42 becomes
  // 76. The 168 h week had run 50 h 58 m, so 17 becomes 56. affordable_rate is the share left per
  // hour from kNow to the reset: 58 over 2 h 13 m is 26.2, and 83 over 117 h is 0.7. Problems
  // appear as cache_error.
  StatusView stale = viewOf(failed("2026-12-16T09:59:00Z", kOffline), kFresh);
  stale.Problems = {Failure{"cache directory /c is writable by others"}};
  stale.NextRequestWhy = NextRequestReason::Backoff;
  EXPECT_EQ(render(stale, "json"), R"({
  "five_hour": {
    "utilization": 42,
    "resets_at": "2026-12-16T12:13:00Z",
    "resets_in": 7980,
    "expired": false,
    "projected": 76,
    "runs_out_at": null,
    "projected_low": null,
    "projected_high": null,
    "pace_from": "recent",
    "affordable_rate": 26.2,
    "remaining": 58
  },
  "seven_day": {
    "utilization": 17,
    "resets_at": "2026-12-21T07:00:00Z",
    "resets_in": 421200,
    "expired": false,
    "projected": 56,
    "runs_out_at": null,
    "projected_low": null,
    "projected_high": null,
    "pace_from": "recent",
    "affordable_rate": 0.7,
    "remaining": 83
  },
  "binding": null,
  "sessions_left": null,
  "extra_usage": {
    "enabled": true
  },
  "fetched_at": "2026-12-16T09:58:00Z",
  "age": 120,
  "stale": true,
  "error": "Get \"https://usage.test/api/oauth/usage\": could not resolve host: usage.test",
  "next_request_at": "2026-12-16T10:01:00Z",
  "next_request_reason": "backoff",
  "cache_error": "cache directory /c is writable by others"
}
)");

  // A failed attempt without a text has no "error" to show.
  for (const StatusView& none :
       {viewOf(std::nullopt, std::nullopt), viewOf(failed("2026-12-16T09:59:00Z", ""), {})}) {
    std::string want = R"({
  "five_hour": null,
  "seven_day": null,
  "binding": null,
  "sessions_left": null,
  "extra_usage": {
    "enabled": false
  },
  "fetched_at": null,
  "age": null,
  "stale": true,
)";
    want += "  \"next_request_at\": \"2026-12-16T10:01:00Z\",\n";
    want += "  \"next_request_reason\": \"now\"\n}\n";
    EXPECT_EQ(render(none, "json"), want);
  }
}

// Local times come from TZ; set for the test and put back after.
class SwiftbarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The caller's TZ is kept, or its absence recorded by an empty saved_, so that TearDown can
    // restore exactly that.
    const char* tz = std::getenv("TZ");
    if (tz) saved_ = tz;
    setenv("TZ", "CET-1", 1);  // UTC+1, spelled out so no zone files are needed
    // tzset makes the C library reread TZ; without it, the change may not reach local-time
    // conversions.
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(SwiftbarTest, TitleThenDetailsThenRefresh) {
  RenderOptions options;
  options.refresh = {"/opt/zu/bin/zentor-usage-status", "", ""};
  // With TZ at UTC+1, the reset at 12:13Z reads 13:13 and the fetch at 09:58Z reads 10:58. The
  // refresh item passes -refresh alone because the cache directory and program are empty. "up to
  // 17%/d" is the 83 left over 4.875 days.
  EXPECT_EQ(render(freshView(kFresh), "swiftbar", options),
            "5h 42% 2h13m \u00b7 7d 17% 4d21h\n"
            "---\n"
            "5-hour window: 42%, resets 13:13 (in 2h13m)\n"
            "on pace for 76% at the reset\n"
            "up to 26%/h lasts until 13:13\n"
            "7-day window: 17%, resets Mon 21 Dec 08:00 (in 4d21h)\n"
            "on pace for 56% at the reset\n"
            "up to 17%/d lasts until Mon 21 Dec 08:00\n"
            "Extra usage: on\n"
            "Fetched 10:58 (2m ago)\n"
            "---\n"
            "Refresh | bash=/opt/zu/bin/zentor-usage-status param1=-refresh terminal=false "
            "refresh=true\n");

  // The error's | would split the swiftbar item and its newline would break the line, so the
  // dropdown shows another character and a space in their place. The fetch at 20:00Z the day
  // before is shown with its day and is 14h old. The passed five-hour reset at 01:00Z reads 02:00,
  // with no figure. Paths with a space or an apostrophe are double-quoted.
  StatusView stale = viewOf(
      failed("2026-12-16T09:59:00Z", "usage endpoint | returned\nHTTP 500"),
      fresh("2026-12-15T20:00:00Z", Window{95, "2026-12-16T01:00:00Z"}, Window{30, "next week"}));
  stale.Problems = {Failure{"cannot write /c/status.cache: read-only file system"}};
  options.refresh = {"/Applications/Zentor Usage/zentor-usage-status", "/tmp/c",
                     "/opt/it's/zentor-usage"};
  EXPECT_EQ(render(stale, "swiftbar", options),
            "5h reset \u00b7 7d 30% \u00b7 error \u00b7 14h old\n"
            "---\n"
            "5-hour window: reset at 02:00, new figure on the next request\n"
            "7-day window: 30%, resets next week\n"
            "Extra usage: off\n"
            "Fetched Tue 15 Dec 21:00 (14h ago)\n"
            "Error: usage endpoint \u00a6 returned HTTP 500 | emojize=false\n"
            "Cache: cannot write /c/status.cache: read-only file system | emojize=false\n"
            "---\n"
            "Refresh | bash=\"/Applications/Zentor Usage/zentor-usage-status\" param1=-refresh "
            "param2=-cache-dir param3=/tmp/c param4=-program param5=\"/opt/it's/zentor-usage\" "
            "terminal=false refresh=true\n");

  // With no fresh figures, the title is the short status "sign in", and the dropdown says no
  // figures yet before showing the error.
  EXPECT_EQ(render(viewOf(failed("2026-12-16T09:59:00Z", "no accessToken in credentials"), {}),
                   "swiftbar", options),
            "sign in\n---\nNo figures yet\nError: no accessToken in credentials | "
            "emojize=false\n---\n"
            "Refresh | bash=\"/Applications/Zentor Usage/zentor-usage-status\" param1=-refresh "
            "param2=-cache-dir param3=/tmp/c param4=-program param5=\"/opt/it's/zentor-usage\" "
            "terminal=false refresh=true\n");
}

// The usual figures with the ranges the back-test gave: -12 to +12 at half
// the five-hour window (it is 55% in), -20.4 to +30.6 at a quarter of the
// week (30% in).
StatusView rangedView() {
  StatusView view = freshView(kFresh);
  view.PaceRanges.ranges[slotOf(WindowKind::FiveHour)][1] = ErrorRange{-12, 12};
  view.PaceRanges.ranges[slotOf(WindowKind::SevenDay)][0] = ErrorRange{-20.4, 30.6};
  return view;
}

TEST_F(SwiftbarTest, TheRangeOfEachProjection) {
  const StatusView view = rangedView();
  RenderOptions remaining;
  remaining.remaining = true;
  RenderOptions ascii;
  ascii.ascii = true;
  const char* fields =
      "{five_hour_projected_low}-{five_hour_projected_high}|"
      "{seven_day_projected_low}-{seven_day_projected_high}";
  // The five-hour range of ±12 around 76 gives 64–88. The week's −20.4 and +30.6 around 56 give
  // 35.6 and 86.6, shown as 36–87. Under remaining, each range flips to 100 minus its ends: 12–36
  // and 13–64. ascii swaps the range's dash for a hyphen, and waybar carries the same text with
  // escaped newlines.
  const struct {
    const char* format;
    RenderOptions options;
    const char* shown;
  } cases[] = {
      {"swiftbar", {}, "\non pace for 76% (64\u201388%) at the reset\n"},
      {"swiftbar", {}, "\non pace for 56% (36\u201387%) at the reset\n"},
      // What is left runs the other way.
      {"swiftbar", remaining, "\non pace for 24% left (12\u201336%) at the reset\n"},
      {"swiftbar", ascii, "\non pace for 76% (64-88%) at the reset\n"},
      {"waybar", {}, "\\non pace for 76% (64\u201388%) at the reset\\n"},
      {"json", {}, "\"projected_low\": 64,\n    \"projected_high\": 88,"},
      {"json", {}, "\"projected_low\": 36,\n    \"projected_high\": 87,"},
      {fields, {}, "64-88|36-87\n"},
      {fields, remaining, "12-36|13-64\n"},
  };
  for (const auto& c : cases) {
    const std::string out = render(view, c.format, c.options);
    EXPECT_NE(out.find(c.shown), std::string::npos) << c.format << "\n" << out;
  }

  // Without a range for the point the window is at, none is shown.
  StatusView elsewhere = freshView(kFresh);
  elsewhere.PaceRanges.ranges[slotOf(WindowKind::FiveHour)][0] = ErrorRange{-12, 12};
  EXPECT_EQ(render(elsewhere, fields), "-|-\n");
  EXPECT_NE(render(elsewhere, "json").find("\"projected_low\": null"), std::string::npos);
  // Stale figures draw no projection, so no range either.
  StatusView stale = rangedView();
  stale.Latest = failed("2026-12-16T09:59:00Z", kOffline);
  EXPECT_EQ(render(stale, fields), "-|-\n");
}

// 80% at 09:58 in a window that began at 07:13: at that average it reaches
// 100% at 10:39:15 UTC (11:39 here) and would reach 145% by the reset.
StatusView pacedView() {
  StatusView view = freshView(fresh("2026-12-16T09:58:00Z", Window{80, "2026-12-16T12:13:00Z"},
                                    Window{17, "2026-12-21T07:00:00Z"}));
  const std::int64_t reset = at("2026-12-16T12:13:00Z").seconds;
  for (const auto& [when, figure] :
       {std::pair{"2026-12-16T07:30:00Z", 10}, std::pair{"2026-12-16T08:50:00Z", 40}}) {
    HistorySample s;
    s.fetchedAt = at(when).seconds;
    s.fiveHour = SampleWindow{figure, "2026-12-16T12:13:00Z", reset};
    view.History.push_back(s);
  }
  return view;
}

TEST_F(SwiftbarTest, PaceInEveryForm) {
  const StatusView view = pacedView();
  // 80% after 165 of 300 minutes projects 80 × 300 / 165 = 145. 100% comes after 165 × 100 / 80 =
  // 206.25 minutes, at 10:39:15Z, which is 11:39 at UTC+1. The week's 56% never reaches 100, so
  // its run-out field is empty. The week's sparkline field is also empty, since the samples carry
  // no seven-day window.
  EXPECT_EQ(render(view,
                   "{five_hour_projected}|{five_hour_runs_out}|{seven_day_projected}|"
                   "{seven_day_runs_out}|{five_hour_spark}|{seven_day_spark}"),
            "145%|11:39|56%||▃▁▁▇▁█|\n");
  std::string menu = render(view, "swiftbar");
  EXPECT_NE(menu.find("5-hour window: 80%, resets 13:13 (in 2h13m)\n"
                      "at this pace: limit at 11:39\n"
                      "up to 9%/h lasts until 13:13\n"
                      "7-day window: 17%, resets Mon 21 Dec 08:00 (in 4d21h)\n"
                      "on pace for 56% at the reset\n"),
            std::string::npos)
      << menu;
  std::string json = render(view, "json");
  EXPECT_NE(json.find("\"projected\": 145,\n    \"runs_out_at\": \"2026-12-16T10:39:15Z\""),
            std::string::npos)
      << json;

  // -pace adds the projection to plain and tmux, and tmux colours by it:
  // 17% is heading for 56%, past -warn 50.
  RenderOptions paced;
  paced.pace = true;
  paced.warn = 50;
  paced.crit = 100;
  // -pace appends each window's projection after an arrow.
  EXPECT_EQ(render(view, "plain", paced), "5h 80% 2h13m →145% · 7d 17% 4d21h →56%\n");
  // Under -pace, tmux colours by the projection: 145 is at or above crit 100, and 56 is above warn
  // 50.
  EXPECT_EQ(render(view, "tmux", paced),
            "#[fg=#ac107c,bold]5h 80% 2h13m →145%#[fg=default,nobold] · "
            "#[fg=#904800]7d 17% 4d21h →56%#[fg=default]\n");
  paced.pace = false;
  // Without -pace, the colour follows the figure: 80 reaches warn 50, and 17 reaches neither
  // level.
  EXPECT_EQ(render(view, "tmux", paced), "#[fg=#904800]5h 80% 2h13m#[fg=default] · 7d 17% 4d21h\n");
  // Too early in the window to say: no projection, and the figure colours.
  paced.pace = true;
  // The reset at 14:50 puts the window's start at 09:50, eight minutes before the fetch. That is
  // too early for a projection, so 60 colours warn by itself.
  StatusView early =
      freshView(fresh("2026-12-16T09:58:00Z", Window{60, "2026-12-16T14:50:00Z"}, std::nullopt));
  EXPECT_EQ(render(early, "tmux", paced), "#[fg=#904800]5h 60% 4h50m#[fg=default]\n");
}

// Four five-hour windows of the last days, each rising 50 points while the
// week rose 5: a full window costs 10 of the week, and at 17% used the week
// holds 8.3 more.
StatusView plannedView() {
  StatusView view = pacedView();
  view.ReadsSessions = true;
  const std::int64_t weekReset = at("2026-12-21T07:00:00Z").seconds;
  for (std::int64_t k = 1; k <= 4; ++k) {
    const std::int64_t reset = kNow.seconds - k * 6 * 3600;
    for (std::int64_t step = 0; step <= 5; ++step) {
      HistorySample s;
      // For k from 1 to 4, the window reset k × 6 h before kNow. Six samples 10 minutes apart
      // start 4 h before each reset, with the five-hour figure climbing from 0 to 50 while the
      // week climbs 5 points from 17 − 5k.
      s.fetchedAt = reset - 4 * 3600 + step * 600;
      s.fiveHour = SampleWindow{10 * step, "", reset};
      s.sevenDay = SampleWindow{17 - 5 * k + step, "", weekReset};
      view.History.push_back(s);
    }
  }
  // k counts back from the newest window, and pacedView's two samples come first, so the samples
  // are put back in fetch order.
  sortByFetch(view.History);
  return view;
}

TEST_F(SwiftbarTest, PlanFiguresInEveryForm) {
  const StatusView view = plannedView();
  // 9%/h is the 20 left over the 2 h 13 m to the reset, and 17%/d is 83 over 4.875 days. json
  // gives the hourly rate as 9.0.
  EXPECT_EQ(render(view, "{five_hour_affordable}|{seven_day_affordable}|{sessions_left}"),
            "9%/h|17%/d|8.3\n");
  const std::string menu = render(view, "swiftbar");
  EXPECT_NE(menu.find("up to 9%/h lasts until 13:13\n"), std::string::npos) << menu;
  EXPECT_NE(menu.find("up to 17%/d lasts until Mon 21 Dec 08:00\n"
                      "About 8.3 more full 5-hour sessions this week\n"
                      "Extra usage"),
            std::string::npos)
      << menu;
  EXPECT_NE(render(view, "waybar").find("About 8.3 more full 5-hour sessions this week"),
            std::string::npos);
  const std::string json = render(view, "json");
  EXPECT_NE(json.find("\"affordable_rate\": 9.0,\n    \"remaining\": 20\n"), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"binding\": \"five_hour\",\n  \"sessions_left\": 8.3,\n"),
            std::string::npos)
      << json;

  // Too little history: the dropdown says why, json and the field are empty.
  StatusView young = pacedView();
  // pacedView has no earlier five-hour windows, so there is nothing to learn the sessions from.
  young.ReadsSessions = true;
  EXPECT_NE(
      render(young, "swiftbar").find("5-hour sessions left this week: not enough history yet"),
      std::string::npos);
  EXPECT_NE(render(young, "json").find("\"sessions_left\": null"), std::string::npos);
  EXPECT_EQ(render(young, "{sessions_left}"), "\n");

  // -show ...,binding: the window that stops the user first leads the line
  // and i3blocks' short text.
  RenderOptions binding;
  binding.binding = true;
  StatusView week = freshView(fresh("2026-12-16T09:58:00Z", Window{20, "2026-12-16T12:13:00Z"},
                                    Window{100, "2026-12-21T07:00:00Z"}));
  // With binding, the 7-day window at 100% leads, ahead of the 5-hour window at 20%. Without
  // binding, the 5-hour window comes first.
  EXPECT_EQ(render(week, "plain", binding), "7d 100% 4d21h \u00b7 5h 20% 2h13m\n");
  EXPECT_EQ(render(week, "plain"), "5h 20% 2h13m \u00b7 7d 100% 4d21h\n");
  const std::string blocks = "7d 100% 4d21h \u00b7 5h 20% 2h13m\n7d 100% 4d21h\n";
  // i3blocks' second line, the short text, holds the leading window alone.
  EXPECT_EQ(render(week, "i3blocks", binding).substr(0, blocks.size()), blocks);
  // In the planned view the 5-hour window binds, so it stays in front.
  EXPECT_EQ(render(view, "plain", binding), "5h 80% 2h13m \u00b7 7d 17% 4d21h\n");
  EXPECT_NE(render(week, "json").find("\"binding\": \"seven_day\""), std::string::npos);
}

TEST(FormatsTest, OnlyFormsThatShowAPaceReadTheHistory) {
  const struct {
    const char* format;
    bool pace;
    bool reads;
    bool weeks = false;  // the sessions left: 28 days of it
  } cases[] = {
      {"plain", false, false},
      {"tmux", false, false},
      {"plain", true, true},
      {"tmux", true, true},
      {"i3blocks", true, true},
      {"polybar", true, true},
      {"swiftbar", false, true, true},
      {"json", false, true, true},
      {"waybar", false, true, true},
      {"{five_hour} {age}", true, false},
      {"{seven_day_runs_out}", false, true},
      {"{five_hour_spark}", false, true},
      {"{five_hour_projected}", false, true},
      {"{five_hour_affordable} {seven_day_affordable}", false, false},
      {"{sessions_left}", false, true, true},
  };
  // Named forms follow their HistoryUse row. Templates read the history here only for pace,
  // run-out, sparkline or sessions fields, so the affordable fields alone read none. Only the
  // forms that show the sessions left reach back the weeks.
  for (const auto& c : cases) {
    const OutputForm form = valueOf(parseForm(c.format));
    EXPECT_EQ(formReadsHistory(form, c.pace), c.reads) << c.format;
    EXPECT_EQ(formShowsSessions(form), c.weeks) << c.format;
  }
}

TEST_F(SwiftbarTest, RefreshQuotesEachPathOrLeavesTheItemOut) {
  struct Case {
    RefreshCommand refresh;
    const char* want;
  };
  const std::string unavailable =
      "Refresh unavailable: a path cannot be passed to the menu bar | color=gray\n";
  // A plain path goes bare. A path holding double quotes, or a backslash with a space, is
  // single-quoted. A path with both quote kinds, a newline or a |, or an empty first path, leaves
  // the item out in favour of the grey notice.
  const Case cases[] = {
      {{"/b/s", "/c", "/p"},
       "Refresh | bash=/b/s param1=-refresh param2=-cache-dir param3=/c param4=-program "
       "param5=/p terminal=false refresh=true\n"},
      {{"/b/s", "", "/a \"q\" b"},
       "Refresh | bash=/b/s param1=-refresh param2=-program param3='/a \"q\" b' terminal=false "
       "refresh=true\n"},
      {{"/b/s", "C:\\x y", ""},
       "Refresh | bash=/b/s param1=-refresh param2=-cache-dir param3='C:\\x y' terminal=false "
       "refresh=true\n"},
      {{"/b/s", "/it's \"both\"", ""}, nullptr},
      {{"/b/s", "/line\nbreak", ""}, nullptr},
      {{"/b/s", "/a|b", ""}, nullptr},
      {{"", "", ""}, nullptr},
  };
  for (const Case& c : cases) {
    RenderOptions options;
    options.refresh = c.refresh;
    std::string out = render(freshView(kFresh), "swiftbar", options);
    // Everything after the last separator is the refresh item.
    std::string last = out.substr(out.rfind("---\n") + 4);
    EXPECT_EQ(last, c.want ? std::string(c.want) : unavailable) << c.refresh.cacheDir;
  }
}

TEST_F(SwiftbarTest, LinuxBarsAndTheMenuTitleTakeTheLevels) {
  const StatusView crit =
      freshView(fresh("2026-12-16T09:58:00Z", Window{95, "2026-12-16T12:13:00Z"},
                      Window{75, "2026-12-21T07:00:00Z"}));
  // waybar's text is the status line, and its tooltip is the dropdown with escaped newlines. class
  // and alt carry the level, and percentage is the higher figure in these cases.
  EXPECT_EQ(render(freshView(kFresh), "waybar"),
            "{\"text\":\"5h 42% 2h13m \u00b7 7d 17% 4d21h\","
            "\"tooltip\":\"5-hour window: 42%, resets 13:13 (in 2h13m)\\non pace for 76% at the "
            "reset\\nup to 26%/h lasts until 13:13\\n7-day window: 17%, resets Mon 21 Dec 08:00 "
            "(in 4d21h)\\non pace for 56% at the reset\\nup to 17%/d lasts until Mon 21 Dec "
            "08:00\\nExtra usage: on\\n"
            "Fetched 10:58 (2m ago)\",\"class\":[\"ok\"],\"percentage\":42,\"alt\":\"ok\"}\n");
  // Stale figures keep their level beside "stale"; outside text is Pango-escaped.
  StatusView stale = viewOf(failed("2026-12-16T09:59:00Z", "<html> & co"), crit.LastFresh);
  std::string waybar = render(stale, "waybar");
  EXPECT_NE(waybar.find("\"text\":\"5h 95% 2h13m \u00b7 7d 75% 4d21h \u00b7 error \u00b7 2m old\""),
            std::string::npos)
      << waybar;
  EXPECT_NE(waybar.find("\\nError: \\u0026lt;html\\u0026gt; \\u0026amp; co\""), std::string::npos)
      << waybar;
  EXPECT_NE(waybar.find("\"class\":[\"crit\",\"stale\"],\"percentage\":95,\"alt\":\"crit\"}\n"),
            std::string::npos)
      << waybar;
  // With no figures at all, class and alt say stale and percentage is 0.
  EXPECT_NE(render(viewOf(std::nullopt, std::nullopt), "waybar")
                .find("{\"text\":\"no figures yet\",\"tooltip\":\"No figures yet\",\"class\":"
                      "[\"stale\"],\"percentage\":0,\"alt\":\"stale\"}"),
            std::string::npos);

  // i3blocks prints the full text, then the short text, then a colour line. The colour is crit for
  // 95 and warn for a lone 75, and the line is empty when nothing reaches warn.
  EXPECT_EQ(render(crit, "i3blocks"), "5h 95% 2h13m \u00b7 7d 75% 4d21h\n5h 95% 2h13m\n#ac107c\n");
  EXPECT_EQ(render(freshView(fresh("2026-12-16T09:58:00Z", std::nullopt, Window{75, "soon"})),
                   "i3blocks"),
            "7d 75%\n7d 75%\n#904800\n");
  EXPECT_EQ(render(freshView(kFresh), "i3blocks"),
            "5h 42% 2h13m \u00b7 7d 17% 4d21h\n5h 42% 2h13m\n\n");
  Result<OutputForm> i3blocks = parseForm("i3blocks");
  // 95 is at or above crit, so the exit status is 33. plain has no exit function and gives 0
  // whatever it shows.
  EXPECT_EQ(renderedExitStatus(crit, valueOf(i3blocks), {}, kNow), 33);
  EXPECT_EQ(renderedExitStatus(freshView(kFresh), valueOf(i3blocks), {}, kNow), 0);
  EXPECT_EQ(renderedExitStatus(crit, valueOf(parseForm("plain")), {}, kNow), 0);

  EXPECT_EQ(render(crit, "polybar"),
            "%{F#ac107c}5h 95% 2h13m%{F-} \u00b7 %{F#904800}7d 75% 4d21h%{F-}\n");
  // The figure's % sits right before polybar's %{F-} closing tag.
  EXPECT_EQ(
      render(freshView(fresh("2026-12-16T09:58:00Z", Window{99, "soon"}, std::nullopt)), "polybar"),
      "%{F#ac107c}5h 99%%{F-}\n");

  std::string menu = render(crit, "swiftbar");
  // swiftbar's title takes the crit colour as an item parameter.
  EXPECT_EQ(menu.substr(0, menu.find('\n')), "5h 95% 2h13m \u00b7 7d 75% 4d21h | color=#ac107c");
  EXPECT_EQ(render(crit, "none"), "");
}

TEST_F(SwiftbarTest, ShowRemainingInEveryForm) {
  RenderOptions remaining;
  remaining.remaining = true;
  const StatusView view =
      freshView(fresh("2026-12-16T09:58:00Z", Window{95, "2026-12-16T12:13:00Z"},
                      Window{104, "2026-12-21T07:00:00Z"}));
  // 104% used is 0% left, never below 0, and 95% used is 5% left.
  EXPECT_EQ(render(view, "plain", remaining), "5h 5% left 2h13m \u00b7 7d 0% left 4d21h\n");
  // The colours still follow the figure used.
  EXPECT_EQ(render(view, "tmux", remaining),
            "#[fg=#ac107c,bold]5h 5% left 2h13m#[fg=default,nobold] \u00b7 #[fg=#ac107c,bold]7d 0% "
            "left 4d21h#[fg=default,nobold]\n");
  EXPECT_EQ(render(view, "{five_hour}|{seven_day}", remaining), "5% left|0% left\n");
  EXPECT_EQ(render(view, "i3blocks", remaining),
            "5h 5% left 2h13m \u00b7 7d 0% left 4d21h\n5h 5% left 2h13m\n#ac107c\n");
  EXPECT_EQ(render(view, "polybar", remaining),
            "%{F#ac107c}5h 5% left 2h13m%{F-} \u00b7 %{F#ac107c}7d 0% left 4d21h%{F-}\n");
  std::string waybar = render(view, "waybar", remaining);
  EXPECT_NE(waybar.find("5-hour window: 5% left, resets"), std::string::npos) << waybar;
  EXPECT_NE(waybar.find("\"class\":[\"crit\"],\"percentage\":0,\"alt\":\"crit\""),
            std::string::npos)
      << waybar;
  std::string menu = render(view, "swiftbar", remaining);
  EXPECT_NE(menu.find("\n7-day window: 0% left, resets"), std::string::npos) << menu;
  // json carries both, whatever -show says.
  std::string json = render(view, "json", remaining);
  EXPECT_NE(json.find("\"utilization\": 104,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"remaining\": 0\n"), std::string::npos) << json;
}

std::string renderAt(const StatusView& view, const char* format, const RenderOptions& options,
                     Instant now) {
  return renderStatus(view, valueOf(parseForm(format)), options, now);
}

// A reset that moved is said with where it stood, in json, the dropdown
// and the live view alike (from the same view), while its figure holds.
TEST(FormatsTest, SaysWhereAMovedResetStoodBefore) {
  StatusView view = freshView(kFresh);
  // The pair is five-hour, then seven-day. An empty entry means that reset has not moved, so only
  // the week says "moved from".
  view.PreviousResetsAt = {"", "2026-12-20T06:00:00Z"};
  const std::string json = render(view, "json");
  EXPECT_NE(json.find("\"remaining\": 83,\n    \"previous_resets_at\": \"2026-12-20T06:00:00Z\"\n"),
            std::string::npos)
      << json;
  // The first and last matches coincide, so the key appears once.
  EXPECT_EQ(json.find("previous_resets_at"), json.rfind("previous_resets_at")) << json;
  const std::string menu = render(view, "swiftbar");
  const std::string said =
      "7-day window: 17%, resets " + localTime(at("2026-12-21T07:00:00Z"), kNow) +
      " (in 4d21h), moved from " + localTime(at("2026-12-20T06:00:00Z"), kNow) + "\n";
  EXPECT_NE(menu.find(said), std::string::npos) << menu;
  EXPECT_EQ(menu.find("moved"), menu.rfind("moved")) << menu;
  // Under a failed attempt the fresh figures keep it; the service's own
  // text is said as it is.
  StatusView stale = viewOf(failed("2026-12-16T09:59:00Z", kOffline), kFresh);
  stale.PreviousResetsAt = {"Tuesday", ""};
  EXPECT_NE(render(stale, "swiftbar").find(" (in 2h13m), moved from Tuesday\n"), std::string::npos);
  // Once the reset has passed, the figure and its move are gone.
  EXPECT_EQ(renderAt(stale, "json", {}, at("2026-12-16T12:14:00Z")).find("previous_resets_at"),
            std::string::npos);
}

TEST(FormatsTest, UsedIsNeverBelow0AndRemainingStaysWithin0And100) {
  const struct {
    std::int64_t utilization;
    std::int64_t left;
  } cases[] = {
      {std::numeric_limits<std::int64_t>::min(), 100}, {-5, 100}, {0, 100}, {42, 58}, {100, 0},
      {std::numeric_limits<std::int64_t>::max(), 0},
  };
  RenderOptions remaining;
  remaining.remaining = true;
  for (const auto& c : cases) {
    const StatusView view =
        freshView(fresh("2026-12-16T09:58:00Z", Window{c.utilization, "soon"}, std::nullopt));
    const std::string left = std::to_string(c.left);
    // The share left is 100 minus the figure, held within 0 and 100, so even the int64 extremes
    // give 100 and 0.
    EXPECT_EQ(render(view, "{five_hour}", remaining), left + "% left\n") << c.utilization;
    // A share used below 0 means nothing: it is shown as 0.
    const std::string used = std::to_string(std::max<std::int64_t>(c.utilization, 0));
    EXPECT_EQ(render(view, "{five_hour}"), used + "%\n") << c.utilization;
    EXPECT_EQ(render(view, "plain"), "5h " + used + "%\n") << c.utilization;
    EXPECT_NE(render(view, "json").find("\"utilization\": " + used + ",\n"), std::string::npos)
        << c.utilization;
    EXPECT_NE(render(view, "json").find("\"remaining\": " + left + "\n"), std::string::npos)
        << c.utilization;
  }
}

TEST_F(SwiftbarTest, CountdownsAgreeWithTheClockTimes) {
  // A reset exactly three hours away, seen 0.4 s into the second.
  const StatusView view =
      freshView(fresh("2026-12-16T09:58:00Z", Window{42, "2026-12-16T13:00:00Z"}, std::nullopt));
  // The reset is 10799.6 s away. The countdown rounds up to 3h, agreeing with the clock time
  // 14:00, while the age of 120.4 s cuts down to 2m.
  const Instant now{kNow.seconds, 400'000'000};
  EXPECT_EQ(renderAt(view, "plain", {}, now), "5h 42% 3h\n");
  std::string menu = renderAt(view, "swiftbar", {}, now);
  EXPECT_NE(menu.find("5-hour window: 42%, resets 14:00 (in 3h)\n"), std::string::npos) << menu;
  EXPECT_NE(menu.find("Fetched 10:58 (2m ago)\n"), std::string::npos) << menu;
}

// 100% two and three quarter hours into the window would be "on pace for
// 181%", and 0% left "on pace for 0% left".
TEST_F(SwiftbarTest, AtTheLimitThereIsNoPace) {
  for (std::int64_t figure : {100, 104}) {
    SCOPED_TRACE(figure);
    const StatusView view =
        freshView(fresh("2026-12-16T09:58:00Z", Window{figure, "2026-12-16T12:13:00Z"},
                        Window{17, "2026-12-21T07:00:00Z"}));
    RenderOptions paced;
    paced.pace = true;
    // At or past 100%, the five-hour window shows "limit reached" instead of a projection, while
    // the week still projects 56.
    EXPECT_EQ(render(view, "plain", paced),
              "5h " + percent(figure) + " 2h13m limit reached \u00b7 7d 17% 4d21h \u219256%\n");
    paced.remaining = true;
    // Under remaining, 104 is 0% left and the week is 83% left, with a projection of 100 − 56 =
    // 44% left.
    EXPECT_EQ(render(view, "plain", paced),
              "5h 0% left 2h13m limit reached \u00b7 7d 83% left 4d21h \u219244% left\n");
    std::string menu = render(view, "swiftbar");
    EXPECT_NE(menu.find("5-hour window: " + percent(figure) +
                        ", resets 13:13 (in 2h13m)\nlimit reached until 13:13\n7-day"),
              std::string::npos)
        << menu;
    std::string json = render(view, "json");
    // json nulls every pace field of the window at the limit.
    EXPECT_NE(
        json.find("\"projected\": null,\n    \"runs_out_at\": null,\n    "
                  "\"projected_low\": null,\n    \"projected_high\": null,\n    "
                  "\"pace_from\": null,\n    \"affordable_rate\": null,\n    \"remaining\": 0\n"),
        std::string::npos)
        << json;
    EXPECT_EQ(render(view, "{five_hour_projected}|{five_hour_runs_out}"), "|\n");
  }
}

// Where replaying the history chose the user's week for a window, its
// projection comes from the profile, and the forms say so.
TEST_F(SwiftbarTest, APaceFromTheWeekSaysSo) {
  StatusView view = freshView(kFresh);
  WeekPaceChoice week;
  week.profile.perWeek[3 * 24 + 10] = 10;  // Thursday from 10 to 11 local time alone
  week.profile.weekly = 10;
  week.sources[slotOf(WindowKind::SevenDay)] = PaceSource::Week;
  view.WeekPace = week;
  const std::string json = render(view, "json");
  // The profile's single hour holds all of its 10 and lies before the week's reset, so the week
  // projects 17 + 10 = 27 with pace_from "week". The five-hour window keeps its recent 76.
  EXPECT_NE(json.find("\"projected\": 27,\n    \"runs_out_at\": null,\n    \"projected_low\": "
                      "null,\n    \"projected_high\": null,\n    \"pace_from\": \"week\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"projected\": 76,\n    \"runs_out_at\": null,\n    \"projected_low\": "
                      "null,\n    \"projected_high\": null,\n    \"pace_from\": \"recent\""),
            std::string::npos)
      << json;
  const std::string menu = render(view, "swiftbar");
  EXPECT_NE(menu.find("on pace for 27% at the reset\npace from your week\n"), std::string::npos)
      << menu;
  EXPECT_EQ(menu.find("pace from your week"), menu.rfind("pace from your week")) << menu;
  // Chosen for neither window, the week changes nothing.
  view.WeekPace->sources = {};
  // With the sources cleared, the profile is ignored and the dropdown matches a view with no week
  // at all.
  EXPECT_EQ(render(view, "swiftbar"), render(freshView(kFresh), "swiftbar"));
}

TEST_F(SwiftbarTest, OldFiguresShowNoComingRunOut) {
  const StatusView view = pacedView();  // runs out at 10:39:15 UTC, 11:39 here
  const Instant later = at("2026-12-16T11:30:00Z");
  std::string menu = renderAt(view, "swiftbar", {}, later);
  // At 11:30Z the run-out at 10:39:15Z has already passed, so the dropdown says "likely reached".
  // The run-out field is empty, while the projection stays at 145.
  EXPECT_NE(menu.find("5-hour window: 80%, resets 13:13 (in 43m)\n"
                      "limit likely reached at 11:39\n"),
            std::string::npos)
      << menu;
  EXPECT_EQ(renderAt(view, "{five_hour_runs_out}|{five_hour_projected}", {}, later), "|145%\n");

  // After a failed attempt the projection is neither drawn nor coloured by;
  // the dropdown keeps the pace as of the fetch.
  StatusView stale = view;
  stale.Latest = failed("2026-12-16T09:59:00Z", kOffline);
  RenderOptions paced;
  paced.pace = true;
  paced.warn = 50;
  paced.crit = 100;
  // After a failed attempt, plain and tmux drop the arrow, and tmux colours by the figure 80
  // against warn 50, not by 145.
  EXPECT_EQ(render(stale, "plain", paced),
            "5h 80% 2h13m \u00b7 7d 17% 4d21h \u00b7 offline \u00b7 2m old\n");
  EXPECT_EQ(render(stale, "tmux", paced),
            "#[fg=#904800]5h 80% 2h13m#[fg=default] \u00b7 7d 17% 4d21h \u00b7 offline \u00b7 2m "
            "old\n");
  // The template keeps the run-out time as of the fetch but leaves the projection empty.
  EXPECT_EQ(render(stale, "{five_hour_projected}|{five_hour_runs_out}"), "|11:39\n");
  menu = render(stale, "swiftbar");
  EXPECT_NE(menu.find("\nat this pace: limit at 11:39\n"), std::string::npos) << menu;
}

// 33% two and three quarter hours in is heading for 60%, 17% of the week
// for 56%: with -pace that colours, it never makes the bar urgent.
TEST_F(SwiftbarTest, UrgencyFollowsTheFigureUsed) {
  const StatusView view =
      freshView(fresh("2026-12-16T09:58:00Z", Window{33, "2026-12-16T12:13:00Z"},
                      Window{17, "2026-12-21T07:00:00Z"}));
  RenderOptions paced;
  paced.pace = true;
  paced.warn = 50;
  paced.crit = 60;
  // Under -pace, the colour follows the projection 60 (33 × 300 / 165), which is at crit. Urgency
  // follows the figure 33, which is below crit, so the exit stays 0 until crit drops to 33.
  // waybar's class also stays ok.
  EXPECT_EQ(
      render(view, "i3blocks", paced),
      "5h 33% 2h13m \u219260% \u00b7 7d 17% 4d21h \u219256%\n5h 33% 2h13m \u219260%\n#ac107c\n");
  const OutputForm i3blocks = valueOf(parseForm("i3blocks"));
  EXPECT_EQ(renderedExitStatus(view, i3blocks, paced, kNow), 0);
  paced.crit = 33;
  EXPECT_EQ(renderedExitStatus(view, i3blocks, paced, kNow), 33);
  paced.crit = 60;
  std::string waybar = render(view, "waybar", paced);
  EXPECT_NE(waybar.find("{\"text\":\"5h 33% 2h13m \u219260% \u00b7 7d 17% 4d21h \u219256%\""),
            std::string::npos)
      << waybar;
  EXPECT_NE(waybar.find("\"class\":[\"ok\"],\"percentage\":33,\"alt\":\"ok\"}"), std::string::npos)
      << waybar;
  std::string menu = render(view, "swiftbar", paced);
  EXPECT_EQ(menu.substr(0, menu.find('\n')),
            "5h 33% 2h13m \u219260% \u00b7 7d 17% 4d21h \u219256% | color=#ac107c");
  EXPECT_EQ(
      render(view, "polybar", paced),
      "%{F#ac107c}5h 33% 2h13m \u219260%%{F-} \u00b7 %{F#904800}7d 17% 4d21h \u219256%%{F-}\n");
}

// The clocks go back from 03:00 CEST to 02:00 CET on 25 October 2026; the
// zone is spelled out as its rule so no zone files are needed.
TEST(LocalTime, NamesTheZoneOfATimeShownTwice) {
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> before =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  // In this POSIX rule, summer time starts on the last Sunday of March and ends on the last Sunday
  // of October at 03:00 local.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  const Instant now = at("2026-10-25T00:30:00Z");  // 02:30 CEST
  // From 00:00Z to 00:59Z the clock reads 02:00–02:59 CEST, and from 01:00Z to 01:59Z it reads
  // 02:00–02:59 again as CET. Those times carry their zone, while 01:59 and 03:00 do not. Times on
  // another day add the weekday and date. A year later, 02:15 CEST falls in that year's repeated
  // hour, so it has both.
  const struct {
    const char* when;
    const char* want;
  } cases[] = {
      {"2026-10-24T23:59:00Z", "01:59"},
      {"2026-10-25T00:00:00Z", "02:00 CEST"},
      {"2026-10-25T00:47:00Z", "02:47 CEST"},
      {"2026-10-25T01:10:00Z", "02:10 CET"},
      {"2026-10-25T01:59:59Z", "02:59 CET"},
      {"2026-10-25T02:00:00Z", "03:00"},
      {"2026-10-26T00:47:00Z", "Mon 26 Oct 01:47"},
      {"2027-10-31T00:15:00Z", "Sun 31 Oct 02:15 CEST"},
      // Going forward skips an hour: nothing is shown twice.
      {"2026-03-29T01:30:00Z", "Sun 29 Mar 03:30"},
  };
  for (const auto& c : cases) EXPECT_EQ(localTime(at(c.when), now), c.want) << c.when;
  // TZ is put back as found, and tzset is run again, so later tests see the caller's zone.
  if (before) {
    setenv("TZ", before->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace

namespace {

// A bar shows a marker for a config file that cannot be used, and the
// file's line where it has a tooltip or a dropdown; the other forms leave
// the refusal as it is.
TEST(FormatsTest, BarsMarkAConfigFileThatCannotBeUsed) {
  // The fault mixes a |, angle brackets and an escape byte, to show how each bar with a tooltip or
  // dropdown carries them.
  const std::string fault = "/h/config:3: unknown option -wran|<x>\x1b";
  struct Case {
    std::string_view form;
    std::optional<ConfigMarker> want;
  };
  // tmux, polybar and i3blocks ignore the fault. waybar escapes the brackets as Pango entities
  // inside its JSON. swiftbar replaces the | as in the stale dropdown above and leaves the
  // brackets. Both replace the escape byte. The exit statuses are 2 for tmux, 33 for i3blocks and
  // 0 for the rest.
  const Case cases[] = {
      {"tmux",
       ConfigMarker{"#[fg=#ac107c,bold]zentor-usage: config error#[fg=default,nobold]\n", 2}},
      {"polybar", ConfigMarker{"%{F#ac107c}zentor-usage: config error%{F-}\n", 0}},
      {"i3blocks", ConfigMarker{"zentor-usage: config error\nconfig error\n#ac107c\n", 33}},
      {"waybar",
       ConfigMarker{
           "{\"text\":\"zentor-usage: config error\",\"tooltip\":\"/h/config:3: "
           "unknown option -wran|\\u0026lt;x\\u0026gt;\xef\xbf\xbd\",\"class\":[\"error\"],"
           "\"percentage\":0,\"alt\":\"error\"}\n",
           0}},
      {"swiftbar", ConfigMarker{"zentor-usage: config error | color=#ac107c\n---\n/h/config:3: "
                                "unknown option -wran\xc2\xa6<x>\xef\xbf\xbd | emojize=false\n",
                                0}},
      {"plain", std::nullopt},
      {"json", std::nullopt},
      {"none", std::nullopt},
      {"{five_hour}", std::nullopt},
  };
  for (const Case& c : cases) {
    Result<OutputForm> form = parseForm(c.form);
    ASSERT_EQ(failureOf(form), nullptr) << c.form;
    std::optional<ConfigMarker> got = renderConfigMarker(valueOf(form), fault, RenderOptions{});
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.form;
    // Forms without a marker return nothing, so only the absence is checked for them.
    if (!got) continue;
    EXPECT_EQ(got->output, c.want->output) << c.form;
    EXPECT_EQ(got->exitStatus, c.want->exitStatus) << c.form;
  }
}

}  // namespace
