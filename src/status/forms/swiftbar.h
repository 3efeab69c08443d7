#ifndef ZENTOR_USAGE_STATUS_FORMS_SWIFTBAR_H_
#define ZENTOR_USAGE_STATUS_FORMS_SWIFTBAR_H_

#include <string>

#include "status/forms/shown.h"

// The menu bar's plugin output: the status line as the title, then the
// dropdown's lines and a Refresh item.
std::string renderSwiftbar(const Shown& s, const StatusView& view, const RenderOptions& options,
                           Instant now);

#endif  // ZENTOR_USAGE_STATUS_FORMS_SWIFTBAR_H_
