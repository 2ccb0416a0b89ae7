// The analyses of definition files in the analysis window and the image
// window's Analysis menu: which one is on show, its table and its rows'
// highlights.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "analysis/table.h"
#include "ceph/plan_report.h"
#include "imagewin.h"
#include "planwin.h"
#include "platform/drive.h"
#include "vorantix.h"

namespace {

constexpr TColor kTextColour = RGB(0, 0, 0);
constexpr TColor kTextBackground = RGB(200, 200, 200);
constexpr TColor kHighlightBackground = RGB(255, 0, 0);
constexpr TColor kBandColour = RGB(160, 160, 160);
constexpr TColor kBarColour = RGB(0, 0, 160);

// The bar spans -3 .. +3 SD.
constexpr double kBarRange = 3;

// Columns in characters of the fixed font: the window holds 48. The bar
// runs under the norm and deviation columns, in the gap below the row's text.
struct AnalysisColumns {
  // Character width in pixels. The columns below are multiples of it, so with w = 8 values end at
  // x = 192 and the bar runs from 232 to 368.
  int w = 0;
  int label() const { return w; }
  int value_right() const { return 24 * w; }
  int unit() const { return 25 * w; }
  int note() const { return 18 * w; }
  int norm_right() const { return 40 * w; }
  int dev_right() const { return 46 * w; }
  int bar_left() const { return 29 * w; }
  int bar_right() const { return 46 * w; }
  // Maps a deviation in SD to an x position, clamped so that an extreme value stops at the end of
  // the bar. With w = 8 the middle is 300 and half the bar is 68 pixels: 1 SD gives 300 + 23 =
  // 323, and 5 SD is clamped to 3 and gives 368.
  int Bar(double sd) const {
    const double v = std::clamp(sd / kBarRange, -1.0, 1.0);
    const int mid = (bar_left() + bar_right()) / 2;
    return mid + static_cast<int>(std::lround(v * (bar_right() - bar_left()) / 2));
  }
};

// Labels longer than the column are cut with an ellipsis (the print-out
// shows them whole).
constexpr std::size_t kLabelColumns = 16;

// Shortens UTF-8 text to `columns` characters, the ellipsis included. A 20-character label cut to
// 16 keeps 15 characters and gets the ellipsis as its 16th. `columns` must be at least 1, because
// the loop compares with columns - 1 in unsigned arithmetic.
std::string Cut(const std::string& text, std::size_t columns) {
  if (vx::analysis::CharacterCount(text) <= columns) return text;
  std::size_t chars = 0, at = 0;
  for (; at < text.size(); ++at) {
    // Continuation bytes (10xxxxxx) are not counted and cannot end the loop, so the cut falls on
    // the first byte of a character and does not split one.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (chars++ == columns - 1) break;
  }
  return text.substr(0, at) + "\xE2\x80\xA6";
}

// Drawing and hit testing both take their row spacing from here. A click finds the right row only
// if both device contexts carry the same font.
vx::ReportLayout LayoutOf(const TDC& dc) {
  const TTextMetrics tm = dc.GetTextMetrics();
  return vx::LayoutReport(
      vx::ReportTextMetrics{tm.tmHeight, tm.tmExternalLeading, tm.tmAveCharWidth}, false);
}

// Needs a fixed-pitch font: the width is the character count times w. Characters are counted
// rather than bytes, so a multi-byte sign does not push the text left. "12.5" with right = 192 and
// w = 8 starts at 160.
void RightText(TDC& dc, int right, int y, int w, const std::string& text) {
  dc.TextOut(right - static_cast<int>(vx::analysis::CharacterCount(text)) * w, y, text);
}

// Characters of a note line under the table.
constexpr std::size_t kNoteColumns = 46;

}  // namespace

