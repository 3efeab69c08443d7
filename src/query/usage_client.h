#ifndef ZENTOR_USAGE_QUERY_USAGE_CLIENT_H_
#define ZENTOR_USAGE_QUERY_USAGE_CLIENT_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "query/answer.h"

inline constexpr std::string_view kUsageURL = "https://api.tessivane.com/api/oauth/usage";
inline constexpr std::size_t kMaxBodyBytes = 1 << 20;
inline constexpr int kMaxRedirects = 10;

// What one exchange with the usage service gives: the answer exactly when
// there is no failure; retry seconds only beside a rate-limit failure.
struct FetchResult {
  std::optional<RawUsage> usage;
  std::int64_t retryAfter = 0;
  std::optional<Failure> failure;
};

// One authenticated GET of the usage endpoint. A timeout of zero or less
// means no limit; otherwise it bounds the whole exchange, body included.
FetchResult fetchUsage(const std::string& token, std::chrono::nanoseconds timeout);

// Reads the service's answer document.
Result<RawUsage> parseUsageResponse(std::string_view body);
// The same on a buffer that may be rewritten in place while it is read.
Result<RawUsage> parseUsageResponseInPlace(std::span<char> body);

// Whether the Authorization header may follow a redirect from `initialURL`
// to `targetURL`: same host and port or a subdomain, and never over http.
bool mayCarryAuthorization(const std::string& initialURL, const std::string& targetURL);

#endif  // ZENTOR_USAGE_QUERY_USAGE_CLIENT_H_
