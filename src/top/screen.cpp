#include "top/screen.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/output.h"
#include "status/forms/line.h"
#include "status/os/platform.h"
#include "top/colours.h"
#include "top/command_line.h"
#include "top/data.h"
#include "top/layout.h"
#include "top/terminal.h"

namespace {

volatile sig_atomic_t gSignal = 0;
void onSignal(int signal) { gSignal = signal; }

// Quits on these with the screen given back; no SA_RESTART, so a wait for a
// key ends at once.
void catchSignals() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
}

struct Size {
  int columns = 80;
  int rows = 24;
};

// The terminal's size for -once: standard output's, else COLUMNS and LINES,
// else 80×24.
Size onceSize() {
  Size size;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    return Size{ws.ws_col, ws.ws_row};
  }
  for (auto [name, target] : {std::pair{"COLUMNS", &size.columns}, {"LINES", &size.rows}}) {
    if (const char* v = std::getenv(name)) {
      const int n = std::atoi(v);
      if (n > 0 && n < 10000) *target = n;
    }
  }
  return size;
}

struct Screen {
  StatusOptions options;
  RenderOptions render;
  std::string self;
  TopData data;
  int rangeDays = 1;
  bool help = false;
  bool sessions = false;  // the week's five-hour windows in place of the charts
  std::string message;
  std::int64_t messageUntil = 0;
  bool asking = false;  // r was pressed: the next turn asks
};

Frame frameOf(const Screen& s, Instant now, int columns, int rows) {
  FrameInput in;
  in.shown = decideShown(s.data.view, now);
  in.nextRequestAt = s.data.view.NextRequestAt;
  in.nextRequestWhy = s.data.view.NextRequestWhy;
  in.cacheError = problemsText(s.data.view);
  if (!s.data.historyProblem.empty()) {
    in.cacheError += (in.cacheError.empty() ? "" : "; ") + s.data.historyProblem;
  }
  in.render = s.render;
  in.now = now;
  in.history = s.data.view.History;
  in.rangeDays = s.rangeDays;
  if (now.seconds < s.messageUntil) in.message = s.message;
  in.help = s.help;
  in.sessions = s.sessions;
  return renderFrame(in, columns, rows);
}

// Under NO_COLOR, TERM=dumb or a terminal without colours, the levels are
// told apart by bold (warn) and reverse (crit) instead.
bool monochrome() {
  const char* noColor = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  return (noColor != nullptr && noColor[0] != '\0') ||
         (term != nullptr && std::strcmp(term, "dumb") == 0) || !has_colors();
}

enum Pair : short { kOk = 1, kWarn, kCrit };

attr_t levelAttr(Level level, bool mono, bool glyphs) {
  if (mono) {
    // A reversed block would read as empty: gauges mark crit in bold.
    if (level == Level::Crit) return glyphs ? A_BOLD : A_REVERSE;
    return level == Level::Warn ? A_BOLD : A_NORMAL;
  }
  switch (level) {
    case Level::Ok:
      return glyphs ? COLOR_PAIR(kOk) : A_NORMAL;
    case Level::Warn:
      return COLOR_PAIR(kWarn);
    case Level::Crit:
      return COLOR_PAIR(kCrit);
  }
  return A_NORMAL;
}

attr_t attrOf(const Span& s, bool mono) {
  switch (s.tone) {
    case Tone::Plain:
      return levelAttr(s.level, mono, false);
    case Tone::Bold:
      return A_BOLD | levelAttr(s.level, mono, false);
    case Tone::Dim:
      return A_DIM;
    case Tone::Gauge:
      return levelAttr(s.level, mono, true);
    case Tone::Projection:
      return A_DIM | levelAttr(s.level, mono, true);
    case Tone::Key:
      return A_REVERSE;
  }
  return A_NORMAL;
}

void draw(const Frame& frame, bool mono) {
  erase();
  for (std::size_t y = 0; y < frame.lines.size(); ++y) {
    move(static_cast<int>(y), 0);
    for (const Span& s : frame.lines[y]) {
      attrset(attrOf(s, mono));
      addstr(s.text.c_str());
    }
  }
  attrset(A_NORMAL);
  refresh();
}

void note(Screen& s, std::string text, Instant now) {
  s.message = std::move(text);
  s.messageUntil = now.seconds + 5;
}

// What a key does; false to quit.
bool onKey(Screen& s, int key) {
  const Instant now = currentInstant();
  if (s.help) {
    s.help = false;
    return true;
  }
  switch (key) {
    case 'q':
    case 27:  // Esc
      return false;
    case 'r':
      if (std::int64_t wait = rateLimitWait(s.data.view, now); wait > 0) {
        note(s, "rate limited: the service asks to wait " + formatDuration(wait), now);
      } else {
        // Asked once the note is on the screen: a request takes a while.
        note(s, "asking now", now);
        s.asking = true;
      }
      break;
    case 'u':
      s.render.remaining = !s.render.remaining;
      break;
    case 'p':
      s.render.pace = !s.render.pace;
      break;
    case '?':
      s.help = true;
      break;
    case 's':
      s.sessions = !s.sessions;
      break;
    case KEY_LEFT:
    case KEY_RIGHT:
    case '1':
    case '7':
    case '3':
    case '9':
      s.rangeDays = key == KEY_LEFT    ? stepRange(s.rangeDays, -1)
                    : key == KEY_RIGHT ? stepRange(s.rangeDays, 1)
                    : key == '1'       ? 1
                    : key == '7'       ? 7
                    : key == '3'       ? 30
                                       : 90;
      takeTopTurn(s.data, s.options, s.self, s.rangeDays, false);
      break;
    default:
      break;
  }
  return true;
}

