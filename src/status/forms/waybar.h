#ifndef ZENTOR_USAGE_STATUS_FORMS_WAYBAR_H_
#define ZENTOR_USAGE_STATUS_FORMS_WAYBAR_H_

#include <string>

#include "status/forms/shown.h"

// waybar's custom module with "return-type": "json": one line of JSON whose
// text is the plain line and whose tooltip is the menu bar's dropdown, both
// as Pango markup; class and alt carry the level for styles and icons.
std::string renderWaybar(const Shown& s, const StatusView& view, const RenderOptions& options,
                         Instant now);

#endif  // ZENTOR_USAGE_STATUS_FORMS_WAYBAR_H_
