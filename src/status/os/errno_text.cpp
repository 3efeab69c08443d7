/*
 * Passes strerror's text through lowerFirst.
 */
#include "status/os/errno_text.h"

#include <cstring>

#include "core/text.h"

std::string errnoText(int err) { return lowerFirst(std::strerror(err)); }