// The engine reports to standard error too, which would write over the
// screen, every second: what it says is shown on the screen instead. Gives
// the standard error to write to.
int quietStandardError() {
  const int savedErr = dup(STDERR_FILENO);
  if (const int null = open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
  return savedErr;
}

// Ctrl-C is a quit key; a TERM or HUP ends us as it would have.
int ended(int savedErr) {
  dup2(savedErr, STDERR_FILENO);
  close(savedErr);
  if (gSignal != 0 && gSignal != SIGINT) {
    signal(gSignal, SIG_DFL);
    raise(gSignal);
  }
  return 0;
}

// Without a screen: the plain status line, written again whenever it
// changes; q (and Enter, the terminal reads lines) quits.
int lineByLine(Screen& s) {
  const int savedErr = quietStandardError();
  catchSignals();
  std::string last;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  while (gSignal == 0) {
    takeTopTurn(s.data, s.options, s.self, s.rangeDays, false);
    const Instant now = currentInstant();
    const std::string line =
        statusLine(decideShown(s.data.view, now), s.render, LineMarkup::Plain, s.render.pace);
    if (line != last && writeAll(STDOUT_FILENO, line + "\n") != 0) break;
    last = line;
    if (poll(&input, 1, std::max(1, 1000 - now.nanos / 1'000'000)) <= 0) continue;
    char keys[64];
    const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
    if (n > 0 && std::memchr(keys, 'q', static_cast<std::size_t>(n)) != nullptr) break;
    if (n == 0) input.fd = -1;  // no more input: run until a signal
  }
  return ended(savedErr);
}

int live(Screen& s) {
  const int savedErr = quietStandardError();
  catchSignals();
  SCREEN* term = newterm(nullptr, stdout, stdin);
  if (term == nullptr) {
    const char* name = std::getenv("TERM");
    writeAll(savedErr, std::string("zentor-usage-top: cannot draw on the terminal (TERM=") +
                           (name ? name : "") + "); -once prints one frame as text\n");
    return 2;
  }
  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  // A refresh would look for typed keys first, two system calls a frame.
  typeahead(-1);
  curs_set(0);
  const bool mono = monochrome();
  if (!mono) {
    start_color();
    use_default_colors();
    // -colors where the terminal has the colours for it.
    init_pair(kOk, terminalColour(s.render.palette.ok, COLORS, COLOR_GREEN), -1);
    init_pair(kWarn, terminalColour(s.render.palette.warn, COLORS, COLOR_YELLOW), -1);
    init_pair(kCrit, terminalColour(s.render.palette.crit, COLORS, COLOR_RED), -1);
  }
  takeTopTurn(s.data, s.options, s.self, s.rangeDays, false);
  std::int64_t turnedAt = currentInstant().seconds;
  bool running = true;
  while (running && gSignal == 0) {
    Instant now = currentInstant();
    if (s.asking || now.seconds != turnedAt) {
      takeTopTurn(s.data, s.options, s.self, s.rangeDays, s.asking);
      if (s.asking) s.messageUntil = 0;
      s.asking = false;
      turnedAt = now.seconds;
      now = currentInstant();
    }
    draw(frameOf(s, now, COLS, LINES), mono);
    // Wakes at the next whole second, so the countdowns tick with the clock.
    timeout(std::max(1, 1000 - now.nanos / 1'000'000));
    const int key = getch();
    if (key == ERR || key == KEY_RESIZE) continue;
    running = onKey(s, key);
    if (s.asking) draw(frameOf(s, currentInstant(), COLS, LINES), mono);
  }
  endwin();
  delscreen(term);
  return ended(savedErr);
}

}  // namespace

int topMain(int argc, char** argv) {
  guardStandardDescriptors();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  Result<ConfigFile> config = loadUserConfigFile(homeDirectory());
  TopCommandLine command = failureOf(config) != nullptr
                               ? refusedTopConfigFile(args, failureOf(config)->text)
                               : readTopCommandLine(args, valueOf(config));
  writeAll(STDERR_FILENO, command.err);
  if (command.finished) {
    if (!command.out.empty() && writeResult(command.out) != 0) return 1;
    return command.exitStatus;
  }
  Screen s;
  s.options = command.options.data;
  s.render = renderOptionsOf(s.options);
  Result<std::string> selfPath = runningExecutablePath();
  s.self = failureOf(selfPath) == nullptr ? valueOf(selfPath) : std::string();
  if (command.options.once) {
    takeTopTurn(s.data, s.options, s.self, s.rangeDays, false);
    const Size size = onceSize();
    if (writeResult(frameText(frameOf(s, currentInstant(), size.columns, size.rows))) != 0) {
      writeAll(STDERR_FILENO, "zentor-usage-top: cannot write the frame\n");
      return 1;
    }
    return 0;
  }
  if (isatty(STDOUT_FILENO) == 0) {
    writeAll(STDERR_FILENO,
             "zentor-usage-top: standard output is not a terminal; -once prints one frame as "
             "text\n");
    return 2;
  }
  // ncursesw writes the locale's characters; only the character type is
  // taken, so times and numbers stay as the engine writes them.
  std::setlocale(LC_CTYPE, "");
  return canPlaceCursor() ? live(s) : lineByLine(s);
}