// Paints the table from the top down with `y` as the running position, then the title, the scale
// note and the source of the norms. `highlight` is indexed by evaluation row, not by table line,
// since headings take a line without being a row.
void DrawAnalysisText(TDC& dc, const vx::analysis::Definition& definition,
                      const vx::analysis::Evaluation& evaluation,
                      const std::vector<kel_boolean>& highlight) {
  const vx::ReportLayout layout = LayoutOf(dc);
  const int h = layout.lineHeight;
  const int r = layout.rowSpacing;
  const AnalysisColumns c{layout.charWidth};
  dc.SetBkColor(kTextBackground);
  dc.SetTextColor(kTextColour);
  const int header_y = h - 3;
  dc.TextOut(c.label(), header_y, "Measurement");
  RightText(dc, c.value_right(), header_y, c.w, "Value");
  RightText(dc, c.norm_right(), header_y, c.w, "Norm");
  RightText(dc, c.dev_right(), header_y, c.w, "SD");
  dc.TextOut(3, 2 * h - 5, vx::kReportRuleLine);

  const std::vector<vx::analysis::TableLine> lines = vx::analysis::TableLines(evaluation);
  // The first line starts two row spacings down and each line, heading or not, takes one.
  // AnalysisRowAtClick divides by the same spacing and subtracts 2, so the two must change
  // together.
  int y = 2 * r;
  for (const vx::analysis::TableLine& line : lines) {
    if (line.heading) {
      dc.TextOut(2, y, line.label + ":");
      y += r;
      continue;
    }
    // A negative row or one beyond the end of `highlight` counts as unlit, so a shorter or empty
    // vector is accepted.
    const bool lit = line.row >= 0 && static_cast<std::size_t>(line.row) < highlight.size() &&
                     highlight[static_cast<std::size_t>(line.row)] != 0;
    if (lit) {
      // The strip is filled before the text goes on it. The background colour changes too, or the
      // text cells would be painted grey on the red strip; it is set back once the row's text is
      // out.
      dc.FillRect(TRect{0, y - 1, c.dev_right() + c.w, y + h}, TBrush::Solid(kHighlightBackground));
      dc.SetBkColor(kHighlightBackground);
    }
    dc.TextOut(c.label(), y, Cut(line.label, kLabelColumns));
    // A note takes the place of value, unit, norm and deviation. It starts at column 18, inside
    // the value column, so the two cannot share a row.
    if (!line.note.empty()) {
      dc.TextOut(c.note(), y, line.note);
    } else {
      RightText(dc, c.value_right(), y, c.w, line.value);
      dc.TextOut(c.unit(), y, line.unit);
      if (!line.norm.empty()) RightText(dc, c.norm_right(), y, c.w, line.norm);
      if (!line.deviation.empty()) RightText(dc, c.dev_right(), y, c.w, line.deviation);
    }
    if (lit) dc.SetBkColor(kTextBackground);
    // A row with a note gets no bar, even if it has a norm. The bar is at most 5 pixels high and
    // ends before the next row: with h = 16 and r = 20 it covers y + 16 up to y + 19.
    if (!line.norm.empty() && line.note.empty()) {
      // -3 .. +3 SD: the +-1 SD band, the bar from zero to the value, the zero tick.
      const int top = y + h, bottom = std::min(y + r - 1, top + 5);
      dc.FillRect(TRect{c.bar_left(), top, c.bar_right(), bottom}, TBrush::Solid(kTextBackground));
      dc.FillRect(TRect{c.Bar(-1), top, c.Bar(1), bottom}, TBrush::Solid(kBandColour));
      // Without a deviation the scale is still drawn, with its band and zero tick but no bar.
      if (line.deviation_sd) {
        const int a = c.Bar(0), b = c.Bar(*line.deviation_sd);
        // A negative deviation puts b left of a, so the edges are sorted before filling.
        dc.FillRect(TRect{std::min(a, b), top + 1, std::max(a, b) + 1, bottom - 1},
                    TBrush::Solid(kBarColour));
      }
      // Painted last so that the bar does not cover the zero mark.
      dc.FillRect(TRect{c.Bar(0), top - 1, c.Bar(0) + 1, bottom + 1}, TBrush::Solid(kTextColour));
    }
    y += r;
  }
  y += h / 2;
  dc.TextOut(3, y, vx::kReportRuleLine);
  y += h;
  dc.TextOut(40, y, definition.title);
  y += h + h / 2;
  const std::string scale =
      evaluation.scale_note.empty() ? std::string("No distances.") : evaluation.scale_note;
  for (const std::string& text : vx::analysis::WrapText(scale, kNoteColumns)) {
    dc.TextOut(c.w, y, text);
    y += h;
  }
  if (!definition.source.empty()) {
    for (const std::string& text :
         vx::analysis::WrapText("Norms: " + definition.source, kNoteColumns)) {
      dc.TextOut(c.w, y, text);
      y += h;
    }
  }
}

