#ifndef ZENTOR_USAGE_TOP_COMMAND_LINE_H_
#define ZENTOR_USAGE_TOP_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "status/config_file.h"
#include "status/options.h"

// zentor-usage-top's command line, in the companion's record: the options
// both programs share (defined once, in status/options), -pace and -once.
// Read after the companions' config file, whose options it overrides, as
// readCommandLine reads the companion's.
CommandLine readTopCommandLine(const std::vector<std::string>& args, const ConfigFile& config = {});

#endif  // ZENTOR_USAGE_TOP_COMMAND_LINE_H_
