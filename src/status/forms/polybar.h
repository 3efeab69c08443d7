#ifndef ZENTOR_USAGE_STATUS_FORMS_POLYBAR_H_
#define ZENTOR_USAGE_STATUS_FORMS_POLYBAR_H_

#include <string>

#include "status/forms/shown.h"

// polybar's custom/script: the plain line with each window at -warn or
// -crit drawn in its colour.
std::string renderPolybar(const Shown& s, const RenderOptions& options);

#endif  // ZENTOR_USAGE_STATUS_FORMS_POLYBAR_H_
