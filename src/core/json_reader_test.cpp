#include "core/json_reader.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/text.h"
#include "query/credentials.h"
#include "query/usage_client.h"

// The reader is exercised through the two documents the program reads, so
// the schemas and the event handling of both callers are covered as well.

namespace {

std::string describeWindow(const std::optional<RawWindow>& w) {
  if (!w) return "-";
  std::string s = "none";
  if (w->Utilization) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", *w->Utilization);
    s = buf;
  }
  return s + "@" + w->ResetsAt;
}

// "five seven extra", each window as utilization@resets_at ("none" for an
// absent figure) and "-" for anything absent.
std::string describe(const RawUsage& u) {
  std::string extra = !u.ExtraUsage ? "-" : u.ExtraUsage->IsEnabled ? "on" : "off";
  return describeWindow(u.FiveHour) + " " + describeWindow(u.SevenDay) + " " + extra;
}

struct CredentialsCase {
  std::string document;
  std::string token;
  std::int64_t expiresAt = 0;
};

void expectCredentials(const CredentialsCase& c) {
  Result<Credentials> r = parseCredentials(c.document);
  if (const Failure* f = failureOf(r)) {
    ADD_FAILURE() << quote(c.document) << " failed: " << f->text;
    return;
  }
  EXPECT_EQ(valueOf(r).ZentorAiOauth.AccessToken, c.token) << quote(c.document);
  EXPECT_EQ(valueOf(r).ZentorAiOauth.ExpiresAt, c.expiresAt) << quote(c.document);
}

struct UsageCase {
  std::string document;
  std::string want;  // as describe() writes it
};

void expectUsage(const UsageCase& c) {
  Result<RawUsage> r = parseUsageResponse(c.document);
  if (const Failure* f = failureOf(r)) {
    ADD_FAILURE() << quote(c.document) << " failed: " << f->text;
    return;
  }
  EXPECT_EQ(describe(valueOf(r)), c.want) << quote(c.document);
}

std::optional<std::string> credentialsFailure(std::string_view document) {
  Result<Credentials> r = parseCredentials(document);
  if (const Failure* f = failureOf(r)) return f->text;
  return std::nullopt;
}

std::optional<std::string> usageFailure(std::string_view document) {
  Result<RawUsage> r = parseUsageResponse(document);
  if (const Failure* f = failureOf(r)) return f->text;
  return std::nullopt;
}

TEST(JsonReaderTest, MatchesNamesExactlyElseIgnoringCase) {
  const CredentialsCase cases[] = {
      {R"({"zentorAiOauth":{"accessToken":"t","expiresAt":5}})", "t", 5},
      {R"({"ZENTORAIOAUTH":{"ACCESSTOKEN":"t","EXPIRESAT":5}})", "t", 5},
      {R"({"ZentorAiOauth":{"AccessToken":"t","ExpiresAt":5}})", "t", 5},
      // U+017F folds to s and U+212A to k, escaped or written raw.
      {R"({"zentorAiOauth":{"acce\u017fsTo\u212aen":"t","expire\u017fAt":5}})", "t", 5},
      {"{\"zentorAiOauth\":{\"acce\xc5\xbfsTo\xe2\x84\xaa"
       "en\":\"t\"}}",
       "t"},
      {R"({"zentor\u0041iOauth":{"access\u0054oken":"t"}})", "t"},
      // Near misses are other members, and so ignored.
      {R"({"zentorAiOauth":{"accessTo\u017fen":"t"}})", ""},
      {R"({"zentorAiOauth":{"access_token":"t","accessTokens":"t","accessToken ":"t"}})", ""},
      {R"({"zentorAiOauth ":{"accessToken":"t"}})", ""},
      // Each member maps to a field on its own; the later one wins.
      {R"({"zentorAiOauth":{"accessToken":"exact","ACCESSTOKEN":"folded"}})", "folded"},
      {R"({"zentorAiOauth":{"ACCESSTOKEN":"folded","accessToken":"exact"}})", "exact"},
      {R"({"zentorAiOauth":{"accessToken":"a","accessToken":"b"}})", "b"},
  };
  for (const CredentialsCase& c : cases) expectCredentials(c);

  const UsageCase usage[] = {
      {R"({"FIVE_HOUR":{"UTILIZATION":1,"Resets_At":"r"},"Seven_Day":{"utilization":2},)"
       R"("EXTRA_USAGE":{"IS_ENABLED":true}})",
       "1@r 2@ on"},
      {R"({"extra_u\u017fage":{"i\u017f_enabled":true}})", "- - on"},
      // DEL is '_' with the case bit set; it is not a case variant.
      {"{\"five\x7fhour\":{\"utilization\":1}}", "- - -"},
      {R"({"five_hour":{"utilization":1},"FIVE_HOUR":{"utilization":2}})", "2@ - -"},
  };
  for (const UsageCase& c : usage) expectUsage(c);
}

