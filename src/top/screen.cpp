#include "top/screen.h"

#include <curses.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/output.h"
#include "status/forms/line.h"
#include "top/colours.h"
#include "top/data.h"
#include "top/frame_input.h"
#include "top/keys.h"
#include "top/layout.h"
#include "top/quit_signals.h"
#include "top/request_worker.h"

namespace {

// The engine's side of the live view: the cache looked at once a second,
// and a request beside it whenever one is due.
struct Feed {
  StatusOptions options;
  std::string self;
  TopData data;
  RequestWorker worker;
  std::int64_t lookedAt = std::numeric_limits<std::int64_t>::min();
  // A request that stores nothing leaves the next one due at once: one a
  // second at most, as when the turn asked in the loop.
  std::int64_t startedAt = std::numeric_limits<std::int64_t>::min();
  bool askedByKey = false;  // the running request is r's
};

void startWorker(Feed& f, ViewState& v, bool refresh) {
  if (std::optional<Failure> failed = startRequest(f.worker, f.options, f.self, refresh)) {
    f.data.lastRequest = {*failed};
    return;
  }
  f.askedByKey = refresh;
  v.asking = true;
}

// Looks at the cache when the second changed (either way: the wall clock
// may be set back) and starts the request that is due.
void keepUp(Feed& f, ViewState& v, Instant now) {
  if (now.seconds != f.lookedAt) {
    lookAtTopData(f.data, f.options, v.rangeDays);
    f.lookedAt = now.seconds;
  }
  v.lastAttempt = f.data.lastAttempt;
  if (!running(f.worker) && now.seconds != f.startedAt &&
      requestDueNow(f.data, f.options, false, now)) {
    f.startedAt = now.seconds;
    startWorker(f, v, false);
  }
}

// Takes what the worker said; once it ended, looks at what it stored.
void collect(Feed& f, ViewState& v) {
  std::optional<std::vector<Failure>> said = collectRequest(f.worker);
  if (!said) return;
  f.data.lastRequest = std::move(*said);
  // "asking now" is answered by the figures.
  if (f.askedByKey) v.messageUntil = 0;
  f.askedByKey = false;
  v.asking = false;
  f.lookedAt = std::numeric_limits<std::int64_t>::min();
}

// The milliseconds to the next whole second of the wall clock, so the
// countdowns tick with it; never more than one, whatever the clock does.
int untilNextSecond(Instant now) {
  return std::clamp(1000 - static_cast<int>(now.nanos / 1'000'000), 1, 1000);
}

constexpr short kHungUp = POLLHUP | POLLERR | POLLNVAL;

struct Woken {
  bool input = false;   // a key (or a signal such as a resize) came
  bool worker = false;  // the worker wrote or ended
  bool gone = false;    // the terminal hung up: nothing more can be read
};

// Waits for a key, the worker or the next second.
Woken await(Feed& f, Instant now) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {f.worker.fd, POLLIN, 0}};
  const int ready = waitReady(fds, untilNextSecond(now));
  if (ready < 0) return Woken{errno == EINTR, false, false};
  // A hung-up terminal says POLLIN too, and getch then fails at once.
  const bool gone = (fds[0].revents & kHungUp) != 0;
  return Woken{fds[0].revents != 0, fds[1].revents != 0, gone};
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

int keyOf(int curses) {
  switch (curses) {
    case KEY_LEFT:
      return kKeyLeft;
    case KEY_RIGHT:
      return kKeyRight;
    default:
      return curses;
  }
}

// Every key typed so far; false to quit.
bool takeKeys(Feed& f, ViewState& v) {
  for (int key; (key = getch()) != ERR;) {
    if (key == KEY_RESIZE) continue;
    KeyResult got = applyKey(std::move(v), keyOf(key), currentInstant());
    v = std::move(got.state);
    switch (got.action) {
      case KeyAction::Quit:
        return false;
      case KeyAction::Ask:
        startWorker(f, v, true);
        break;
      case KeyAction::ReadRange:
        lookAtTopData(f.data, f.options, v.rangeDays);
        break;
      case KeyAction::None:
        break;
    }
  }
  return true;
}

void startColours(const RenderOptions& render) {
  start_color();
  use_default_colors();
  // -colors where the terminal has the colours for it.
  init_pair(kOk, terminalColour(render.palette.ok, COLORS, COLOR_GREEN), -1);
  init_pair(kWarn, terminalColour(render.palette.warn, COLORS, COLOR_YELLOW), -1);
  init_pair(kCrit, terminalColour(render.palette.crit, COLORS, COLOR_RED), -1);
}

}  // namespace

int liveScreen(const StatusOptions& options, const RenderOptions& render, const std::string& self,
               int savedErr) {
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
  // Keys are read once the wait says they are there.
  nodelay(stdscr, TRUE);
  // A refresh would look for typed keys first, two system calls a frame.
  typeahead(-1);
  curs_set(0);
  const bool mono = monochrome();
  Feed f{options, self, {}, {}};
  ViewState v;
  v.render = render;
  if (!mono) startColours(v.render);
  bool running = true;
  while (running && quitSignal() == 0) {
    Instant now = currentInstant();
    keepUp(f, v, now);
    draw(renderFrame(frameInput(v, f.data, now), COLS, LINES), mono);
    const Woken woken = await(f, now);
    if (woken.worker) collect(f, v);
    if (woken.gone) {
      quitAs(SIGHUP);
      break;
    }
    if (woken.input) running = takeKeys(f, v);
  }
  endwin();
  delscreen(term);
  return 0;
}

int liveLines(const StatusOptions& options, const RenderOptions& render, const std::string& self) {
  Feed f{options, self, {}, {}};
  ViewState v;
  v.render = render;
  std::string last;
  // Input from a terminal, which may hang up, or what runs out: a pipe, a file.
  const bool terminal = isatty(STDIN_FILENO) != 0;
  bool reading = true;
  while (quitSignal() == 0) {
    const Instant now = currentInstant();
    keepUp(f, v, now);
    const std::string line =
        statusLine(shownOf(f.data, now), v.render, LineMarkup::Plain, v.render.pace);
    if (line != last && writeAll(STDOUT_FILENO, line + "\n") != 0) break;
    last = line;
    pollfd fds[2] = {{reading ? STDIN_FILENO : -1, POLLIN, 0}, {f.worker.fd, POLLIN, 0}};
    if (waitReady(fds, untilNextSecond(now)) <= 0) continue;
    if (fds[1].revents != 0) collect(f, v);
    if (fds[0].revents == 0) continue;
    if (terminal && (fds[0].revents & kHungUp) != 0) {
      quitAs(SIGHUP);
      break;
    }
    // q (and Enter: the terminal reads lines) quits.
    char keys[64];
    const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
    if (n > 0 && std::memchr(keys, 'q', static_cast<std::size_t>(n)) != nullptr) break;
    // No more input (or none that can be read): run until a signal.
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) reading = false;
  }
  return 0;
}
