#ifndef ZENTOR_USAGE_STATUS_CACHE_ALERT_CLAIM_H_
#define ZENTOR_USAGE_STATUS_CACHE_ALERT_CLAIM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "status/alerts/alerts.h"
#include "status/cache/shared_request.h"

// Which alerts a call announces, agreed on through the cache: of many
// callers that see the same figures, one finds the level new.

// Claims what is due to be announced, under the lock, and remembers it in
// the cache before anyone hears of it. Figures with nothing new to claim
// cost no lock and no write. `out` takes the cache as it is after the claim
// and the claim's problems; gives the events claimed. `unusedWithin` as
// decideAlerts takes it.
std::vector<AlertEvent> claimAlerts(int dirFd, Outcome& out,
                                    const std::vector<std::int64_t>& notifyAt,
                                    std::int64_t unusedWithin = 0);

// Hands a claim whose notice was not delivered back to the cache, so that a
// later call sends it again; says what becomes of it ("; the next call
// tries again"), to follow the reason it was not delivered.
std::string releaseClaim(int dirFd, const std::vector<AlertEvent>& claimed,
                         const std::vector<std::int64_t>& notifyAt);

#endif  // ZENTOR_USAGE_STATUS_CACHE_ALERT_CLAIM_H_
