#ifndef ZENTOR_USAGE_QUERY_RETRY_AFTER_H_
#define ZENTOR_USAGE_QUERY_RETRY_AFTER_H_

#include <cstdint>
#include <string_view>

#include "core/time_format.h"

// Seconds to wait as a Retry-After header gives them (delay-seconds or an
// HTTP date), never below 0; 0 when the text is empty or unreadable.
std::int64_t parseRetryAfter(std::string_view header);

// The same, measured from `now` instead of the wall clock.
std::int64_t parseRetryAfterAt(std::string_view header, Instant now);

#endif  // ZENTOR_USAGE_QUERY_RETRY_AFTER_H_
