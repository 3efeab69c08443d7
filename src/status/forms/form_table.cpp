/*
 * Holds one FormRow per -format name in kForms and answers every question about forms by looking
 * that row up. parseForm turns the option's text into an OutputForm that names a row, or the
 * template row when the text has a brace. rowOf then finds that row again by name for rendering,
 * history, exit-status and config-marker calls. The help, synopsis and refusal texts are derived
 * from the table's order and from which function pointers are null. Adding or reordering a row
 * therefore changes those texts, and through historyNames it also changes the default -history
 * form.
 */
#include "status/forms/form_table.h"

#include <algorithm>
#include <vector>

#include "status/forms/accuracy.h"
#include "status/forms/chart.h"
#include "status/forms/config_marker.h"
#include "status/forms/heatmap.h"
#include "status/forms/history_table.h"
#include "status/forms/i3blocks.h"
#include "status/forms/json.h"
#include "status/forms/line.h"
#include "status/forms/polybar.h"
#include "status/forms/shown.h"
#include "status/forms/swiftbar.h"
#include "status/forms/template.h"
#include "status/forms/waybar.h"

namespace {

// The template row's name contains braces, so a name lookup can never reach it, and namesWhere
// leaves it out of every list.
constexpr std::string_view kTemplateRow = "{fields}";

// The samples a table of -history prints: from `from` on, without the one
// in effect at `from` that the chart draws from.
std::span<const HistorySample> fromOn(std::span<const HistorySample> samples, std::int64_t from) {
  // Keeps everything from the first sample fetched at or after from, so it relies on the samples
  // being in fetch order. For example, fetch times 100, 200 and 300 with from 150 keep 200 and
  // 300, and from 400 keeps none.
  auto first = std::find_if(samples.begin(), samples.end(),
                            [&](const HistorySample& s) { return s.fetchedAt >= from; });
  return {first, samples.end()};
}

// In the order -h lists them; the forms of -history among them in the order
// they are listed for -history, its default first.
constexpr FormRow kForms[] = {
    {"plain", HistoryUse::WithPace,
     [](const Shown& s, const StatusView&, const OutputForm&, const RenderOptions& o, Instant) {
       // Plain and tmux add the projection only under o.pace, which matches their WithPace history
       // use.
       return statusLine(s, o, LineMarkup::Plain, o.pace) + "\n";
     }},
    {"tmux", HistoryUse::WithPace,
     [](const Shown& s, const StatusView&, const OutputForm&, const RenderOptions& o, Instant) {
       // The fields after the status renderer are positional and follow FormRow's order:
       // renderHistory, exitStatus, configMarker, configMarkerExit, renderAccuracy, showsSessions.
       // tmux's marker goes with exit 2.
       return statusLine(s, o, LineMarkup::Tmux, o.pace) + "\n";
     },
     nullptr, nullptr, tmuxConfigMarker, 2},
    {"swiftbar", HistoryUse::Always,
     [](const Shown& s, const StatusView& v, const OutputForm&, const RenderOptions& o,
        Instant now) { return renderSwiftbar(s, v, o, now); },
     nullptr, nullptr, swiftbarConfigMarker, 0, nullptr, true},
    {"csv", HistoryUse::Never, nullptr,
     [](std::span<const HistorySample> samples, std::int64_t from, std::int64_t,
        const RenderOptions&) { return historyCsv(fromOn(samples, from)); }},
    {"json", HistoryUse::Always,
     [](const Shown& s, const StatusView& v, const OutputForm&, const RenderOptions&, Instant) {
       // json ignores RenderOptions, so -show remaining leaves it unchanged. Its history form
       // drops the sample in effect at from.
       return renderJson(s, v);
     },
     [](std::span<const HistorySample> samples, std::int64_t from, std::int64_t,
        const RenderOptions&) { return historyJson(fromOn(samples, from)); },
     nullptr, nullptr, 0, nullptr, true},
    {"svg", HistoryUse::Never, nullptr,
     [](std::span<const HistorySample> samples, std::int64_t from, std::int64_t to,
        const RenderOptions& o) {
       // The chart gets every sample, including the one in effect at from, and is given the warn
       // and crit levels.
       return historyChart(samples, from, to, ChartLevels{o.warn, o.crit});
     }},
    {"heatmap", HistoryUse::Never, nullptr,
     [](std::span<const HistorySample> samples, std::int64_t from, std::int64_t to,
        const RenderOptions&) { return historyHeatmap(samples, from, to, localHourOfWeek); }},
    {"accuracy", HistoryUse::Never, nullptr, nullptr, nullptr, nullptr, 0, accuracyTable},
    {"accuracy-json", HistoryUse::Never, nullptr, nullptr, nullptr, nullptr, 0, accuracyJson},
    // Its tooltip is the menu's dropdown.
    {"waybar", HistoryUse::Always,
     [](const Shown& s, const StatusView& v, const OutputForm&, const RenderOptions& o,
        Instant now) { return renderWaybar(s, v, o, now); },
     nullptr, nullptr, waybarConfigMarker, 0, nullptr, true},
    {"i3blocks", HistoryUse::WithPace,
     [](const Shown& s, const StatusView&, const OutputForm&, const RenderOptions& o, Instant) {
       return renderI3blocks(s, o);
     },
     nullptr,
     [](const Shown& s, const RenderOptions& o) {
       // Returns the urgent status while i3blocksUrgent holds for what is shown, and 0 otherwise.
       return i3blocksUrgent(s, o) ? kI3blocksUrgent : 0;
     },
     i3blocksConfigMarker, kI3blocksUrgent},
    {"polybar", HistoryUse::WithPace,
     [](const Shown& s, const StatusView&, const OutputForm&, const RenderOptions& o, Instant) {
       return renderPolybar(s, o);
     },
     nullptr, nullptr, polybarConfigMarker, 0},
    {"none", HistoryUse::Never,
     [](const Shown&, const StatusView&, const OutputForm&, const RenderOptions&, Instant) {
       // Prints nothing at all, not even the newline that the other status forms end with.
       return std::string();
     }},
    {kTemplateRow, HistoryUse::ByFields,
     [](const Shown& s, const StatusView&, const OutputForm& f, const RenderOptions& o,
        Instant now) { return renderTemplate(s, f, o, now); }},
};

// Finds the row by exact name. A form whose name matches no row gets the first row, plain.
const FormRow& rowOf(const OutputForm& form) {
  for (const FormRow& row : kForms) {
    if (row.name == form.name) return row;
  }
  return kForms[0];  // never: a form is made from a row
}

// The names of the rows that `keep` keeps.
template <typename Keep>
std::vector<std::string_view> namesWhere(Keep keep) {
  // Rows are visited in kForms order, so every list built here follows that order.
  std::vector<std::string_view> names;
  for (const FormRow& row : kForms) {
    if (row.name != kTemplateRow && keep(row)) names.push_back(row.name);
  }
  return names;
}

// "a, b or c", or with another last word.
std::string listed(const std::vector<std::string_view>& names, std::string_view last,
                   std::string_view prefixOfFirst = {}) {
  // For example, {a, b, c} with last " or " and prefix " (its default)" gives "a (its default), b
  // or c". One name gives that name plus the prefix, and no names give an empty string.
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? last : ", ";
    text += names[i];
    if (i == 0) text += prefixOfFirst;
  }
  return text;
}

