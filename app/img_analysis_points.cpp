// Enter Analysis Points: the analyses chosen in a check list, then the
// landmarks they need that are not placed, through the point-entry dialog.
#include <sstream>

#include "analysis/evaluate.h"
#include "analysis/table.h"
#include "analysis_points.h"
#include "case_report.h"
#include "casefiles/calibration_file.h"
#include "casefiles/phase_analysis.h"
#include "casefiles/phase_files.h"
#include "imagewin.h"
#include "message_texts.h"
#include "planwin.h"
#include "platform/user_settings.h"
#include "vorantix.h"

namespace vx::app {

// Lets the user pick analyses from a check list and uses the choice in two ways.
// EnterAnalysisPoints works out which landmarks the chosen analyses still lack and puts them in
// Entry.AnalysisPointQueue, which the point-entry dialog then walks with Entry.CurrentPoint as the
// position. ChooseFurtherAnalyses evaluates the chosen analyses and appends a table for each one
// found to the report. LandmarkAt and AwaitedLandmark let the entry and mouse code use one
// landmark index, whichever array holds the point and whether or not a queue is active.
std::string LandmarkWhere(int index) {
  std::string description = kLandmarkTable[static_cast<std::size_t>(index)].description;
  // The table's descriptions start with the name: "Articulare: where ...".
  const std::size_t colon = description.find(": ");
  // The 2 skips the colon and the space. A description without that separator is returned whole.
  if (colon != std::string::npos) description = description.substr(colon + 2);
  return description;
}

std::string AnalysisPointPrompt(int index) {
  const LandmarkInfo& info = kLandmarkTable[static_cast<std::size_t>(index)];
  return std::string(info.name) + " (" + info.short_name + ")\n" + LandmarkWhere(index);
}

}  // namespace vx::app

// ---------------------------------------------------------------- the check list

TAnalysisChoiceDlg::TAnalysisChoiceDlg(TWindow* parent, const char* resource,
                                       const vx::AnalysisCatalog& catalog,
                                       std::vector<std::string>& chosen, bool need_one)
    : TDialog(parent, resource), catalog_(catalog), chosen_(chosen), need_one_(need_one) {
  // checked_ gets one flag per catalog analysis in catalog order, and the other methods rely on
  // the two sharing an index. A chosen id that the catalog does not hold gets no line, so pressing
  // OK drops it.
  for (const vx::LoadedAnalysis& a : catalog_.analyses) {
    bool on = false;
    for (const std::string& id : chosen_) on = on || id == a.definition.id;
    checked_.push_back(on);
  }
}

bool TAnalysisChoiceDlg::Respond(TMessage& msg) {
  static const TResponseTable<TAnalysisChoiceDlg> table = {
      OnMessage(WM_INITDIALOG, &TAnalysisChoiceDlg::WMInitDialog)};
  return table.Dispatch(*this, msg) || TDialog::Respond(msg);
}

void TAnalysisChoiceDlg::WMInitDialog(TMessage&) { Fill(); }

// Lines are added in catalog order, which is what lets WMCommand use the selected line number
// directly as an index into checked_.
void TAnalysisChoiceDlg::Fill() {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < catalog_.analyses.size(); ++i)
    lines.push_back((checked_[i] ? "[x] " : "[ ] ") + catalog_.analyses[i].definition.title);
  ListBoxReset(kAnaPtsList);
  ListBoxAddStrings(kAnaPtsList, lines);
}

