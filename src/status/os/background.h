#ifndef ZENTOR_USAGE_STATUS_OS_BACKGROUND_H_
#define ZENTOR_USAGE_STATUS_OS_BACKGROUND_H_

#include <cstdint>
#include <functional>
#include <optional>

#include "core/failure.h"

// Runs `work` in a detached process: a new session without a terminal, none
// of the caller's descriptors (standard ones on /dev/null), so a shell
// prompt or tmux reading our output sees its end at once. Double forked, so
// no zombie is left to the caller, and ended by an alarm should `work`
// overrun `limitMs`. Returns once the intermediate child is gone.
std::optional<Failure> runDetached(const std::function<void()>& work, std::int64_t limitMs);

#endif  // ZENTOR_USAGE_STATUS_OS_BACKGROUND_H_
