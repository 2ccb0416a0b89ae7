/*
 * Draws the analysis window and the tables it can show, and turns clicks into row highlights.
 * Paint picks one view: a notice without an analysis, else the Steiner table, else the chosen
 * definition-file analysis, else the 16-row report. WMLButtonDown follows the same order, so a
 * click acts on the table in view. Both take row places from LayoutFor or the matching analysis
 * functions, and the highlight flags are kept in the window, one array per kind of table.
 */
#include "planwin.h"

#include <span>
#include <string>
#include <vector>

#include "casefiles/norms_file.h"
#include "casefiles/phase_files.h"
#include "ceph/plan_report.h"
#include "imagewin.h"
#include "message_texts.h"
#include "vorantix.h"

namespace {

constexpr TColor kTextColour = RGB(0, 0, 0);
constexpr TColor kTextBackground = RGB(200, 200, 200);
constexpr TColor kHighlightBackground = RGB(255, 0, 0);

// Derives the layout from the font now selected in the device context. Painting and hit testing
// both go through here, which keeps a click on the row that was drawn.
vx::ReportLayout LayoutFor(const TDC& dc, bool printer) {
  const TTextMetrics tm = dc.GetTextMetrics();
  return vx::LayoutReport(
      vx::ReportTextMetrics{tm.tmHeight, tm.tmExternalLeading, tm.tmAveCharWidth}, printer);
}

// Colours, rule lines, the title and the column header of a table.
vx::ReportLayout DrawFrame(TDC& dc, const char* title, std::int16_t printer) {
  const vx::ReportLayout layout = LayoutFor(dc, printer != 0);
  // On a printer the colours of the device context are left as the caller set them.
  if (printer == 0) {
    dc.SetBkColor(kTextBackground);
    dc.SetTextColor(kTextColour);
  }
  dc.TextOut(layout.titleRule.x, layout.titleRule.y, vx::kReportRuleLine);
  dc.TextOut(layout.title.x, layout.title.y, title);
  dc.TextOut(layout.headerRule.x, layout.headerRule.y, vx::kReportRuleLine);
  dc.TabbedTextOut(layout.header.x, layout.header.y, vx::kReportColumnHeader,
                   std::span<const int>(layout.tabStops), layout.tabOrigin);
  return layout;
}

// Rows in the report's row places, each on red while its flag is set.
void DrawRows(TDC& dc, const vx::ReportLayout& layout, std::span<const std::string> rows,
              const kel_boolean* highlight) {
  // Row k goes to layout.rows[k] without a bounds check, so there must be no more rows than the
  // layout has places. A null highlight draws none on red.
  const std::span<const int> stops(layout.tabStops);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const bool lit = highlight != nullptr && highlight[k] != 0;
    if (lit) dc.SetBkColor(kHighlightBackground);
    dc.TabbedTextOut(layout.rows[k].x, layout.rows[k].y, rows[k], stops, layout.tabOrigin);
    if (lit) dc.SetBkColor(kTextBackground);
  }
}

}  // namespace

std::int16_t DrawPlanText(TDC& dc, const KelCeph_CephAnalysis* analysis,
                          const kel_boolean* highlight, std::int16_t printer) {
  const vx::ReportLayout layout = DrawFrame(dc, vx::kReportTitle, printer);
  // Read again at each drawing, so a changed norms file shows at the next repaint. The frame is
  // already drawn by then and remains when the read fails.
  auto norms = vx::ReadNormsFile(vx::kNormsFileName);
  if (!norms) return 0;
  DrawRows(dc, layout, vx::FormatReportRows(*analysis, *norms), highlight);
  return 1;
}

std::int16_t DrawSteinerText(TDC& dc, const vx::SteinerAnalysis& steiner,
                             const kel_boolean* highlight, std::int16_t printer) {
  const vx::ReportLayout layout = DrawFrame(dc, vx::kSteinerTitle, printer);
  DrawRows(dc, layout, vx::FormatSteinerRows(steiner), highlight);
  return 1;
}

TPlanWindow::TPlanWindow(TWindow* parent, const char* title)
    : TWindow(parent, title), state_([this](const vx::platform::StatePut& put) {
        // Reports the window's state as text. Flags become a string of digits in row order, so
        // "0100" at the start means that the second row is lit. Of RowHighlight only the flags
        // that belong to report rows are written, not the spare ones behind them.
        put("plan.analysis", Analysis != nullptr ? "1" : "0");
        std::string flags;
        for (int k = 0; k < vx::kReportRowCount; ++k) flags += RowHighlight[k] != 0 ? '1' : '0';
        put("plan.highlight", flags);
        put("plan.steiner", SteinerShown() ? "1" : "0");
        std::string steiner;
        for (kel_boolean flag : SteinerHighlight) steiner += flag != 0 ? '1' : '0';
        put("plan.steinerhighlight", steiner);
        std::string ids;
        for (const vx::LoadedAnalysis& a : Catalog.analyses)
          ids += (ids.empty() ? "" : " ") + a.definition.id;
        put("plan.analyses", ids);
        put("plan.shown", Shown() != nullptr ? Shown()->definition.id : "report");
        std::string lit;
        for (kel_boolean flag : AnalysisHighlight) lit += flag != 0 ? '1' : '0';
        put("plan.analysishighlight", lit);
      }) {
  Attr.Style =
      vx::platform::kStyleChild | vx::platform::kStyleVisible | vx::platform::kStyleCaption;
  Attr.X = 1;
  Attr.Y = 50;
  Attr.W = 388;
  Attr.H = 664;
}

