/*
 * Builds every failure text the two programs write into a record and maps such a text back to its
 * FailureKind. Each builder joins fixed fragments with the caller's details. classifyFailure looks
 * for those same fragments by equality, prefix, substring or suffix, so a builder and its test
 * share one constant. The order of the tests in classifyFailure decides a text that holds more
 * than one fragment.
 */
#include "record/failures.h"

#include <charconv>

#include "core/text.h"

namespace {

// keychainFailed needs both the opening and the advice, so a text that matches only this prefix is
// not taken for a Keychain failure.
constexpr std::string_view kKeychainPrefix = "cannot read credentials from macOS Keychain (";
constexpr std::string_view kKeychainAdvice =
    ") \u2014 open Zentor Code to sign in, and allow Keychain access if prompted";
constexpr std::string_view kCredentialsUnparsable = "cannot parse credentials: ";
constexpr std::string_view kNoAccessToken = "no accessToken in credentials";
constexpr std::string_view kClientUnavailable = "cannot create an HTTP client";
constexpr std::string_view kUnauthorized =
    "unauthorized (token expired?) \u2014 open Zentor Code to refresh";
constexpr std::string_view kRateLimited =
    "rate limited by the usage endpoint (HTTP 429) \u2014 backing off";
constexpr std::string_view kExchangePrefix = "Get \"";
constexpr std::string_view kBodyUnreadable = "read response body: ";
constexpr std::string_view kAnswerUnparsable = "cannot parse usage response: ";
constexpr std::string_view kUnexpectedStatus = "usage endpoint returned HTTP ";

// The companion's texts start with the program's path, so they are known by
// what follows it.
constexpr std::string_view kNotFoundPrefix = "cannot find ";
constexpr std::string_view kCannotRunPrefix = "cannot run ";
constexpr std::string_view kChildTimedOut = " did not finish within its time limit of ";
constexpr std::string_view kChildSignalled = " was ended by signal ";
constexpr std::string_view kChildExited = " exited with status ";
constexpr std::string_view kChildPrintedNothing = " printed nothing";
constexpr std::string_view kChildPrintedTooMuch = " printed more than 1 MiB";
constexpr std::string_view kChildPrintedNoRecord = " printed no usage record: ";

// Sizes grow as pieces are appended, so an empty list gives an empty string.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view p : parts) text += p;
  return text;
}

// substr with position 0 never throws, and when the prefix is longer than s the shorter piece
// simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

}  // namespace

Failure keychainUnreadable(std::string_view item) {
  return Failure{joined({kKeychainPrefix, quote(item), kKeychainAdvice})};
}
Failure credentialsUnparsable(const Failure& reader) {
  return wrapFailure(kCredentialsUnparsable, reader);
}
Failure noAccessToken() { return Failure{std::string(kNoAccessToken)}; }
Failure clientUnavailable() { return Failure{std::string(kClientUnavailable)}; }
Failure unauthorized() { return Failure{std::string(kUnauthorized)}; }
Failure rateLimited() { return Failure{std::string(kRateLimited)}; }
Failure exchangeFailed(std::string_view shownURL, std::string_view cause) {
  return Failure{joined({"Get ", quote(shownURL), ": ", cause})};
}
Failure bodyUnreadable(std::string_view cause) { return Failure{joined({kBodyUnreadable, cause})}; }
Failure answerUnparsable(const Failure& reader) { return wrapFailure(kAnswerUnparsable, reader); }
Failure unexpectedStatus(long status) {
  return Failure{joined({kUnexpectedStatus, std::to_string(status)})};
}

Failure programNotFound(std::string_view name) {
  return Failure{joined({kNotFoundPrefix, name, " beside this program or on PATH"})};
}
Failure cannotRun(std::string_view program, std::string_view cause) {
  return Failure{joined({kCannotRunPrefix, program, ": ", cause})};
}
Failure childTimedOut(std::string_view program, std::int64_t timeoutMs) {
  return Failure{
      joined({program, kChildTimedOut, std::to_string(timeoutMs), " ms and was stopped"})};
}
Failure childSignalled(std::string_view program, int signal, std::string_view signalName) {
  return Failure{joined({program, kChildSignalled, std::to_string(signal), " (", signalName, ")"})};
}
Failure childExited(std::string_view program, int status) {
  return Failure{joined({program, kChildExited, std::to_string(status)})};
}
Failure childPrintedNothing(std::string_view program) {
  return Failure{joined({program, kChildPrintedNothing})};
}
Failure childPrintedTooMuch(std::string_view program) {
  return Failure{joined({program, kChildPrintedTooMuch})};
}
Failure childPrintedNoRecord(std::string_view program, const Failure& reader) {
  // The reader's text is appended directly after the fixed fragment, with no separator of its own.
  return Failure{joined({program, kChildPrintedNoRecord, reader.text})};
}

bool keychainFailed(std::string_view error) {
  return startsWith(error, kKeychainPrefix) && contains(error, kKeychainAdvice);
}

// The order of checks matters. The exchange and body prefixes are tested before the companion's
// substring checks, so a cause that happens to contain " exited with status " still classifies as
// Offline or TimedOut.
FailureKind classifyFailure(std::string_view e, long* status) {
  if (keychainFailed(e) || startsWith(e, kCredentialsUnparsable) || e == kNoAccessToken) {
    return FailureKind::SignIn;
  }
  if (e == kUnauthorized) return FailureKind::TokenExpired;
  if (e == kRateLimited) return FailureKind::RateLimited;
  if (startsWith(e, kExchangePrefix) || startsWith(e, kBodyUnreadable)) {
    // The whole cause is searched. "operation timed out after 8000 milliseconds…" gives TimedOut,
    // while "stopped after 10 redirects" gives Offline.
    bool timedOut = contains(e, kTransferTimedOut) || contains(e, kTimeoutBeforeRequest);
    return timedOut ? FailureKind::TimedOut : FailureKind::Offline;
  }
  if (e == kClientUnavailable) return FailureKind::Offline;
  if (startsWith(e, kAnswerUnparsable)) return FailureKind::BadAnswer;
  if (startsWith(e, kUnexpectedStatus)) {
    std::string_view code = e.substr(kUnexpectedStatus.size());
    long value = 0;
    // from_chars must consume every character after the prefix. "usage endpoint returned HTTP 503"
    // gives 503 and HttpStatus, while a trailing letter or no digits gives Unknown. `status` is
    // written only on success, and only when it is not null.
    auto [end, err] = std::from_chars(code.data(), code.data() + code.size(), value);
    if (err == std::errc() && end == code.data() + code.size()) {
      if (status != nullptr) *status = value;
      return FailureKind::HttpStatus;
    }
    return FailureKind::Unknown;
  }
  if (startsWith(e, kNotFoundPrefix) || startsWith(e, kCannotRunPrefix)) {
    return FailureKind::CannotRun;
  }
  // A substring test is used because the program path comes first. It runs before the ChildFailed
  // checks.
  if (contains(e, kChildTimedOut)) return FailureKind::TimedOut;
  for (std::string_view childFault : {kChildSignalled, kChildExited, kChildPrintedNoRecord}) {
    if (contains(e, childFault)) return FailureKind::ChildFailed;
  }
  for (std::string_view ending : {kChildPrintedNothing, kChildPrintedTooMuch}) {
    // The size guard keeps e.size() - ending.size() from wrapping around to a huge position, which
    // would make substr throw.
    if (e.size() >= ending.size() && e.substr(e.size() - ending.size()) == ending) {
      return FailureKind::ChildFailed;
    }
  }
  // The empty text falls through every test and lands here.
  return FailureKind::Unknown;
}
