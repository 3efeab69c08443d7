#ifndef ZENTOR_USAGE_STATUS_FORMS_FORM_TABLE_H_
#define ZENTOR_USAGE_STATUS_FORMS_FORM_TABLE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/time_format.h"
#include "status/forms/form_types.h"
#include "status/forms/view.h"
#include "status/history/backtest.h"
#include "status/history/sample.h"

// The output forms of zentor-usage-status, one row each in the table of
// form_table.cpp, the only file that knows them all: what -format accepts,
// what -h lists, which forms read the history and which print it. Everything
// is computed at print time from the view and the current instant, so a
// reset time that has passed hides its figure even when the cache is old.

struct Shown;

// When printing the status in a form reads the history.
enum class HistoryUse {
  Never,
  WithPace,  // under -pace
  Always,
  ByFields,  // a template, when it has a pace or sparkline field
};

struct FormRow {
  // -format's value; the template's row is "{fields}", which no value
  // names: a value with a brace is a template.
  std::string_view name;
  HistoryUse readsHistory = HistoryUse::Never;
  // The status in this form, newline included; null for the forms of
  // -history alone.
  std::string (*renderStatus)(const Shown& s, const StatusView& view, const OutputForm& form,
                              const RenderOptions& options, Instant now) = nullptr;
  // -history in this form; null for the forms of the status alone.
  std::string (*renderHistory)(std::span<const HistorySample> samples, std::int64_t from,
                               std::int64_t to, const RenderOptions& options) = nullptr;
  // The exit status that goes with the status; null for 0.
  int (*exitStatus)(const Shown& s, const RenderOptions& options) = nullptr;
  // A bar's marker when the config file cannot be used (config_marker.h),
  // and the exit status with which the bar still shows it; null for a form
  // that is no bar, which the refusal alone ends.
  std::string (*configMarker)(std::string_view fault, const RenderOptions& options) = nullptr;
  int configMarkerExit = 0;
  // -history's back-test of the pace in this form; null for the others.
  std::string (*renderAccuracy)(const Accuracy& accuracy) = nullptr;
  // It shows the sessions left, which are learned from weeks of history.
  bool showsSessions = false;
};

// Every form, in the order -h lists them.
std::span<const FormRow> formTable();

// The -format value: a form's name, or a template when it holds a brace. In
// a template "{{" and "}}" stand for a literal brace; any other braces must
// hold one of the field names. The failure's text is the reason for the
// option parser's "invalid value" line.
Result<OutputForm> parseForm(std::string_view text);

// Whether -history prints it, and whether the status does; whether it is
// the back-test's.
bool isHistoryForm(const OutputForm& form);
bool isAccuracyForm(const OutputForm& form);
bool isStatusForm(const OutputForm& form);
// What -history prints without -format: csv.
OutputForm defaultHistoryForm();

// -format's line in -h: "plain, tmux, ..., or a template of {fields}; with
// -history csv (its default), json, ... or accuracy-json".
std::string formsHelp();
// The synopsis' choice of -history's forms: "csv|json|...|accuracy-json".
std::string historyFormsChoice();
// Why a form was refused: with -history ("-history prints csv, json, ...")
// or without it ("csv, svg, ... are forms of -history").
std::string formRefusal(bool history);

// Whether printing the status in this form reads the history: json and the
// menu bar show the pace, plain and tmux with -pace, templates when they
// have a pace or sparkline field. The others never open it.
bool formReadsHistory(const OutputForm& form, bool pace);
// Whether it shows the sessions left: json, the menu bar and waybar's
// tooltip, templates with {sessions_left}; then the history read reaches
// back the weeks they are learned from.
bool formShowsSessions(const OutputForm& form);
// Whether it is a template with a sparkline, which takes the whole week.
bool formShowsSparklines(const OutputForm& form);

// The bytes to write, newline included.
std::string renderStatus(const StatusView& view, const OutputForm& form,
                         const RenderOptions& options, Instant now);

// -history: the samples from `from` to `to` (seconds) as csv, json, the
// chart or the heatmap.
// `samples` may begin with the one in effect at `from`, which the chart
// draws from and the tables leave out.
std::string renderHistory(std::span<const HistorySample> samples, const OutputForm& form,
                          std::int64_t from, std::int64_t to, const RenderOptions& options);
// -history -format accuracy or accuracy-json: the back-test.
std::string renderAccuracy(const Accuracy& accuracy, const OutputForm& form);
// The exit status that goes with the output: 0, or for i3blocks 33 (shown
// as urgent) while a window stands at -crit or above.
int renderedExitStatus(const StatusView& view, const OutputForm& form, const RenderOptions& options,
                       Instant now);

// What a bar form prints when the config file cannot be used, `fault`
// saying where and why, and its exit status: waybar hides a module whose
// command fails and i3blocks one that exits with other than 0 or 33, so
// waybar, polybar and swiftbar get 0, i3blocks 33 (urgent), and tmux, which
// shows what a command prints whatever its status, 2 as any refusal.
// Nothing for the other forms.
struct ConfigMarker {
  std::string output;
  int exitStatus = 0;
};
std::optional<ConfigMarker> renderConfigMarker(const OutputForm& form, std::string_view fault,
                                               const RenderOptions& options);

#endif  // ZENTOR_USAGE_STATUS_FORMS_FORM_TABLE_H_