TPlanWindow::~TPlanWindow() {
  kelceph_CephAnalysisDelete(Analysis);
  Analysis = nullptr;
  // Left alone when the global already names another window.
  if (ptPlanWindow == this) ptPlanWindow = nullptr;
}

// Drops the record and all that was computed for the shown definition, but keeps ShownAnalysis, so
// the user's choice outlasts a phase without landmarks. The Steiner values may stay, because Paint
// tests Analysis first.
void TPlanWindow::ClearAnalysis() {
  if (Analysis == nullptr) return;
  kelceph_CephAnalysisDelete(Analysis);
  Analysis = nullptr;
  AnalysisInput.reset();
  ShownEvaluation = {};
  AnalysisHighlight.clear();
  Invalidate(true);
}

void TPlanWindow::GetWindowClass(TWindowClass& wc) {
  TWindow::GetWindowClass(wc);
  // A system colour given as a class background is its index plus one, which keeps index 0 apart
  // from a null brush.
  wc.Background = COLOR_GRAYTEXT + 1;
}

bool TPlanWindow::Respond(TMessage& msg) {
  static const TResponseTable<TPlanWindow> table = {
      OnMessage(WM_LBUTTONDOWN, &TPlanWindow::WMLButtonDown)};
  return table.Dispatch(*this, msg) || TWindow::Respond(msg);
}

void TPlanWindow::Paint(TDC& dc, bool, TRect&) {
  // Has to come first: DrawPlanText dereferences the record.
  if (Analysis == nullptr) {
    const vx::ReportLayout layout = LayoutFor(dc, false);
    dc.SetBkColor(kTextBackground);
    dc.SetTextColor(kTextColour);
    dc.TextOut(layout.notice.x, layout.notice.y, vx::kReportNotShownNotice);
    return;
  }
  if (SteinerShown()) {
    DrawSteinerText(dc, Steiner, SteinerHighlight, 0);
    return;
  }
  if (const vx::LoadedAnalysis* a = Shown()) {
    DrawAnalysisText(dc, a->definition, ShownEvaluation, AnalysisHighlight);
    return;
  }
  if (DrawPlanText(dc, Analysis, RowHighlight, 0) == 0)
    MessageBox(this, "Error opening treatpln.def file", vx::msg::kFileOpenError, kWarning);
}

// Allocates the record once and reuses it for later computations. With null features the values
// stay as they are, but the report's highlights are still cleared and the window repainted. The
// flags of the other two tables are not touched here.
void TPlanWindow::ComputePlan(KelCeph_CephFeatures* features) {
  if (Analysis == nullptr) Analysis = kelceph_CephAnalysisCreate();
  if (Analysis == nullptr) {
    MessageBox(this, "Unable to allocate memory for the analysis", vx::msg::kMemoryAllocError,
               kWarning);
    return;
  }
  if (features != nullptr) kelceph_CephFeaturesToAnalysis(features, Analysis);
  for (kel_boolean& flag : RowHighlight) flag = 0;
  Invalidate(true);
}

// Keeps a copy of the values. Whether the table is in view is decided by SteinerShown, not by this
// call.
void TPlanWindow::ShowSteiner(const vx::SteinerAnalysis& steiner) {
  Steiner = steiner;
  for (kel_boolean& flag : SteinerHighlight) flag = 0;
  Invalidate(true);
}

// The menu's check mark is the one record of this state, with no flag here to keep in step. False
// while there is no image window or it has no menu.
bool TPlanWindow::SteinerShown() const {
  TMenu* menu = ptImageWindow != nullptr ? ptImageWindow->GetMenu() : nullptr;
  return menu != nullptr && menu->IsChecked(CM_STEINER_ANALYSIS);
}

void TPlanWindow::WMLButtonDown(TMessage& msg) {
  if (Analysis == nullptr) return;
  TWindowDC dc(*this);
  if (const vx::LoadedAnalysis* a = Shown(); a != nullptr && !SteinerShown()) {
    const std::optional<int> at = AnalysisRowAtClick(dc, ShownEvaluation, msg.LPHi());
    // The row comes from the evaluation and the flag from a separate vector, so the index is
    // checked against the vector's size before use.
    if (!at || static_cast<std::size_t>(*at) >= AnalysisHighlight.size()) return;
    kel_boolean& flag = AnalysisHighlight[static_cast<std::size_t>(*at)];
    flag = flag == 1 ? 0 : 1;
    DrawAnalysisText(dc, a->definition, ShownEvaluation, AnalysisHighlight);
    // HighlightedLandmarkLines depends on the flag just changed, so the image window is repainted
    // too, without erasing its background.
    if (ptImageWindow != nullptr) ptImageWindow->Invalidate(false);
    return;
  }
  const vx::ReportLayout layout = LayoutFor(dc, false);
  const auto row = vx::ReportRowAtClick(msg.LPHi(), layout.rowSpacing);
  if (!row) return;
  if (SteinerShown()) {
    // The click is measured on the report's 16 places, but the Steiner table fills only the first
    // 11; a click at index 12, for example, changes nothing.
    if (*row >= vx::kSteinerRowCount) return;
    kel_boolean& flag = SteinerHighlight[*row];
    flag = flag == 1 ? 0 : 1;
    DrawSteinerText(dc, Steiner, SteinerHighlight, 0);
    return;
  }
  kel_boolean& flag = RowHighlight[*row];
  flag = flag == 1 ? 0 : 1;
  // The result is ignored, so a click brings no message when the norms cannot be read; Paint is
  // where that is told.
  DrawPlanText(dc, Analysis, RowHighlight, 0);
}
