#ifndef ZENTOR_USAGE_STATUS_FORMS_CONFIG_MARKER_H_
#define ZENTOR_USAGE_STATUS_FORMS_CONFIG_MARKER_H_

#include <string>
#include <string_view>

#include "status/forms/form_types.h"

// What a bar shows when the config file cannot be used. The bars drop
// standard error, so without it the module would go blank with no word:
// each shows a short marker instead, and the fault ("PATH:N: why") where
// the bar has a tooltip or a dropdown.

inline constexpr std::string_view kConfigErrorMarker = "zentor-usage: config error";

std::string tmuxConfigMarker(std::string_view fault, const RenderOptions& options);
// swiftbarConfigMarker is the menu bar's (swiftbar.h), which escapes its menu's text.
std::string waybarConfigMarker(std::string_view fault, const RenderOptions& options);
std::string i3blocksConfigMarker(std::string_view fault, const RenderOptions& options);
std::string polybarConfigMarker(std::string_view fault, const RenderOptions& options);

#endif  // ZENTOR_USAGE_STATUS_FORMS_CONFIG_MARKER_H_
