// The image window's left button and mouse movement, and the landmark entry
// and editing commands behind them (the members live in imagewin.h).
//
// Entry places landmarks 0-19 in order, or Gnathion then Gonion, guided by
// the modeless TNewPlanDlg; editing picks up the landmark nearest a click and
// carries it with the mouse until the next click.
#include <algorithm>
#include <cmath>

#include "analysis_points.h"
#include "casefiles/phase_files.h"
#include "ceph/steiner.h"
#include "display/display_mapping.h"
#include "display/display_render.h"
#include "imagewin.h"
#include "mem/atomic_file.h"
#include "message_texts.h"
#include "phasecmp.h"
#include "plandlg.h"
#include "vorantix.h"
#include "warp.h"

namespace {

// A plan is landmarks 0 ("Tip of Nose") to 19 ("Menton"); Gnathion and
// Gonion are entered on their own afterwards.
constexpr int kLastEnteredPoint = vx::kMenton;

// Keeps the guide line's end clear of the pointer's tip.
constexpr int kFopLineOffset = 2;

}  // namespace

void TImageWindow::SetPointFromClient(int index, int cx, int cy) {
  const vx::display::ImagePoint p = vx::display::ClientToImage(cx, cy, Mapping());
  vx::CephMarkPoint& point = LandmarkAt(index);
  point.X = static_cast<std::int16_t>(p.x);
  point.Y = static_cast<std::int16_t>(p.y);
}

void TImageWindow::OpenPlanDlg(bool with_accept) {
  const bool fast = !with_accept && GetMenu()->IsChecked(CM_FAST_CEPH_POINT_ENTRY);
  if (!AnalysisPointQueue.empty()) {
    // The reference inset holds the 22 only.
    PlanDlg = new TNewPlanDlg(Parent(), fast ? "PlaceAnaF" : "PlaceAna");
  } else {
    // The inset first, so that the prompt opens over it and keeps the keyboard.
    OpenReferenceInset();
    PlanDlg = new TNewPlanDlg(Parent(), fast ? "PlacePtF" : "PlacePt");
  }
  SetWindowOwner(PlanDlg, this);  // its prompt belongs over the X-ray clicked on
  if (GetApplication()->MakeWindow(PlanDlg) == nullptr) {
    PlanDlg = nullptr;
    CloseReferenceInset();
  }
}

void TImageWindow::ClosePlanDlg() {
  CloseReferenceInset();
  TNewPlanDlg* dlg = PlanDlg;
  PlanDlg = nullptr;
  if (TNewPlanDlg::Exists(dlg)) dlg->ShutDownWindow();
}

void TImageWindow::ShowAwaitedPoint() {
  if (PlanDlg == nullptr) return;
  if (!AnalysisPointQueue.empty()) {
    PlanDlg->SetDlgItemText(kPlanPointName, vx::app::AnalysisPointPrompt(AwaitedLandmark()));
    return;
  }
  const std::size_t i = static_cast<std::size_t>(CurrentPoint);
  // A suggestion the atlases disagree on is announced with the name.
  if (SuggestionWalk && Suggested[i] && SuggestedCheck[i])
    PlanDlg->SetDlgItemText(kPlanPointName, std::string(PointNames[i]) + " (check)");
  else
    PlanDlg->SetDlgItemText(kPlanPointName, PointNames[i]);
  PlanDlg->SetDlgItemText(kPlanPointWhere, vx::app::LandmarkWhere(static_cast<int>(i)));
  ShowReferencePoint();
}

void TImageWindow::ReactivatePlanDlg() {
  if (PlanDlg != nullptr) SetActiveWindow(PlanDlg);
}