TEST(JsonReaderTest, NullLeavesFieldsAsTheyAreAndResetsOptionals) {
  const CredentialsCase cases[] = {
      {"null", ""},
      {" \t\r\nnull\n", ""},
      {R"({"zentorAiOauth":null})", ""},
      {R"({"zentorAiOauth":{"accessToken":null,"expiresAt":null}})", ""},
      {R"({"zentorAiOauth":{"accessToken":"a","accessToken":null}})", "a"},
      // The block is a plain record: null after a value changes nothing,
      // and a second object is read into the same record.
      {R"({"zentorAiOauth":{"accessToken":"a"},"zentorAiOauth":null})", "a"},
      {R"({"zentorAiOauth":{"accessToken":"a"},"zentorAiOauth":{"expiresAt":5}})", "a", 5},
      {R"({"zentorAiOauth":{"expiresAt":-9223372036854775808,"accessToken":"t"}})", "t", INT64_MIN},
      {R"({"zentorAiOauth":{"expiresAt":9223372036854775807}})", "", INT64_MAX},
      {R"({"zentorAiOauth":{"expiresAt":-0}})", ""},
  };
  for (const CredentialsCase& c : cases) expectCredentials(c);

  const UsageCase usage[] = {
      {R"({})", "- - -"},
      {R"({"five_hour":null,"seven_day":{"utilization":null,"resets_at":null},)"
       R"("extra_usage":null})",
       "- none@ -"},
      {R"({"five_hour":{"utilization":1},"five_hour":null})", "- - -"},
      {R"({"five_hour":null,"five_hour":{"utilization":1}})", "1@ - -"},
      {R"({"five_hour":{"utilization":1},"five_hour":{"resets_at":"r"}})", "1@r - -"},
      {R"({"five_hour":{"utilization":1,"utilization":null,"resets_at":"r","resets_at":null}})",
       "none@r - -"},
      {R"({"extra_usage":{"is_enabled":true},"extra_usage":{}})", "- - on"},
      {R"({"extra_usage":{"is_enabled":true,"is_enabled":null}})", "- - on"},
      {R"({"extra_usage":{"is_enabled":true},"extra_usage":null})", "- - -"},
      {R"({"extra_usage":{}})", "- - off"},
      {R"({"five_hour":{"utilization":49.5},"seven_day":{"utilization":-1.5e1}})", "49.5@ -15@ -"},
      {R"({"five_hour":{"utilization":1E2},"seven_day":{"utilization":1e-400}})", "100@ 0@ -"},
  };
  for (const UsageCase& c : usage) expectUsage(c);
}

TEST(JsonReaderTest, IgnoredMembersMayHoldAnyValidValue) {
  const std::string deep = std::string(500, '[') + std::string(500, ']');
  expectCredentials({
      "{\"a\":1e400,\"b\":-1e400,\"c\":123456789012345678901234567890,\"d\":" + deep +
          ",\"e\":[[{\"f\":[null,true,false,\"s\",1.5,{}]}]],\"g\":\"\xff\xc0\x80\","
          "\"\xfe\":1,\"h\":{\"zentorAiOauth\":5},"
          "\"zentorAiOauth\":{\"other\":{\"accessToken\":5},\"accessToken\":\"t\","
          "\"refreshToken\":[1,2],\"scopes\":[\"a\"],\"n\":1e400}}",
      "t",
  });
  expectUsage({
      R"({"x":{"five_hour":"bad"},"five_hour":{"u":{"utilization":"x"},"utilization":1,)"
      R"("resets":[],"m":99999999999999999999999},"seven_day":{"extra":true}})",
      "1@ none@ -",
  });
}

