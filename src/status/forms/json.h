#ifndef ZENTOR_USAGE_STATUS_FORMS_JSON_H_
#define ZENTOR_USAGE_STATUS_FORMS_JSON_H_

#include <string>

#include "status/forms/shown.h"

// One JSON object with the figures as shown now, for scripts.
std::string renderJson(const Shown& s, const StatusView& view);

#endif  // ZENTOR_USAGE_STATUS_FORMS_JSON_H_
