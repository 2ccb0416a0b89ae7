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
  if (!Entry.AnalysisPointQueue.empty()) {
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
  if (!Entry.AnalysisPointQueue.empty()) {
    PlanDlg->SetDlgItemText(kPlanPointName, vx::app::AnalysisPointPrompt(AwaitedLandmark()));
    return;
  }
  const std::size_t i = static_cast<std::size_t>(Entry.CurrentPoint);
  // A suggestion the atlases disagree on is announced with the name.
  if (Entry.SuggestionWalk && Entry.Suggested[i] && Entry.SuggestedCheck[i])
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

// Each drop holds a landmark index and its earlier position. Once the points are replaced, undoing
// an old drop would put a position from the former plan into the new one.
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

bool TImageWindow::MayBeginPlan() {
  if (XRayImage.empty()) {
    MessageBox(this, vx::msg::kXRayBeforePlan, vx::msg::kNoXRayDisplayed, kWarning);
    return false;
  }
  if (ptCaseWindow != nullptr && ptCaseWindow->RefuseCaseWrite(this)) return false;
  if (PlanDlg != nullptr) {
    if (MessageBox(this, vx::msg::kAbortPlanQuestion, vx::msg::kPlanInProgress, kQuestion) != IDYES)
      return false;
    ClosePlanDlg();
    Entry.FopLineShown = 0;
  }
  return true;
}

void TImageWindow::EnterNewCephPoints() {
  if (!MayBeginPlan()) return;
  Entry.MandibularPlaneEntry = false;
  Entry.AnalysisPointQueue.clear();
  EndSuggestionWalk();
  Inset.ReferenceName.clear();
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
  Entry.CurrentPoint = 0;
  // A click made before the entry (every left click is recorded) must not
  // let the first ACCEPT POINT take a landmark that was never placed.
  Entry.ClickX = -1;
  Entry.ClickY = -1;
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
  Entry.MandibularPlaneEntry = true;
  Inset.ReferenceName.clear();
  OpenPlanDlg();
  if (PlanDlg == nullptr) {
    Entry.MandibularPlaneEntry = false;
    return;
  }
  Entry.CurrentPoint = vx::kGnathion;
  Entry.ClickX = -1;
  Entry.ClickY = -1;
  ShowAwaitedPoint();
  InvalidateAndUpdate();
}

void TImageWindow::FastCephPointEntryToggle() {
  TMenu* m = GetMenu();
  m->CheckMenuItem(CM_FAST_CEPH_POINT_ENTRY,
                   m->IsChecked(CM_FAST_CEPH_POINT_ENTRY) ? MF_UNCHECKED : MF_CHECKED);
  if (PlanDlg == nullptr) return;
  ClosePlanDlg();
  OpenPlanDlg(Entry.SuggestionWalk);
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
    Entry.EditPoint = -1;
    ForgetLandmarkDrops();
  }
  InvalidateAndUpdate();
}

// ---------------------------------------------------------------- dialog messages

void TImageWindow::PlanPtOK(TMessage&) {
  if (PlanDlg == nullptr) return;  // queued just before the dialog closed
  const bool keep_suggestion =
      Entry.SuggestionWalk &&
      CephPoints[0][static_cast<std::size_t>(Entry.CurrentPoint)].Valid != 0;
  if (Entry.ClickX == -1 && !keep_suggestion) {
    MessageBox(this, "Please Left-Click on a valid point before selecting ACCEPT",
               "NO POINT SELECTED", kWarning);
    return;
  }
  Entry.ClickX = -1;
  Entry.ClickY = -1;
  Entry.FopLineShown = 0;
  ReactivatePlanDlg();
  ++Entry.CurrentPoint;
  const int last = !Entry.AnalysisPointQueue.empty()
                       ? static_cast<int>(Entry.AnalysisPointQueue.size()) - 1
                       : (Entry.MandibularPlaneEntry ? vx::kGonion : kLastEnteredPoint);
  if (Entry.CurrentPoint <= last) {
    ShowAwaitedPoint();
    if (Entry.SuggestionWalk) InvalidateAndUpdate();  // the accepted one turns into a marker
    return;
  }
  ClosePlanDlg();
  Entry.MandibularPlaneEntry = false;
  Entry.AnalysisPointQueue.clear();
  EndSuggestionWalk();
  if (MessageBoxClearOf(this, vx::msg::kSavePlanQuestion, vx::msg::kSavePlan, kQuestion,
                        LandmarksClientRect()) == IDYES) {
    ComputePlan();
  } else {
    Entry.CurrentPoint = 0;
    RestoreSavedPlan();
  }
  SetActiveWindow(this);
  InvalidateAndUpdate();
}