TEST(JsonReaderTest, InvalidUtf8InReadStringsBecomesReplacementChars) {
  const CredentialsCase cases[] = {
      {"{\"zentorAiOauth\":{\"accessToken\":\"a\xff"
       "b\"}}",
       "a\uFFFDb"},
      {"{\"zentorAiOauth\":{\"accessToken\":\"\xe2\x82z\"}}", "\uFFFD\uFFFDz"},
      {"{\"zentorAiOauth\":{\"accessToken\":\"\xc0\x80\"}}", "\uFFFD\uFFFD"},
      {"{\"zentorAiOauth\":{\"accessToken\":\"\xed\xa0\x80\"}}", "\uFFFD\uFFFD\uFFFD"},
      {"{\"zentorAiOauth\":{\"accessToken\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}}",
       "\u00e9\u20ac\U0001F600"},
      {R"({"zentorAiOauth":{"accessToken":"\u00e9\ud83d\ude00\n\"\\\/"}})",
       "\u00e9\U0001F600\n\"\\/"},
  };
  for (const CredentialsCase& c : cases) expectCredentials(c);
  expectUsage({"{\"five_hour\":{\"utilization\":0,\"resets_at\":\"x\x80\"}}", "0@x\uFFFD - -"});
}

TEST(JsonReaderTest, WrongTypesAndNumbersThatDoNotFitFailTheRead) {
  const char* const credentialsDocuments[] = {
      R"("x")",
      R"([])",
      R"(1)",
      R"(true)",
      R"({"zentorAiOauth":"x"})",
      R"({"zentorAiOauth":[]})",
      R"({"zentorAiOauth":true})",
      R"({"zentorAiOauth":{"accessToken":1}})",
      R"({"zentorAiOauth":{"accessToken":false}})",
      R"({"zentorAiOauth":{"accessToken":{}}})",
      R"({"zentorAiOauth":{"accessToken":["t"]}})",
      R"({"zentorAiOauth":{"accessToken":"t","expiresAt":1.5}})",
      R"({"zentorAiOauth":{"accessToken":"t","expiresAt":1e3}})",
      R"({"zentorAiOauth":{"accessToken":"t","expiresAt":1.0}})",
      R"({"zentorAiOauth":{"accessToken":"t","expiresAt":"x"}})",
      R"({"zentorAiOauth":{"accessToken":"t","expiresAt":"5"}})",
      R"({"zentorAiOauth":{"accessToken":"t","expiresAt":9223372036854775808}})",
      R"({"zentorAiOauth":{"accessToken":"t","expiresAt":-9223372036854775809}})",
      R"({"zentorAiOauth":{"accessToken":"t","expiresAt":true}})",
      // The fault comes first and the rest of the document is fine.
      R"({"zentorAiOauth":{"expiresAt":1.5,"accessToken":"t"}})",
  };
  for (const char* doc : credentialsDocuments) {
    EXPECT_TRUE(credentialsFailure(doc)) << doc;
  }

  const char* const usageDocuments[] = {
      R"("x")",
      R"([])",
      R"(0)",
      R"({"five_hour":{"utilization":"50"}})",
      R"({"five_hour":{"utilization":true}})",
      R"({"five_hour":{"utilization":[1]}})",
      R"({"five_hour":{"utilization":1e400}})",
      R"({"seven_day":{"utilization":-1e400}})",
      R"({"five_hour":{"utilization":1,"resets_at":5}})",
      R"({"five_hour":{"utilization":1,"resets_at":{}}})",
      R"({"five_hour":{"utilization":1,"resets_at":false}})",
      R"({"extra_usage":{"is_enabled":1}})",
      R"({"extra_usage":{"is_enabled":"true"}})",
      R"({"extra_usage":true})",
      R"({"five_hour":[]})",
      R"({"seven_day":"x"})",
      R"({"five_hour":5})",
  };
  for (const char* doc : usageDocuments) {
    EXPECT_TRUE(usageFailure(doc)) << doc;
  }
}

