#ifndef ZENTOR_USAGE_TOP_COMMAND_LINE_H_
#define ZENTOR_USAGE_TOP_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "status/config_file.h"
#include "status/turn.h"

// zentor-usage-top's command line: the companion's options for the data
// (defined once, in status/options), and -once.
struct TopOptions {
  StatusOptions
      data;  // -cache-dir, -program, -max-age, -timeout, -notify…, -warn, -crit, -show, -pace
  bool once = false;  // print one frame as text and end
};

struct TopCommandLine {
  TopOptions options;
  bool finished = false;  // after -h, -version or a refusal
  int exitStatus = 0;
  std::string out;
  std::string err;
};

// The one place where the options are built from the arguments that follow
// the program name, after those of the companions' config file, which they
// override.
TopCommandLine readTopCommandLine(const std::vector<std::string>& args,
                                  const ConfigFile& config = {});

// When the config file cannot be read: -h and -version still answer.
TopCommandLine refusedTopConfigFile(const std::vector<std::string>& args, const std::string& fault);

#endif  // ZENTOR_USAGE_TOP_COMMAND_LINE_H_
