#ifndef ZENTOR_USAGE_STATUS_CACHE_QUERY_CHILD_H_
#define ZENTOR_USAGE_STATUS_CACHE_QUERY_CHILD_H_

#include <cstdint>
#include <optional>
#include <string>

#include "core/failure.h"
#include "record/usage.h"

// Running zentor-usage for one request. The companion never touches the
// token: the child reads it, asks, and prints the record we store.

inline constexpr const char* kQueryProgramName = "zentor-usage";

// -program when given (made absolute against `cwd`); else zentor-usage in
// the directory of `self`, our own executable; else the first executable
// zentor-usage in an absolute entry of `pathVariable`.
Result<std::string> chooseProgram(const std::string& given, const std::string& self,
                                  const char* pathVariable, const std::string& cwd);

// What a request's child gave: the record, and its own words on standard
// error (none when it wrote nothing there).
struct ChildRecord {
  Usage record;
  std::optional<Failure> said;
};

// Runs `program -timeout T` with an empty standard input and no shell,
// reads at most 1 MiB of its output, and stops it a little after the time
// limit. What it wrote to standard error is kept, cut to its first 10 lines
// and 4 KiB, with a line that says how many bytes more were cut. Never
// fails: anything but a record on a clean exit becomes a failed attempt
// whose error says what went wrong.
ChildRecord requestRecord(const std::string& program, std::int64_t timeoutMs);

// How long past -timeout the child gets before it is stopped.
inline constexpr std::int64_t kChildGraceMs = 500;

// A time limit as our own clocks use it: a week at most, which no request
// reaches, so sums and deadlines stay far from overflow.
inline std::int64_t boundedMs(std::int64_t ms) {
  constexpr std::int64_t kWeekMs = 7LL * 24 * 3600 * 1000;
  return ms < 0 ? 0 : ms > kWeekMs ? kWeekMs : ms;
}

#endif  // ZENTOR_USAGE_STATUS_CACHE_QUERY_CHILD_H_