// Undoes the vertical layout of DrawAnalysisText. With a spacing of 20, y = 75 gives 75 / 20 - 2 =
// 1, the second table line. Clicks above the table, below its last line or on a heading give no
// row.
std::optional<int> AnalysisRowAtClick(TDC& dc, const vx::analysis::Evaluation& evaluation, int y) {
  const vx::ReportLayout layout = LayoutOf(dc);
  // Guards the division against a zero spacing and keeps the line number from going negative
  // before the cast.
  if (layout.rowSpacing <= 0 || y < 2 * layout.rowSpacing) return std::nullopt;
  const std::size_t line = static_cast<std::size_t>(y / layout.rowSpacing - 2);
  const std::vector<vx::analysis::TableLine> lines = vx::analysis::TableLines(evaluation);
  if (line >= lines.size() || lines[line].heading) return std::nullopt;
  return lines[line].row;
}

// ---------------------------------------------------------------- the window

void TPlanWindow::LoadAnalyses() {
  // The id is copied before the catalogue is replaced, because Shown() points into it. The index
  // would not do: it can shift when definitions are added or removed.
  const std::string kept = Shown() != nullptr ? Shown()->definition.id : std::string();
  Catalog = vx::LoadAnalysisCatalog(vx::BuiltinAnalysesFolder("/proc/self/exe"),
                                    (vx::platform::CaseRoot() / "analyses").string());
  // Stays -1, no analysis shown, if the kept id is gone. If several definitions share the id, the
  // last one wins.
  ShownAnalysis = -1;
  for (std::size_t i = 0; i < Catalog.analyses.size(); ++i)
    if (!kept.empty() && Catalog.analyses[i].definition.id == kept)
      ShownAnalysis = static_cast<int>(i);
  // Told once in a run: every case opened sees the same folders.
  static std::set<std::string> told;
  std::string text;
  for (const std::string& problem : Catalog.problems) {
    // A problem already told is skipped; if nothing new is left, no box appears.
    if (!told.insert(problem).second) continue;
    text += (text.empty() ? "" : "\n") + problem;
  }
  if (!text.empty()) {
    MessageBox(this,
               "These analysis definitions could not be read; the others are listed:\n\n" + text,
               "ANALYSIS DEFINITION ERROR", kWarning);
  }
  // Runs after ShownAnalysis is settled, because the menu takes its items and its check mark from
  // the new catalogue.
  if (ptImageWindow != nullptr) ptImageWindow->ListAnalyses();
  if (AnalysisInput) {
    SetAnalysisInput(*AnalysisInput);
  } else {
    Invalidate(true);
  }
}

// The pointer leads into Catalog and is valid until LoadAnalyses replaces it. Null means that no
// definition is chosen.
const vx::LoadedAnalysis* TPlanWindow::Shown() const {
  if (ShownAnalysis < 0 || static_cast<std::size_t>(ShownAnalysis) >= Catalog.analyses.size())
    return nullptr;
  return &Catalog.analyses[static_cast<std::size_t>(ShownAnalysis)];
}

