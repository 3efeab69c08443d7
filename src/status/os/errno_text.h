#ifndef ZENTOR_USAGE_STATUS_OS_ERRNO_TEXT_H_
#define ZENTOR_USAGE_STATUS_OS_ERRNO_TEXT_H_

#include <string>

// The system's text for an errno value, starting in lower case so that it
// reads as the end of our own sentence ("cannot read the history: no such
// file or directory").
std::string errnoText(int err);

#endif  // ZENTOR_USAGE_STATUS_OS_ERRNO_TEXT_H_