// A row belongs to -history when it prints samples or the back-test.
bool printedByHistory(const FormRow& r) {
  return r.renderHistory != nullptr || r.renderAccuracy != nullptr;
}

// The list starts with csv, the first such row, which makes csv the default history form.
std::vector<std::string_view> historyNames() { return namesWhere(printedByHistory); }
std::vector<std::string_view> statusNames() {
  return namesWhere([](const FormRow& r) { return r.renderStatus != nullptr; });
}
std::vector<std::string_view> historyOnlyNames() {
  return namesWhere([](const FormRow& r) { return r.renderStatus == nullptr; });
}

}  // namespace

std::span<const FormRow> formTable() { return kForms; }

Result<OutputForm> parseForm(std::string_view text) {
  // Any brace makes the text a template, so form names never hold braces, and unbalanced text is
  // refused by parseTemplate.
  if (text.find_first_of("{}") != std::string_view::npos) {
    Result<OutputForm> parsed = parseTemplate(text);
    // Setting the template row's name lets rowOf find that row again on every later call.
    if (OutputForm* form = std::get_if<OutputForm>(&parsed)) form->name = kTemplateRow;
    return parsed;
  }
  for (const FormRow& row : kForms) {
    // The match is exact and case-sensitive, so "Plain" is refused.
    if (row.name == text && row.name != kTemplateRow) return OutputForm{row.name, {}};
  }
  // The message is rebuilt from the table on each call. Its first list also ends with ", ", giving
  // "..., polybar, none, or a template".
  return Failure{"not a format (" + listed(statusNames(), ", ") +
                 ", or a template with {fields}; " + listed(historyOnlyNames(), " and ") +
                 " with -history)"};
}

