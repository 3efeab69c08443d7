#ifndef ZENTOR_USAGE_STATUS_FORMS_ALERT_NOTICE_H_
#define ZENTOR_USAGE_STATUS_FORMS_ALERT_NOTICE_H_

#include <optional>
#include <span>

#include "core/time_format.h"
#include "status/alerts/alerts.h"
#include "status/alerts/notifier.h"

// The one notice a call sends for what it found: the title names the most
// pressing event (the highest level reached, else a reset), the body says
// each event's figure and reset. With -show remaining the figures are what
// is left. Nothing when there are no events.
std::optional<Notice> alertNotice(std::span<const AlertEvent> events, bool remaining, Instant now);

#endif  // ZENTOR_USAGE_STATUS_FORMS_ALERT_NOTICE_H_
