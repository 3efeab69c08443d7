/*
 * Ties the builders to the classifier. Every builder's output, with realistic causes, must
 * classify to the expected kind. The texts zentor-usage writes must also stay byte for byte as
 * they are, because scripts may match on them. Also checks keychainFailed's two-part rule and the
 * status code that classifyFailure hands back.
 */
#include "record/failures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every failure either program writes, built as the programs build them,
// and the kind the companion takes it for. A reworded message that the
// classifier no longer knows fails here.
TEST(Failures, EveryBuiltTextIsRecognised) {
  // One reader failure is shared by all three wrappers, so only the prefix each wrapper adds
  // decides the kind.
  const Failure reader{"invalid character '<' looking for beginning of value"};
  const struct {
    Failure failure;
    FailureKind kind;
  } cases[] = {
      {keychainUnreadable("Zentor Code-credentials"), FailureKind::SignIn},
      {credentialsUnparsable(reader), FailureKind::SignIn},
      {noAccessToken(), FailureKind::SignIn},
      {unauthorized(), FailureKind::TokenExpired},
      {rateLimited(), FailureKind::RateLimited},
      {clientUnavailable(), FailureKind::Offline},
      {exchangeFailed("https://usage.test/api/oauth/usage",
                      "failed to connect to usage.test port 443 after 2 ms: Couldn't connect"),
       FailureKind::Offline},
      // libcurl's own words for its time limit, and ours between redirects.
      {exchangeFailed("https://usage.test/api/oauth/usage",
                      "operation timed out after 8000 milliseconds with 0 bytes received"),
       FailureKind::TimedOut},
      {exchangeFailed("https://usage.test/api/oauth/usage", kTimeoutBeforeRequest),
       FailureKind::TimedOut},
      {exchangeFailed("https://usage.test/next", "stopped after 10 redirects"),
       FailureKind::Offline},
      {bodyUnreadable("connection reset by peer"), FailureKind::Offline},
      {bodyUnreadable("operation timed out after 8000 milliseconds with 12 bytes received"),
       FailureKind::TimedOut},
      {answerUnparsable(reader), FailureKind::BadAnswer},
      {unexpectedStatus(503), FailureKind::HttpStatus},
      {programNotFound("zentor-usage"), FailureKind::CannotRun},
      {cannotRun("/opt/zu", "permission denied"), FailureKind::CannotRun},
      {childTimedOut("/opt/zu", 8000), FailureKind::TimedOut},
      {childSignalled("/opt/zu", 9, "killed"), FailureKind::ChildFailed},
      {childExited("/opt/zu", 3), FailureKind::ChildFailed},
      {childPrintedNothing("/opt/zu"), FailureKind::ChildFailed},
      {childPrintedTooMuch("/opt/zu"), FailureKind::ChildFailed},
      {childPrintedNoRecord("/opt/zu", reader), FailureKind::ChildFailed},
      {Failure{"something else entirely"}, FailureKind::Unknown},
      {Failure{""}, FailureKind::Unknown},
  };
  // SCOPED_TRACE labels any mismatch with the exact text that was classified.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure.text);
    EXPECT_EQ(classifyFailure(c.failure.text), c.kind);
  }
  EXPECT_TRUE(keychainFailed(keychainUnreadable("Zentor Code-credentials").text));
  EXPECT_FALSE(keychainFailed(noAccessToken().text));
  // The Keychain prefix without the advice that follows it must not count as a Keychain failure.
  EXPECT_FALSE(keychainFailed("cannot read credentials from macOS Keychain (\"x\")"));
  long status = 0;
  // The out-parameter receives the code parsed back from the text, here 418.
  EXPECT_EQ(classifyFailure(unexpectedStatus(418).text, &status), FailureKind::HttpStatus);
  EXPECT_EQ(status, 418);
}

// The texts callers of zentor-usage see are fixed; these are the ones a
// script may match on.
TEST(Failures, KeepsTheQueryTextsExactly) {
  // The dash is U+2014, so an ASCII hyphen in its place would fail this comparison.
  EXPECT_EQ(keychainUnreadable("Zentor Code-credentials").text,
            "cannot read credentials from macOS Keychain (\"Zentor Code-credentials\") \u2014 "
            "open Zentor Code to sign in, and allow Keychain access if prompted");
  EXPECT_EQ(unauthorized().text,
            "unauthorized (token expired?) \u2014 open Zentor Code to refresh");
  EXPECT_EQ(rateLimited().text, "rate limited by the usage endpoint (HTTP 429) \u2014 backing off");
  EXPECT_EQ(exchangeFailed("https://a.test/x", "boom").text, "Get \"https://a.test/x\": boom");
  EXPECT_EQ(unexpectedStatus(204).text, "usage endpoint returned HTTP 204");
  EXPECT_EQ(credentialsUnparsable(Failure{"x"}).text, "cannot parse credentials: x");
  EXPECT_EQ(answerUnparsable(Failure{"x"}).text, "cannot parse usage response: x");
}

}  // namespace