TEST(JsonReaderTest, SyntaxFaultsFailTheRead) {
  struct Case {
    std::string document;
    bool endsTooEarly;  // then the text is Go's "unexpected end of JSON input"
  };
  const Case cases[] = {
      {"", true},
      {" \n\t ", true},
      {"{", true},
      {R"({"zentorAiOauth":{"accessToken":"t"})", true},
      {R"({"zentorAiOauth":{"accessToken":"t)", true},
      {R"({"zentorAiOauth":{"accessToken":)", true},
      {"nul", true},
      {"<html>", false},
      {"{} x", false},
      {"{}{}", false},
      {"null null", false},
      {R"({"a":1,})", false},
      {R"({'a':1})", false},
      {R"({a:1})", false},
      {R"({"a":NaN})", false},
      {R"({"a":Infinity})", false},
      {R"({"a":01})", false},
      {R"({"a":1.})", false},
      {R"({"a":-})", false},
      {R"({"a":+1})", false},
      {R"({"a":"\q"})", false},
      {R"({"a":"\u12"})", false},
      {"{\"a\":\"tab\there\"}", false},
      {R"({"a":1}/**/)", false},
      {R"({"a":1}//)", false},
      {"\xef\xbb\xbf{}", false},
      {"\xff", false},
      {R"({"a" 1})", false},
      {R"([1,2)", true},
  };
  for (const Case& c : cases) {
    std::optional<std::string> text = credentialsFailure(c.document);
    ASSERT_TRUE(text) << quote(c.document);
    if (c.endsTooEarly) {
      EXPECT_EQ(*text, "unexpected end of JSON input") << quote(c.document);
    }
  }
  // The complaint about an HTML page names the character it stopped at.
  std::optional<std::string> html = usageFailure("<html><body>busy</body></html>");
  ASSERT_TRUE(html);
  EXPECT_NE(html->find('<'), std::string::npos) << *html;
}

TEST(JsonReaderTest, SyntaxFaultOutranksAnEarlierTypeFault) {
  // Each pair differs only in a member name, so the second has no type
  // fault: both reads must report the same syntax fault.
  struct Pair {
    std::string_view typeFault, noTypeFault;
  };
  const Pair credentials[] = {
      {R"({"zentorAiOauth":{"expiresAt":"1"}} x)", R"({"zentorAiOauth":{"xxpiresAt":"1"}} x)"},
      {R"({"zentorAiOauth":{"expiresAt":1.5},})", R"({"zentorAiOauth":{"xxpiresAt":1.5},})"},
      {R"({"zentorAiOauth":[1,2)", R"({"xentorAiOauth":[1,2)"},
  };
  for (const Pair& p : credentials) {
    ASSERT_TRUE(credentialsFailure(p.noTypeFault)) << p.noTypeFault;
    EXPECT_EQ(credentialsFailure(p.typeFault), credentialsFailure(p.noTypeFault)) << p.typeFault;
  }
  const Pair usage[] = {
      {R"({"five_hour":{"utilization":"1"}} <)", R"({"five_hour":{"xtilization":"1"}} <)"},
      {R"({"five_hour":"x")", R"({"xive_hour":"x")"},
      {R"("xy" "z")", R"(null "z")"},
  };
  for (const Pair& p : usage) {
    ASSERT_TRUE(usageFailure(p.noTypeFault)) << p.noTypeFault;
    EXPECT_EQ(usageFailure(p.typeFault), usageFailure(p.noTypeFault)) << p.typeFault;
  }
}

TEST(JsonReaderTest, NestingBeyondTenThousandLevelsFails) {
  // The object counts as one level, as in Go's decoder.
  auto nested = [](std::size_t arrays) {
    return R"({"x":)" + std::string(arrays, '[') + std::string(arrays, ']') +
           R"(,"zentorAiOauth":{"accessToken":"t"}})";
  };
  expectCredentials({nested(9999), "t"});
  EXPECT_TRUE(credentialsFailure(nested(10000)));
  EXPECT_TRUE(credentialsFailure(nested(1000000)));
  EXPECT_TRUE(usageFailure(std::string(1000000, '{')));
  EXPECT_TRUE(usageFailure(std::string(1000000, '[')));
}

