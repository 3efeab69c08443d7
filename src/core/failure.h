#ifndef ZENTOR_USAGE_CORE_FAILURE_H_
#define ZENTOR_USAGE_CORE_FAILURE_H_

#include <string>
#include <string_view>
#include <utility>
#include <variant>

// What our own code acts on when it tells one failure from another inside
// one process. The text is for people: rewording it must change no
// decision. (The record's texts, which cross into the companion as JSON,
// are told apart by record/failures instead.)
enum class FailureCode {
  Other,              // nothing the code acts on; it is reported
  CacheStayedLocked,  // the wait for the cache's lock ran out
};

// What an operation gives instead of its result. The text is what ends up
// in the record's "error" member, so it is written for the user.
struct Failure {
  std::string text;
  FailureCode code = FailureCode::Other;
};

inline bool operator==(const Failure& a, const Failure& b) {
  return a.text == b.text && a.code == b.code;
}

// Either the value or the failure, never both. Callers test for the failure
// first: `if (auto* f = failureOf(r)) ...`.
template <typename T>
using Result = std::variant<T, Failure>;

template <typename T>
const Failure* failureOf(const Result<T>& r) {
  return std::get_if<Failure>(&r);
}

template <typename T>
const T& valueOf(const Result<T>& r) {
  return std::get<T>(r);
}

// A failure that wraps another: `prefix` is the outer message up to where
// the inner text goes (for example "cannot parse credentials: ").
inline Failure wrapFailure(std::string_view prefix, const Failure& inner) {
  std::string text(prefix);
  text += inner.text;
  return Failure{std::move(text), inner.code};
}

#endif  // ZENTOR_USAGE_CORE_FAILURE_H_
