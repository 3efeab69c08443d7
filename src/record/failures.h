#ifndef ZENTOR_USAGE_RECORD_FAILURES_H_
#define ZENTOR_USAGE_RECORD_FAILURES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/failure.h"

// Every failure text that can stand in a record's "error", built here and
// nowhere else, and told apart here by the same definitions: the companion
// sorts a stale record by these, so a reworded message cannot slip past it.

// What went wrong, as far as a status line cares.
enum class FailureKind {
  SignIn,        // no credentials, or none that hold a token
  TokenExpired,  // the service refused the token
  RateLimited,   // the service asked us to back off
  Offline,       // the exchange itself failed
  TimedOut,      // the exchange or the child ran out of time
  BadAnswer,     // the service's answer could not be read
  HttpStatus,    // the service answered with a status we do not handle
  CannotRun,     // the companion could not find or start zentor-usage
  ChildFailed,   // zentor-usage ended without giving a record
  Unknown,       // a text none of the builders below writes
};

// Written by zentor-usage.
Failure keychainUnreadable(std::string_view item);
Failure credentialsUnparsable(const Failure& reader);
Failure noAccessToken();
Failure clientUnavailable();
Failure unauthorized();
Failure rateLimited();
// "Get %q: cause": the exchange failed before a status came.
Failure exchangeFailed(std::string_view shownURL, std::string_view cause);
// Our own cause for a time limit that ran out between two redirects.
inline constexpr std::string_view kTimeoutBeforeRequest = "timeout reached before the request";
// The failing transfer's own words (libcurl's) when its time limit ran out.
inline constexpr std::string_view kTransferTimedOut = "timed out";
Failure bodyUnreadable(std::string_view cause);
Failure answerUnparsable(const Failure& reader);
Failure unexpectedStatus(long status);

// Written by the companion when its child gave no record.
Failure programNotFound(std::string_view name);
Failure cannotRun(std::string_view program, std::string_view cause);
Failure childTimedOut(std::string_view program, std::int64_t timeoutMs);
Failure childSignalled(std::string_view program, int signal, std::string_view signalName);
Failure childExited(std::string_view program, int status);
Failure childPrintedNothing(std::string_view program);
Failure childPrintedTooMuch(std::string_view program);
Failure childPrintedNoRecord(std::string_view program, const Failure& reader);

// Whether keychainUnreadable wrote `error`: the sign-in was not in the
// credentials file, and the Keychain was asked after it.
bool keychainFailed(std::string_view error);

// Which of the above wrote `error`. For an unexpected status, `status`
// receives its code.
FailureKind classifyFailure(std::string_view error, long* status = nullptr);

#endif  // ZENTOR_USAGE_RECORD_FAILURES_H_