void TImageWindow::RestoreSavedPlan() {
  TMenu* m = GetMenu();
  const std::string points = CasePhaseFile(vx::kPointsSuffix);
  if (!points.empty() && vx::RegularFileExists(points)) {
    m->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_CHECKED);
    // A file that cannot be read is reported and must not be analysed: the
    // half-entered points are not the saved plan.
    if (LoadCephPoints(points.c_str(), 0) != 0) {
      ComputePlan();
      return;
    }
  }
  CephAnalysisComputed = 0;
  m->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_UNCHECKED);
  for (vx::CephMarkPoint& p : CephPoints[0]) p.Valid = 0;
  ForgetLandmarkDrops();
}

void TImageWindow::ForgetLandmarkDrops() { landmark_drops_.clear(); }

TRect TImageWindow::LandmarksClientRect() const {
  // Room for the crosses and, right of them, the short names.
  constexpr int kMargin = 12, kNameRoom = 64;
  bool any = false;
  TRect r{};
  for (const vx::CephMarkPoint& p : CephPoints[0]) {
    if (p.Valid == 0) continue;
    const vx::display::ClientPoint c = vx::display::ImageToClient(p.X, p.Y, Mapping());
    if (!any) r = {c.x, c.y, c.x, c.y};
    r = {std::min(r.left, c.x), std::min(r.top, c.y), std::max(r.right, c.x),
         std::max(r.bottom, c.y)};
    any = true;
  }
  if (!any) return {};
  return {r.left - kMargin, r.top - kMargin, r.right + kMargin + kNameRoom, r.bottom + kMargin};
}

// ---------------------------------------------------------------- commands

void TImageWindow::EnterNewCephPoints() {
  if (XRayImage.empty()) {
    MessageBox(this, vx::msg::kXRayBeforePlan, vx::msg::kNoXRayDisplayed, kWarning);
    return;
  }
  if (ptCaseWindow != nullptr && ptCaseWindow->RefuseCaseWrite(this)) return;
  if (PlanDlg != nullptr) {
    if (MessageBox(this, vx::msg::kAbortPlanQuestion, vx::msg::kPlanInProgress, kQuestion) != IDYES)
      return;
    ClosePlanDlg();
    FopLineShown = 0;
  }
  MandibularPlaneEntry = false;
  AnalysisPointQueue.clear();
  EndSuggestionWalk();
  ReferenceName.clear();
  SendCommand(CM_VIEW_XRAY);
  // Gnathion and Gonion are not part of this entry: placed ones stay, and
  // are saved with the new plan.
  for (int i = 0; i <= kLastEnteredPoint; ++i) CephPoints[0][static_cast<std::size_t>(i)].Valid = 0;
  ForgetLandmarkDrops();
  CephAnalysisComputed = 0;
  TMenu* m = GetMenu();
  m->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_CHECKED);
  m->CheckMenuItem(CM_PHASE_COMPARISON, MF_UNCHECKED);
  vx::app::ClosePhaseChanges();
  m->CheckMenuItem(CM_EDIT_CEPH_POINTS, MF_UNCHECKED);
  OpenPlanDlg();
  CurrentPoint = 0;
  // A click made before the entry (every left click is recorded) must not
  // let the first ACCEPT POINT take a landmark that was never placed.
  ClickX = -1;
  ClickY = -1;
  ShowAwaitedPoint();
  InvalidateAndUpdate();
}

