#ifndef ZENTOR_USAGE_STATUS_RUN_H_
#define ZENTOR_USAGE_STATUS_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "status/formats.h"
#include "status/history.h"
#include "status/view.h"

struct StatusOptions {
  bool background = false;
  std::string cacheDir;  // as given; empty for the default
  Palette palette;       // -colors
  bool colorsGiven = false;
  std::int64_t crit = 90;
  std::int64_t days = 7;  // -history: how far back
  OutputFormat format;
  bool history = false;
  std::int64_t maxAgeSeconds = 60;
  bool notify = false;
  std::vector<std::int64_t> notifyAt = {80, 95, 100};  // ascending
  std::string notifyCommand;                           // as given; empty for the desktop's
  bool pace = false;
  std::string program;  // as given; empty to look for it
  bool refresh = false;
  bool showRemaining = false;
  std::int64_t timeoutMs = 8000;
  std::int64_t warn = 70;
};

// What to print: the cache as it is, or after the request this call made or
// waited for. Never fails; trouble with the cache lands in CacheError.
StatusView statusView(const StatusOptions& options, const std::string& self);

// The history kept in the cache directory the options choose, fetched at or
// after `since` (with the sample in effect then), its outside text made
// visible; no request, and no directory is made. The problem says which
// directories were refused or why the file could not be read.
HistoryRead keptHistory(const StatusOptions& o, std::int64_t since);

// How the options ask the figures to be drawn; ASCII under a locale that is
// not UTF-8.
RenderOptions renderOptionsOf(const StatusOptions& o);

// The whole process: options, view, write. Gives the exit status.
int statusMain(int argc, char** argv);

#endif  // ZENTOR_USAGE_STATUS_RUN_H_
