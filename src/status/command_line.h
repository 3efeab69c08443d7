#ifndef ZENTOR_USAGE_STATUS_COMMAND_LINE_H_
#define ZENTOR_USAGE_STATUS_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "status/config_file.h"
#include "status/run.h"

// The companion's command line: options only, each in its range and in a
// combination that means something. zentor-usage keeps its own parser.

struct CommandLine {
  StatusOptions options;
  // Set when the program ends here: after -h or -version, or a refusal.
  bool finished = false;
  int exitStatus = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error: one line ending in "see -h"
};

// Reads the arguments that follow the program name, after the options of
// the config file, which they override.
CommandLine readCommandLine(const std::vector<std::string>& args, const ConfigFile& config = {});

// When the config file cannot be read or holds a bad line: the program ends
// with `fault`, unless the command line asks for -h or -version, which
// answer all the same, so that a broken file can be looked into.
CommandLine refusedForConfigFile(const std::vector<std::string>& args, const std::string& fault);

#endif  // ZENTOR_USAGE_STATUS_COMMAND_LINE_H_