void TImageWindow::EnterMandibularPlanePoints() {
  if (PlanDlg != nullptr) {
    MessageBox(this, "Mandibular plane entry not available while creating new plan",
               vx::msg::kPlanInProgress, kWarning);
    return;
  }
  if (XRayImage.empty()) {
    MessageBox(this, vx::msg::kXRayBeforePlan, vx::msg::kNoXRayDisplayed, kWarning);
    return;
  }
  // The two points are saved with the plan, so there must be one.
  if (CephAnalysisComputed == 0) {
    MessageBox(this,
               "A completed analysis must be displayed before\nentering the mandibular plane "
               "points",
               vx::msg::kNoAnalysisDisplayed, kInformation);
    return;
  }
  if (ptCaseWindow != nullptr && ptCaseWindow->RefuseCaseWrite(this)) return;
  TMenu* m = GetMenu();
  if (m->IsChecked(CM_EDIT_CEPH_POINTS)) {
    // Leaving edit mode keeps the edits, as Edit Ceph Points does.
    m->CheckMenuItem(CM_EDIT_CEPH_POINTS, MF_UNCHECKED);
    ComputePlan();
  }
  SendCommand(CM_VIEW_XRAY);
  m->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_CHECKED);
  m->CheckMenuItem(CM_PHASE_COMPARISON, MF_UNCHECKED);
  vx::app::ClosePhaseChanges();
  for (int i : {vx::kGnathion, vx::kGonion}) CephPoints[0][static_cast<std::size_t>(i)].Valid = 0;
  MandibularPlaneEntry = true;
  ReferenceName.clear();
  OpenPlanDlg();
  if (PlanDlg == nullptr) {
    MandibularPlaneEntry = false;
    return;
  }
  CurrentPoint = vx::kGnathion;
  ClickX = -1;
  ClickY = -1;
  ShowAwaitedPoint();
  InvalidateAndUpdate();
}

void TImageWindow::FastCephPointEntryToggle() {
  TMenu* m = GetMenu();
  m->CheckMenuItem(CM_FAST_CEPH_POINT_ENTRY,
                   m->IsChecked(CM_FAST_CEPH_POINT_ENTRY) ? MF_UNCHECKED : MF_CHECKED);
  if (PlanDlg == nullptr) return;
  ClosePlanDlg();
  OpenPlanDlg(SuggestionWalk);
  ShowAwaitedPoint();
}

void TImageWindow::EditCephPointsToggle() {
  if (PlanDlg != nullptr) {
    MessageBox(this, "Edit mode not available while creating new plan", vx::msg::kPlanInProgress,
               kWarning);
    return;
  }
  TMenu* m = GetMenu();
  if (m->IsChecked(CM_EDIT_CEPH_POINTS)) {
    m->CheckMenuItem(CM_EDIT_CEPH_POINTS, MF_UNCHECKED);
    ComputePlan();
  } else {
    if (!m->IsChecked(CM_TOGGLE_MARKINGS)) {
      MessageBox(this, "Ceph Feature Points must be displayed before editing",
                 "NO POINTS DISPLAYED", kWarning);
      return;
    }
    if (ptCaseWindow != nullptr && ptCaseWindow->RefuseCaseWrite(this)) return;
    m->CheckMenuItem(CM_EDIT_CEPH_POINTS, MF_CHECKED);
    m->CheckMenuItem(CM_PHASE_COMPARISON, MF_UNCHECKED);
    vx::app::ClosePhaseChanges();
    EditPoint = -1;
    ForgetLandmarkDrops();
  }
  InvalidateAndUpdate();
}

// ---------------------------------------------------------------- dialog messages

void TImageWindow::PlanPtOK(TMessage&) {
  if (PlanDlg == nullptr) return;  // queued just before the dialog closed
  const bool keep_suggestion =
      SuggestionWalk && CephPoints[0][static_cast<std::size_t>(CurrentPoint)].Valid != 0;
  if (ClickX == -1 && !keep_suggestion) {
    MessageBox(this, "Please Left-Click on a valid point before selecting ACCEPT",
               "NO POINT SELECTED", kWarning);
    return;
  }
  ClickX = -1;
  ClickY = -1;
  FopLineShown = 0;
  ReactivatePlanDlg();
  ++CurrentPoint;
  const int last = !AnalysisPointQueue.empty()
                       ? static_cast<int>(AnalysisPointQueue.size()) - 1
                       : (MandibularPlaneEntry ? vx::kGonion : kLastEnteredPoint);
  if (CurrentPoint <= last) {
    ShowAwaitedPoint();
    if (SuggestionWalk) InvalidateAndUpdate();  // the accepted one turns into a marker
    return;
  }
  ClosePlanDlg();
  MandibularPlaneEntry = false;
  AnalysisPointQueue.clear();
  EndSuggestionWalk();
  if (MessageBoxClearOf(this, vx::msg::kSavePlanQuestion, vx::msg::kSavePlan, kQuestion,
                        LandmarksClientRect()) == IDYES) {
    ComputePlan();
  } else {
    CurrentPoint = 0;
    RestoreSavedPlan();
  }
  SetActiveWindow(this);
  InvalidateAndUpdate();
}