// A \u escape of half a surrogate pair is valid JSON text; Go reads it as
// U+FFFD and carries on with whatever follows.
TEST(JsonReaderTest, LoneSurrogateEscapesBecomeReplacementChars) {
  const CredentialsCase cases[] = {
      {R"({"zentorAiOauth":{"accessToken":"\ud800"}})", "\uFFFD"},
      {R"({"zentorAiOauth":{"accessToken":"\udc00x"}})", "\uFFFDx"},
      {R"({"zentorAiOauth":{"accessToken":"\ud800\u0041"}})", "\uFFFDA"},
      {R"({"zentorAiOauth":{"accessToken":"\ud800\ud800"}})", "\uFFFD\uFFFD"},
      {R"({"ignored":"\udfff","zentorAiOauth":{"accessToken":"t"}})", "t"},
  };
  for (const CredentialsCase& c : cases) expectCredentials(c);
}

// Go's number grammar puts no bound on the exponent: such a literal is a
// number like any other, ignored where the record lacks the member and read
// as 0 when it underflows a float field.
TEST(JsonReaderTest, ExponentsBeyondThirtyTwoBitsAreNumbers) {
  expectCredentials({R"({"ignored":1e2147483648,"zentorAiOauth":{"accessToken":"t"}})", "t"});
  // Within 32 bits, but beyond what the parser takes beside a long mantissa.
  expectCredentials(
      {R"({"ignored":123456789012345678901234e2147483647,"zentorAiOauth":{"accessToken":"t"}})",
       "t"});
  expectUsage({R"({"five_hour":{"utilization":1e-99999999999}})", "0@ - -"});
  EXPECT_TRUE(usageFailure(R"({"five_hour":{"utilization":1e99999999999}})"));
}

// A document the parser refuses at first is rewritten and read again; each
// value still reaches the sink once and in order, whether the reader works
// on a copy or in the caller's buffer, and the buffer keeps its length.
TEST(JsonReaderTest, RewrittenDocumentsHandEachValueOverOnce) {
  enum { kA = 1, kB };
  static constexpr JsonField kMembers[] = {{"a", JsonType::String, kA},
                                           {"b", JsonType::Double, kB}};
  static constexpr JsonField kTop = {"", JsonType::Object, 0, kMembers, "doc"};
  struct Case {
    std::string document;
    std::string events;  // "a=text" and "b=number", in order
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {R"({"a":"x","b":1,"z":"\ud800","a":"y","b":1e2147483648})", "a=x b=1 a=y",
       "cannot read number 1e2147483648 into field b of type float64"},
      {R"({"a":"\udc00","b":2,"z":[1e9999999999,"\ud800\ud800"],"b":3})", "a=\uFFFD b=2 b=3",
       std::nullopt},
      {R"({"a":"x","b":-1e-99999999999})", "a=x b=-0", std::nullopt},
      {R"({"a":"x","z":"\ud800",})", "a=x", "syntax error: invalid character '}' at offset 22"},
      {R"({"a":"x"} 1e99999999999)", "a=x", "extra data: invalid character '1' at offset 10"},
  };
  for (const Case& c : cases) {
    for (bool inPlace : {false, true}) {
      std::string events;
      const JsonSink sink = [&](const JsonEvent& e) {
        if (!events.empty()) events += ' ';
        if (e.kind == JsonEventKind::String) events += "a=" + std::string(e.text);
        if (e.kind == JsonEventKind::Double) {
          char buf[32];
          std::snprintf(buf, sizeof buf, "b=%g", e.number);
          events += buf;
        }
      };
      std::string buffer = c.document;
      std::optional<Failure> f =
          inPlace ? readJsonInPlace(buffer, kTop, sink) : readJson(c.document, kTop, sink);
      EXPECT_EQ(events, c.events) << c.document << (inPlace ? " in place" : "");
      EXPECT_EQ(f ? std::optional<std::string>(f->text) : std::nullopt, c.failure)
          << c.document << (inPlace ? " in place" : "");
      EXPECT_EQ(buffer.size(), c.document.size());
    }
  }
}

}  // namespace
