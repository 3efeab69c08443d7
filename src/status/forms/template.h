#ifndef ZENTOR_USAGE_STATUS_FORMS_TEMPLATE_H_
#define ZENTOR_USAGE_STATUS_FORMS_TEMPLATE_H_

#include <string>
#include <string_view>

#include "core/failure.h"
#include "status/forms/shown.h"

// A -format value with braces: literal text and {fields}.
Result<OutputForm> parseTemplate(std::string_view text);

std::string renderTemplate(const Shown& s, const OutputForm& form, const RenderOptions& options,
                           Instant now);

// Whether the template has a field that comes from the history.
bool templateReadsHistory(const OutputForm& form);
// Whether it has the sessions left, which the history teaches over weeks.
bool templateShowsSessions(const OutputForm& form);

#endif  // ZENTOR_USAGE_STATUS_FORMS_TEMPLATE_H_