void TImageWindow::PlanAbort(TMessage&) {
  if (PlanDlg == nullptr) return;
  ClosePlanDlg();
  MandibularPlaneEntry = false;
  AnalysisPointQueue.clear();
  EndSuggestionWalk();
  ClickX = -1;
  ClickY = -1;
  FopLineShown = 0;
  CurrentPoint = 0;
  RestoreSavedPlan();
  SetActiveWindow(this);
  InvalidateAndUpdate();
}

void TImageWindow::PlanPtBack(TMessage&) {
  if (PlanDlg == nullptr) return;
  if (!AnalysisPointQueue.empty()) {
    LandmarkAt(AwaitedLandmark()).Valid = 0;
    if (CurrentPoint > 0) --CurrentPoint;
    ShowAwaitedPoint();
    ClickX = -1;
    ClickY = -1;
    InvalidateAndUpdate();
    return;
  }
  EraseMarkerRect(CurrentPoint);
  // In a suggestion walk the awaited landmark keeps its suggestion.
  if (!SuggestionWalk) CephPoints[0][static_cast<std::size_t>(CurrentPoint)].Valid = 0;
  if (CurrentPoint > (MandibularPlaneEntry ? vx::kGnathion : 0)) --CurrentPoint;
  ShowAwaitedPoint();
  ClickX = -1;
  ClickY = -1;
  UpdateWindow();
}

// ---------------------------------------------------------------- mouse

void TImageWindow::WMLButtonDown(TMessage& msg) {
  const std::int16_t previous_x = ClickX, previous_y = ClickY;
  ClickX = msg.LPLo();
  ClickY = msg.LPHi();
  if (ptCaseWindow != nullptr && ptCaseWindow->ptWarpDlg != nullptr) {
    ptCaseWindow->ptWarpDlg->ProjectionClick(ClickX, ClickY);
    return;
  }
  if (ViewMode == vx::display::kViewScan) {
    if (AlignDlg != nullptr) AlignClick(ClickX, ClickY);
    return;
  }
  if (MeasureInProgress) {
    // Not a click of point entry: ACCEPT POINT still needs a placing click.
    const std::int16_t x = ClickX, y = ClickY;
    ClickX = previous_x;
    ClickY = previous_y;
    MeasureClick(x, y);
    return;
  }
  if (GetMenu()->IsChecked(CM_EDIT_CEPH_POINTS)) {
    EditClick();
  } else if (PlanDlg != nullptr) {
    PlacingClick();
  }
}

void TImageWindow::WMMouseMove(TMessage& msg) {
  const int x = msg.LPLo();
  const int y = msg.LPHi();
  if (ptCaseWindow != nullptr && ptCaseWindow->ptWarpDlg != nullptr) {
    ptCaseWindow->ptWarpDlg->ProjectionMove(x, y);
    return;
  }
  if (MeasureInProgress && !panning_) {
    MeasureMove(x, y);
    return;
  }
  if (panning_) {
    if ((msg.wParam & MK_MBUTTON) == 0) {
      panning_ = false;  // let go outside the window
    } else {
      PanTo(pan_origin_x_ - (x - pan_start_x_), pan_origin_y_ - (y - pan_start_y_));
      return;
    }
  }
  if (GetMenu()->IsChecked(CM_EDIT_CEPH_POINTS) && EditPoint != -1) {
    SetPointFromClient(EditPoint, x, y);
    InvalidateAndUpdate();
  } else if (PlanDlg != nullptr && !SuggestionWalk && AwaitedLandmark() == vx::kFopFront &&
             CephPoints[0][vx::kFopRear].Valid != 0) {
    FopGuideLine(x, y);
  }
}

