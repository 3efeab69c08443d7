#ifndef ZENTOR_USAGE_STATUS_FORMS_SWIFTBAR_H_
#define ZENTOR_USAGE_STATUS_FORMS_SWIFTBAR_H_

#include <string>
#include <string_view>
#include <vector>

#include "status/forms/shown.h"

// The dropdown's lines as plain text, also the tooltip of the Linux bars.
// `outside` marks a line that carries a text from outside (an error), which
// the menu bar must show as it stands.
struct DropdownLine {
  std::string text;
  bool outside = false;
};

std::vector<DropdownLine> dropdownLines(const Shown& s, const StatusView& view,
                                        const RenderOptions& options, Instant now);

// The menu bar's plugin output: the status line as the title, then the
// dropdown's lines and a Refresh item.
std::string renderSwiftbar(const Shown& s, const StatusView& view, const RenderOptions& options,
                           Instant now);

// When the config file cannot be used: the marker as the title, the fault
// in the dropdown (see config_marker.h).
std::string swiftbarConfigMarker(std::string_view fault, const RenderOptions& options);

#endif  // ZENTOR_USAGE_STATUS_FORMS_SWIFTBAR_H_