void TImageWindow::PlanAbort(TMessage&) {
  if (PlanDlg == nullptr) return;
  ClosePlanDlg();
  Entry.MandibularPlaneEntry = false;
  Entry.AnalysisPointQueue.clear();
  EndSuggestionWalk();
  Entry.ClickX = -1;
  Entry.ClickY = -1;
  Entry.FopLineShown = 0;
  Entry.CurrentPoint = 0;
  RestoreSavedPlan();
  SetActiveWindow(this);
  InvalidateAndUpdate();
}

void TImageWindow::PlanPtBack(TMessage&) {
  if (PlanDlg == nullptr) return;
  if (!Entry.AnalysisPointQueue.empty()) {
    LandmarkAt(AwaitedLandmark()).Valid = 0;
    if (Entry.CurrentPoint > 0) --Entry.CurrentPoint;
    ShowAwaitedPoint();
    Entry.ClickX = -1;
    Entry.ClickY = -1;
    InvalidateAndUpdate();
    return;
  }
  EraseMarkerRect(Entry.CurrentPoint);
  // In a suggestion walk the awaited landmark keeps its suggestion.
  if (!Entry.SuggestionWalk) CephPoints[0][static_cast<std::size_t>(Entry.CurrentPoint)].Valid = 0;
  if (Entry.CurrentPoint > (Entry.MandibularPlaneEntry ? vx::kGnathion : 0)) --Entry.CurrentPoint;
  ShowAwaitedPoint();
  Entry.ClickX = -1;
  Entry.ClickY = -1;
  UpdateWindow();
}

// ---------------------------------------------------------------- mouse

MouseMode TImageWindow::CurrentMouseMode() const {
  if (ptCaseWindow != nullptr && ptCaseWindow->ptWarpDlg != nullptr) return MouseMode::kProjection;
  if (Display.ViewMode == ViewMode::kScan)
    return AlignDlg != nullptr ? MouseMode::kAlign : MouseMode::kNone;
  if (Measure.MeasureInProgress) return MouseMode::kMeasure;
  if (GetMenu()->IsChecked(CM_EDIT_CEPH_POINTS)) return MouseMode::kEdit;
  if (PlanDlg != nullptr) return MouseMode::kPlace;
  return MouseMode::kNone;
}

void TImageWindow::WMLButtonDown(TMessage& msg) {
  const std::int16_t previous_x = Entry.ClickX, previous_y = Entry.ClickY;
  Entry.ClickX = msg.LPLo();
  Entry.ClickY = msg.LPHi();
  switch (CurrentMouseMode()) {
    case MouseMode::kProjection:
      ptCaseWindow->ptWarpDlg->ProjectionClick(Entry.ClickX, Entry.ClickY);
      break;
    case MouseMode::kAlign:
      AlignClick(Entry.ClickX, Entry.ClickY);
      break;
    case MouseMode::kMeasure: {
      // Not a click of point entry: ACCEPT POINT still needs a placing click.
      const std::int16_t x = Entry.ClickX, y = Entry.ClickY;
      Entry.ClickX = previous_x;
      Entry.ClickY = previous_y;
      MeasureClick(x, y);
      break;
    }
    case MouseMode::kEdit:
      EditClick();
      break;
    case MouseMode::kPlace:
      PlacingClick();
      break;
    case MouseMode::kNone:
      break;
  }
}