void TImageWindow::PlacingClick() {
  const int awaited = AwaitedLandmark();
  if (awaited < vx::kLandmarkCount) EraseMarkerRect(awaited);
  SetPointFromClient(awaited, ClickX, ClickY);
  LandmarkAt(awaited).Valid = 1;
  if (awaited < vx::kLandmarkCount)
    Suggested[static_cast<std::size_t>(awaited)] = false;  // placed by hand now
  InvalidateAndUpdate();
  if (GetMenu()->IsChecked(CM_FAST_CEPH_POINT_ENTRY) ||
      (awaited == vx::kFopFront && !SuggestionWalk))
    PostMessage(FindWindow(kImageWindowClass), WM_PLAN_ACCEPT_POINT, 0, 0);
}

void TImageWindow::EditClick() {
  if (EditPoint == -1) {
    float best = 999999.0f;
    // The further landmarks are picked up as the 22 are.
    for (int i = 0; i < vx::kAllLandmarkCount; ++i) {
      const vx::CephMarkPoint& p = LandmarkAt(i);
      if (p.Valid == 0) continue;
      const vx::display::ClientPoint c = vx::display::ImageToClient(p.X, p.Y, Mapping());
      const float dx = static_cast<float>(ClickX - c.x);
      const float dy = static_cast<float>(ClickY - c.y);
      const float d = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
      if (d < best) {
        best = d;
        EditPoint = static_cast<std::int16_t>(i);
      }
    }
    if (EditPoint != -1) picked_up_from_ = LandmarkAt(EditPoint);
  } else {
    if (LandmarkAt(EditPoint) != picked_up_from_)
      landmark_drops_.push_back({EditPoint, picked_up_from_});
    EditPoint = -1;
  }
  InvalidateAndUpdate();
}

void TImageWindow::WMChar(TMessage& msg) {
  constexpr std::uint32_t kEscape = 27;
  if (msg.wParam == kEscape) {
    if (!MeasureInProgress) return;
    MeasureInProgress.reset();
    InvalidateAndUpdate();
    return;
  }
  constexpr std::uint32_t kCtrlZ = 26;
  if (msg.wParam != kCtrlZ || !GetMenu()->IsChecked(CM_EDIT_CEPH_POINTS)) return;
  if (EditPoint != -1) {
    // The move in progress is the latest one: it goes back first.
    LandmarkAt(EditPoint) = picked_up_from_;
    EditPoint = -1;
  } else if (!landmark_drops_.empty()) {
    const LandmarkDrop drop = landmark_drops_.back();
    landmark_drops_.pop_back();
    LandmarkAt(drop.index) = drop.before;
  } else {
    return;
  }
  if (CephAnalysisComputed != 0) AnalyseLandmarks();
  InvalidateAndUpdate();
}

void TImageWindow::FopGuideLine(int x, int y) {
  FopLineShown = 1;
  const vx::CephMarkPoint& rear = CephPoints[0][vx::kFopRear];
  const vx::display::ClientPoint start = vx::display::ImageToClient(rear.X, rear.Y, Mapping());
  FopLineStartX = static_cast<std::int16_t>(start.x);
  FopLineStartY = static_cast<std::int16_t>(start.y);
  if (FopLineEndX != -1) InvalidateRect(nullptr, true);
  UpdateWindow();
  FopLineEndX = static_cast<std::int16_t>(x - kFopLineOffset);
  FopLineEndY = static_cast<std::int16_t>(y - kFopLineOffset);
  SetPointFromClient(vx::kFopFront, FopLineEndX, FopLineEndY);
  CephPoints[0][vx::kFopFront].Valid = 1;
}
