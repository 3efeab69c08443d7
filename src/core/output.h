#ifndef ZENTOR_USAGE_CORE_OUTPUT_H_
#define ZENTOR_USAGE_CORE_OUTPUT_H_

#include <optional>
#include <string>

#include "core/flags.h"

// How both programs hand their one result to the caller.

// A closed standard descriptor would be taken by the next file we open (a
// pipe to a child, a socket, a cache file), which could then receive the
// output. Parking a read-only /dev/null there keeps writes failing as they
// should.
void guardStandardDescriptors();

// Writes all of `text`, looping on short writes; gives the errno of a failed
// write, or 0.
int writeAll(int fd, const std::string& text);

// Writes the program's result to standard output in one write where the
// descriptor allows. A reader that went away ends the process by SIGPIPE, as
// for any filter, even if the parent left the signal ignored or blocked.
int writeResult(const std::string& text);

// Parses the process arguments after the program name. On help or a bad
// command line the parser's message goes to standard error and the result
// is the exit status to end with (0 or 2); otherwise it is empty.
std::optional<int> parseCommandLine(FlagSet& set, int argc, char** argv);

#endif  // ZENTOR_USAGE_CORE_OUTPUT_H_