// `input` may be the content of AnalysisInput itself, as LoadAnalyses and ShowAnalysis pass it, so
// AnalysisInput must not be reset before the assignment.
void TPlanWindow::SetAnalysisInput(const vx::PhaseInput& input) {
  AnalysisInput = input;
  ShownEvaluation = {};
  if (const vx::LoadedAnalysis* a = Shown())
    ShownEvaluation =
        vx::analysis::Evaluate(a->definition, input.landmarks, input.scale, input.subject);
  // One flag for each evaluated row, all off: new input or another analysis drops the highlights
  // set before.
  AnalysisHighlight.assign(ShownEvaluation.rows.size(), 0);
  Invalidate(true);
}

// An index outside the catalogue becomes -1, which takes the analysis off show. The stored input
// is evaluated again for the new choice; without input the old results are cleared.
void TPlanWindow::ShowAnalysis(int index) {
  ShownAnalysis =
      index >= 0 && static_cast<std::size_t>(index) < Catalog.analyses.size() ? index : -1;
  if (AnalysisInput) {
    SetAnalysisInput(*AnalysisInput);
  } else {
    ShownEvaluation = {};
    AnalysisHighlight.clear();
    Invalidate(true);
  }
}

// Collects the landmark pairs of the highlighted rows in row order. A pair shared by two rows is
// listed once. While the Steiner table is on show the list is empty.
std::vector<std::pair<int, int>> TPlanWindow::HighlightedLandmarkLines() const {
  std::vector<std::pair<int, int>> out;
  const vx::LoadedAnalysis* a = Shown();
  if (a == nullptr || SteinerShown()) return out;
  for (std::size_t i = 0; i < ShownEvaluation.rows.size() && i < AnalysisHighlight.size(); ++i) {
    if (AnalysisHighlight[i] == 0) continue;
    for (const auto& line :
         vx::analysis::RowLandmarkLines(a->definition, *ShownEvaluation.rows[i].def))
      if (std::find(out.begin(), out.end(), line) == out.end()) out.push_back(line);
  }
  return out;
}

// ---------------------------------------------------------------- the menu

void TImageWindow::ListAnalyses() {
  TMenu* m = GetMenu();
  if (m == nullptr) return;
  // Removes the old items before the plan window is checked, so none stay behind without one. The
  // loop ends at the first id not in the menu, so the ids must run without gaps.
  for (int id = kFirstAnalysisCommand; m->HasItem(id); ++id) m->RemoveItem(id);
  if (ptPlanWindow == nullptr) return;
  int after = CM_SHOW_REPORT;
  for (std::size_t i = 0; i < ptPlanWindow->Catalog.analyses.size(); ++i) {
    const int id = kFirstAnalysisCommand + static_cast<int>(i);
    TMenu::Item item;
    item.id = id;
    item.text = ptPlanWindow->Catalog.analyses[i].definition.title;
    item.checked = ptPlanWindow->ShownAnalysis == static_cast<int>(i);
    m->InsertItem(after, item);
    // The next item goes after this one, which keeps the catalogue's order; inserting each after
    // CM_SHOW_REPORT would reverse it.
    after = id;
  }
  m->CheckMenuItem(CM_SHOW_REPORT, ptPlanWindow->ShownAnalysis < 0 ? MF_CHECKED : MF_UNCHECKED);
}

void TImageWindow::ChooseAnalysis(int index) {
  if (ptPlanWindow == nullptr) return;
  TMenu* m = GetMenu();
  // The Steiner table would cover the choice.
  m->CheckMenuItem(CM_STEINER_ANALYSIS, MF_UNCHECKED);
  // ShowAnalysis may turn the index into -1, so the check marks below are set from ShownAnalysis
  // and not from `index`.
  ptPlanWindow->ShowAnalysis(index);
  m->CheckMenuItem(CM_SHOW_REPORT, ptPlanWindow->ShownAnalysis < 0 ? MF_CHECKED : MF_UNCHECKED);
  for (int id = kFirstAnalysisCommand; m->HasItem(id); ++id)
    m->CheckMenuItem(
        id, id - kFirstAnalysisCommand == ptPlanWindow->ShownAnalysis ? MF_CHECKED : MF_UNCHECKED);
}
