#ifndef ZENTOR_USAGE_STATUS_FORMS_ACCURACY_H_
#define ZENTOR_USAGE_STATUS_FORMS_ACCURACY_H_

#include <string>

#include "status/history/backtest.h"

// -history -format accuracy and accuracy-json: how right the pace has been
// on the history, per window kind. The json has the same numbers.

std::string accuracyTable(const Accuracy& a);
std::string accuracyJson(const Accuracy& a);

#endif  // ZENTOR_USAGE_STATUS_FORMS_ACCURACY_H_