void TAnalysisChoiceDlg::WMCommand(TMessage& msg) {
  switch (msg.CommandId()) {
    case kAnaPtsList: {
      if (msg.Notification() != LBN_SELCHANGE) break;
      const int line = ListBoxGetCurSel(kAnaPtsList);
      // The list box reports a negative number when nothing is selected, so the sign is tested
      // before the cast to an unsigned index.
      if (line < 0 || static_cast<std::size_t>(line) >= checked_.size()) break;
      checked_[static_cast<std::size_t>(line)] = !checked_[static_cast<std::size_t>(line)];
      // Refilled without a selection, so that the same line can be picked again.
      Fill();
      break;
    }
    case kAnaPtsOk: {
      std::vector<std::string> ids;
      // The result follows catalog order, not the order in which the lines were ticked.
      for (std::size_t i = 0; i < checked_.size(); ++i)
        if (checked_[i]) ids.push_back(catalog_.analyses[i].definition.id);
      // The dialog stays open after the message. Print Case passes false for need_one_, so an
      // empty choice is accepted there.
      if (ids.empty() && need_one_) {
        MessageBox(this, "Please check at least one analysis before pressing OK",
                   "NO ANALYSIS SELECTED", kInformation);
        break;
      }
      // The caller's list is written only on this path, so Cancel leaves it as it was.
      chosen_ = ids;
      EndDialog(IDOK);
      break;
    }
    case kAnaPtsCancel:
      EndDialog(IDCANCEL);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- the entry

vx::CephMarkPoint& TImageWindow::LandmarkAt(int index) {
  // Extra landmarks are numbered on from the main ones, so index kLandmarkCount is element 0 of
  // ExtraPoints. The result is a reference, and callers change the point in place through it.
  if (index < vx::kLandmarkCount) return CephPoints[0][static_cast<std::size_t>(index)];
  return ExtraPoints[static_cast<std::size_t>(index - vx::kLandmarkCount)];
}

int TImageWindow::AwaitedLandmark() const {
  // Without a queue CurrentPoint is itself the landmark index; with one it is a position in the
  // queue.
  if (Entry.AnalysisPointQueue.empty()) return Entry.CurrentPoint;
  // The position is clamped at both ends: for a queue of {25, 30}, -1 gives 25 and 2 gives 30.
  // PlanPtOK steps CurrentPoint past the last entry before it clears the queue, so the upper bound
  // does get used.
  const std::size_t at = static_cast<std::size_t>(std::max<int>(0, Entry.CurrentPoint));
  return Entry.AnalysisPointQueue[std::min(at, Entry.AnalysisPointQueue.size() - 1)];
}

void TImageWindow::EnterAnalysisPoints() {
  if (PlanDlg != nullptr) {
    MessageBox(this, "Analysis point entry not available while creating new plan",
               vx::msg::kPlanInProgress, kWarning);
    return;
  }
  if (XRayImage.empty()) {
    MessageBox(this, vx::msg::kXRayBeforePlan, vx::msg::kNoXRayDisplayed, kWarning);
    return;
  }
  // The points are saved with the plan, so there must be one.
  if (CephAnalysisComputed == 0 || ptPlanWindow == nullptr) {
    MessageBox(this, "A completed analysis must be displayed before\nentering the analysis points",
               vx::msg::kNoAnalysisDisplayed, kInformation);
    return;
  }
  if (ptCaseWindow != nullptr && ptCaseWindow->RefuseCaseWrite(this)) return;
  const vx::AnalysisCatalog& catalog = ptPlanWindow->Catalog;
  std::vector<std::string> chosen;
  {
    // The remembered ids are split at white space and joined again with spaces below, so an
    // analysis id must not contain any.
    std::istringstream remembered(vx::platform::AnalysisPointsChoice());
    for (std::string id; remembered >> id;) chosen.push_back(id);
    // Nothing remembered yet: the analysis on show.
    if (chosen.empty() && ptPlanWindow->Shown() != nullptr)
      chosen.push_back(ptPlanWindow->Shown()->definition.id);
  }
  if (GetApplication()->ExecDialog(new TAnalysisChoiceDlg(this, "AnaPts", catalog, chosen, true)) !=
      IDOK)
    return;
  std::string ids;
  for (const std::string& id : chosen) ids += (ids.empty() ? "" : " ") + id;
  // Stored as soon as the list is confirmed, so the choice is remembered even when no landmark
  // turns out to be missing.
  vx::platform::SetAnalysisPointsChoice(ids);

  TMenu* m = GetMenu();
  if (m->IsChecked(CM_EDIT_CEPH_POINTS)) {
    // Leaving edit mode keeps the edits, as Edit Ceph Points does.
    m->CheckMenuItem(CM_EDIT_CEPH_POINTS, MF_UNCHECKED);
    ComputePlan();
  }
  std::vector<const vx::analysis::Definition*> definitions;
  // Ids the catalog no longer knows are skipped. The pointers refer into the catalog, which must
  // stay unchanged while they are in use.
  for (const std::string& id : chosen)
    if (const vx::LoadedAnalysis* a = catalog.Find(id)) definitions.push_back(&a->definition);
  const std::string stem = std::string(ptCaseWindow != nullptr ? ptCaseWindow->PhaseFileName : "")
                               .substr(0, vx::kPhaseStemLength);
  vx::Result<std::optional<vx::Calibration>> cal =
      vx::ReadPhaseCalibration(stem + vx::kCalibrationSuffix);
  // A failed read and an absent calibration both become null. Otherwise the pointer refers into
  // cal, which has to outlive it.
  const vx::Calibration* calibration = cal.ok() && cal->has_value() ? &**cal : nullptr;
  const std::vector<int> missing = vx::analysis::LandmarksToPlace(
      definitions, vx::LandmarkPositionsOf(CephPoints[0], ExtraPoints, calibration,
                                           vx::PhaseImageHeader{ImageWidth, ImageHeight}));
  if (missing.empty()) {
    MessageBox(this, "Every landmark these analyses need is placed", "NO POINTS TO ENTER",
               kInformation);
    return;
  }
  SendCommand(CM_VIEW_XRAY);
  m->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_CHECKED);
  m->CheckMenuItem(CM_PHASE_COMPARISON, MF_UNCHECKED);
  ForgetLandmarkDrops();
  Entry.MandibularPlaneEntry = false;
  // Must be set before OpenPlanDlg, which looks at the queue to choose the dialog template and to
  // leave the reference inset closed.
  Entry.AnalysisPointQueue = missing;
  OpenPlanDlg();
  if (PlanDlg == nullptr) {
    // A queue left behind would make AwaitedLandmark answer from it although no entry is running.
    Entry.AnalysisPointQueue.clear();
    return;
  }
  Entry.CurrentPoint = 0;
  // PlanPtOK reads -1 as "no click yet", so a click made earlier cannot be accepted for the first
  // landmark.
  Entry.ClickX = -1;
  Entry.ClickY = -1;
  // Comes after CurrentPoint is set, since the prompt is looked up from it.
  ShowAwaitedPoint();
  InvalidateAndUpdate();
}

// ---------------------------------------------------------------- Print Case

namespace vx::app {

namespace {

ReportTable TableOf(const LoadedAnalysis& a, const analysis::Evaluation& e,
                    const std::vector<kel_boolean>* highlight) {
  ReportTable t;
  t.title = a.definition.title;
  t.chart_in_sd = true;
  t.chart_head = "Deviation from norm (Dev, in SD)";
  for (const analysis::TableLine& line : analysis::TableLines(e)) {
    ReportTableRow row;
    row.label = line.label;
    row.heading = line.heading;
    row.case_value = line.value;
    row.norm = line.norm;
    row.deviation = line.deviation;
    row.unit = line.unit;
    row.note = line.note;
    row.chart = line.deviation_sd;
    // Only a plain value row with no deviation, note or norm gets this text; headings and rows
    // with a note of their own keep the chart column free of it.
    if (!line.deviation_sd && !line.heading && line.note.empty() && line.norm.empty())
      row.chart_note = "no norm";
    // line.row indexes the highlight flags. Lines with a negative row, and rows beyond the end of
    // the vector, are left unhighlighted.
    row.highlighted = highlight != nullptr && line.row >= 0 &&
                      static_cast<std::size_t>(line.row) < highlight->size() &&
                      (*highlight)[static_cast<std::size_t>(line.row)] != 0;
    t.rows.push_back(row);
  }
  t.notes.push_back(e.scale_note.empty() ? std::string("No distances.") : e.scale_note);
  if (!a.definition.source.empty()) t.notes.push_back("Norms: " + a.definition.source);
  return t;
}

}  // namespace

// False means that the user cancelled the list. With no plan or analysis to work from the result
// is true, with nothing added to the report.
bool ChooseFurtherAnalyses(TWindow* owner, CaseReport& report) {
  TPlanWindow* plan = ptPlanWindow;
  if (plan == nullptr || !plan->AnalysisInput || plan->Analysis == nullptr) return true;
  std::vector<std::string> chosen;
  if (const LoadedAnalysis* shown = plan->Shown()) chosen.push_back(shown->definition.id);
  if (owner->GetApplication()->ExecDialog(
          new TAnalysisChoiceDlg(owner, "PrnAna", plan->Catalog, chosen, false)) != IDOK)
    return false;
  for (const std::string& id : chosen) {
    const LoadedAnalysis* a = plan->Catalog.Find(id);
    if (a == nullptr) continue;
    const PhaseInput& in = *plan->AnalysisInput;
    // The highlight flags belong to the rows of the analysis on show, so they would mark unrelated
    // rows in another table.
    const bool shown = plan->Shown() == a;
    report.further.push_back(
        TableOf(*a, analysis::Evaluate(a->definition, in.landmarks, in.scale, in.subject),
                shown ? &plan->AnalysisHighlight : nullptr));
  }
  return true;
}

}  // namespace vx::app