// Moves keep an order of their own (a middle-button drag pans between a
// measurement's guide and edit mode's carry), so not CurrentMouseMode's.
void TImageWindow::WMMouseMove(TMessage& msg) {
  const int x = msg.LPLo();
  const int y = msg.LPHi();
  if (ptCaseWindow != nullptr && ptCaseWindow->ptWarpDlg != nullptr) {
    ptCaseWindow->ptWarpDlg->ProjectionMove(x, y);
    return;
  }
  if (Measure.MeasureInProgress && !panning_) {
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
  if (GetMenu()->IsChecked(CM_EDIT_CEPH_POINTS) && Entry.EditPoint != -1) {
    SetPointFromClient(Entry.EditPoint, x, y);
    InvalidateAndUpdate();
  } else if (PlanDlg != nullptr && !Entry.SuggestionWalk && AwaitedLandmark() == vx::kFopFront &&
             CephPoints[0][vx::kFopRear].Valid != 0) {
    FopGuideLine(x, y);
  }
}

void TImageWindow::PlacingClick() {
  const int awaited = AwaitedLandmark();
  if (awaited < vx::kLandmarkCount) EraseMarkerRect(awaited);
  SetPointFromClient(awaited, Entry.ClickX, Entry.ClickY);
  LandmarkAt(awaited).Valid = 1;
  if (awaited < vx::kLandmarkCount)
    Entry.Suggested[static_cast<std::size_t>(awaited)] = false;  // placed by hand now
  InvalidateAndUpdate();
  if (GetMenu()->IsChecked(CM_FAST_CEPH_POINT_ENTRY) ||
      (awaited == vx::kFopFront && !Entry.SuggestionWalk))
    PostMessage(FindWindow(kImageWindowClass), WM_PLAN_ACCEPT_POINT, 0, 0);
}

void TImageWindow::EditClick() {
  if (Entry.EditPoint == -1) {
    float best = 999999.0f;
    // The further landmarks are picked up as the 22 are.
    for (int i = 0; i < vx::kAllLandmarkCount; ++i) {
      const vx::CephMarkPoint& p = LandmarkAt(i);
      if (p.Valid == 0) continue;
      const vx::display::ClientPoint c = vx::display::ImageToClient(p.X, p.Y, Mapping());
      const float dx = static_cast<float>(Entry.ClickX - c.x);
      const float dy = static_cast<float>(Entry.ClickY - c.y);
      const float d = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
      if (d < best) {
        best = d;
        Entry.EditPoint = static_cast<std::int16_t>(i);
      }
    }
    if (Entry.EditPoint != -1) picked_up_from_ = LandmarkAt(Entry.EditPoint);
  } else {
    if (LandmarkAt(Entry.EditPoint) != picked_up_from_)
      landmark_drops_.push_back({Entry.EditPoint, picked_up_from_});
    Entry.EditPoint = -1;
  }
  InvalidateAndUpdate();
}

void TImageWindow::WMChar(TMessage& msg) {
  constexpr std::uint32_t kEscape = 27;
  if (msg.wParam == kEscape) {
    if (!Measure.MeasureInProgress) return;
    Measure.MeasureInProgress.reset();
    InvalidateAndUpdate();
    return;
  }
  constexpr std::uint32_t kCtrlZ = 26;
  if (msg.wParam != kCtrlZ || !GetMenu()->IsChecked(CM_EDIT_CEPH_POINTS)) return;
  if (Entry.EditPoint != -1) {
    // The move in progress is the latest one: it goes back first.
    LandmarkAt(Entry.EditPoint) = picked_up_from_;
    Entry.EditPoint = -1;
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
  Entry.FopLineShown = 1;
  const vx::CephMarkPoint& rear = CephPoints[0][vx::kFopRear];
  const vx::display::ClientPoint start = vx::display::ImageToClient(rear.X, rear.Y, Mapping());
  Entry.FopLineStartX = static_cast<std::int16_t>(start.x);
  Entry.FopLineStartY = static_cast<std::int16_t>(start.y);
  if (Entry.FopLineEndX != -1) InvalidateRect(nullptr, true);
  UpdateWindow();
  Entry.FopLineEndX = static_cast<std::int16_t>(x - kFopLineOffset);
  Entry.FopLineEndY = static_cast<std::int16_t>(y - kFopLineOffset);
  SetPointFromClient(vx::kFopFront, Entry.FopLineEndX, Entry.FopLineEndY);
  CephPoints[0][vx::kFopFront].Valid = 1;
}
