#ifndef ZENTOR_USAGE_STATUS_ALERTS_NOTIFIER_H_
#define ZENTOR_USAGE_STATUS_ALERTS_NOTIFIER_H_

#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "status/os/platform.h"

// How an alert reaches the desktop: one program run by absolute path with
// the texts as separate arguments, so nothing in them is ever read as code.

struct Notice {
  std::string title;
  std::string body;
};

// -notify-command when given (made absolute against `cwd`), run with the
// title and the body as its two arguments; else the desktop's own tool:
// notify-send from an absolute entry of `pathVariable`, or osascript, whose
// script reads the texts from its arguments.
Result<std::vector<std::string>> notifierCommand(const std::string& given, const Notice& notice,
                                                 DesktopNotifier desktop, const char* pathVariable,
                                                 const std::string& cwd);

// A notifier gets this long before it is stopped, with whatever it started.
inline constexpr int kNotifierDeadlineSeconds = 2;

// Runs the command (its first element an absolute path) with an empty
// standard input; says why when it did not end well within the deadline.
std::optional<Failure> sendNotice(const std::vector<std::string>& command);

#endif  // ZENTOR_USAGE_STATUS_ALERTS_NOTIFIER_H_