bool isHistoryForm(const OutputForm& form) { return printedByHistory(rowOf(form)); }
bool isAccuracyForm(const OutputForm& form) { return rowOf(form).renderAccuracy != nullptr; }
bool isStatusForm(const OutputForm& form) { return rowOf(form).renderStatus != nullptr; }

// front() needs at least one history row; csv is one, and it comes first.
OutputForm defaultHistoryForm() { return OutputForm{historyNames().front(), {}}; }

std::string formsHelp() {
  return listed(statusNames(), ", ") + ", or a template of {fields}; with -history " +
         listed(historyNames(), " or ", " (its default)");
}

std::string historyFormsChoice() {
  std::string choice;
  // Piece by piece: GCC 12 at -O3 takes `"|" + std::string` for an
  // overlapping copy (-Wrestrict).
  for (std::string_view name : historyNames()) {
    if (!choice.empty()) choice += '|';
    choice += name;
  }
  return choice;
}

std::string formRefusal(bool history) {
  // With -history, a status-only form was refused, so this lists what -history prints. Without
  // -history, it lists the history-only forms.
  if (history) return "-history prints " + listed(historyNames(), " or ");
  return listed(historyOnlyNames(), " and ") + " are forms of -history";
}

bool formShowsSparklines(const OutputForm& form) {
  // Only a template has pieces, so every named form gives false.
  for (const TemplatePiece& piece : form.pieces) {
    if (piece.isField && (piece.field == TemplateField::FiveHourSpark ||
                          piece.field == TemplateField::SevenDaySpark)) {
      return true;
    }
  }
  return false;
}

bool formReadsHistory(const OutputForm& form, bool pace) {
  // Each HistoryUse value has its own case; a value outside them falls through to false.
  switch (rowOf(form).readsHistory) {
    case HistoryUse::Never:
      return false;
    case HistoryUse::WithPace:
      return pace;
    case HistoryUse::Always:
      return true;
    case HistoryUse::ByFields:
      return templateReadsHistory(form);
  }
  return false;
}

bool formShowsSessions(const OutputForm& form) {
  const FormRow& row = rowOf(form);
  // Templates decide by their fields. Named forms use the row's flag, which is set for swiftbar,
  // json and waybar.
  return row.name == kTemplateRow ? templateShowsSessions(form) : row.showsSessions;
}

std::string renderStatus(const StatusView& view, const OutputForm& form,
                         const RenderOptions& options, Instant now) {
  const FormRow& row = rowOf(form);
  if (row.renderStatus == nullptr) return "\n";  // a form of the history
  // decideShown picks what is shown from the view at now. The renderer also receives the view
  // itself for its extra detail.
  return row.renderStatus(decideShown(view, now), view, form, options, now);
}

std::string renderHistory(std::span<const HistorySample> samples, const OutputForm& form,
                          std::int64_t from, std::int64_t to, const RenderOptions& options) {
  const FormRow& row = rowOf(form);
  if (row.renderHistory == nullptr) return {};  // a form of the status
  // Samples are passed whole: csv and json trim them with fromOn, while the chart and the heatmap
  // keep the first sample.
  return row.renderHistory(samples, from, to, options);
}

std::string renderAccuracy(const Accuracy& accuracy, const OutputForm& form) {
  const FormRow& row = rowOf(form);
  if (row.renderAccuracy == nullptr) return {};
  return row.renderAccuracy(accuracy);
}

int renderedExitStatus(const StatusView& view, const OutputForm& form, const RenderOptions& options,
                       Instant now) {
  const FormRow& row = rowOf(form);
  // A null exit function means 0; only the i3blocks row has one.
  if (row.exitStatus == nullptr) return 0;
  return row.exitStatus(decideShown(view, now), options);
}

std::optional<ConfigMarker> renderConfigMarker(const OutputForm& form, std::string_view fault,
                                               const RenderOptions& options) {
  const FormRow& row = rowOf(form);
  if (row.configMarker == nullptr) return std::nullopt;
  // The exit status comes from the row: 2 for tmux, kI3blocksUrgent for i3blocks and 0 for the
  // other bars.
  return ConfigMarker{row.configMarker(fault, options), row.configMarkerExit};
}
