// Suggest Ceph Points: every entered landmark suggested from the drive's
// other traced cases (lib/suggest), shown, then walked in the entry order
// through the point-entry dialog. Nothing is saved before the usual SAVE
// PLAN question; aborting puts the phase's saved plan back.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "casefiles/phase_analysis.h"
#include "casefiles/phase_files.h"
#include "casefiles/points_file.h"
#include "imagewin.h"
#include "message_texts.h"
#include "platform/drive.h"
#include "refpointdlg.h"
#include "suggest/suggest.h"
#include "vorantix.h"

namespace {

// The loop over the suggestions includes this index; landmarks after it are left as they are.
constexpr int kLastEnteredPoint = vx::kMenton;
// At most this many skipped traced cases are named in the notice.
constexpr std::size_t kNamedSkips = 5;

}  // namespace

// Only the walk's own flags are cleared. The suggested positions stay in CephPoints, so a caller
// that gives up the suggestions must also call RestoreSavedPlan.
void TImageWindow::EndSuggestionWalk() {
  Entry.SuggestionWalk = false;
  Entry.Suggested.fill(false);
  Entry.SuggestedCheck.fill(false);
}

void TImageWindow::SuggestCephPoints() {
  // This is read before MayBeginPlan, so it tells whether a plan dialog was open when the command
  // arrived, whatever that call does to it.
  const bool plan_open = PlanDlg != nullptr;
  if (!MayBeginPlan()) return;
  // The unfinished points of the open plan are dropped in favour of the saved ones, so the
  // suggestions do not mix with half-entered landmarks.
  if (plan_open) {
    Entry.MandibularPlaneEntry = false;
    EndSuggestionWalk();
    RestoreSavedPlan();
  }
  const std::string root = vx::platform::CaseRoot().string();
  std::error_code ec;
  const std::string case_dir = std::filesystem::current_path(ec).string();
  auto atlases = vx::suggest::ListAtlases(root, case_dir);
  // A list that could not be made and an empty list are treated alike, before the image is
  // prepared or a progress bar appears.
  if (!atlases || atlases->empty()) {
    MessageBox(this,
               "Landmarks are suggested from the cases already traced on this drive,\n"
               "and no traced case exists yet.",
               "NO TRACED CASE", kInformation);
    return;
  }
  // The calibration only scales the spreads: one that cannot be read is
  // taken as the film convention.
  const std::string calibration_file = CasePhaseFile(vx::kCalibrationSuffix);
  std::optional<vx::Calibration> calibration;
  if (!calibration_file.empty()) {
    if (auto cal = vx::ReadPhaseCalibration(calibration_file); cal) calibration = *cal;
  }
  vx::PhaseImage xray;
  xray.width = ImageWidth;
  xray.height = ImageHeight;
  xray.pixels = XRayImage;
  std::vector<std::string> skipped;
  // The error is only a starting value; the call in the block below replaces it.
  vx::Result<vx::suggest::Suggestion> suggestion = vx::Status::Error("not run");
  {
    // The block ends the wait cursor and the progress bar before any of the message boxes below
    // opens.
    TWaitCursor wait;
    TProgressBar bar(this, "SUGGEST CEPH POINTS",
                     "Learning the landmarks from the traced cases...");
    vx::suggest::SuggestOptions options;
    // The callback refers to the bar, so the bar must outlive the options; it does, being declared
    // first in the same block.
    options.progress = [&bar](int done, int total) { bar.Set(done, total); };
    suggestion =
        vx::suggest::SuggestLandmarks(root, case_dir, xray, calibration ? &*calibration : nullptr,
                                      options, [&](const std::string& w) { skipped.push_back(w); });
  }
  if (!suggestion) {
    MessageBox(this, suggestion.message(), "NO SUGGESTION", kWarning);
    return;
  }
  if (!skipped.empty()) {
    std::string text = "These traced cases could not be used:";
    // With seven skipped cases the first five are named and "..." follows; with exactly five, all
    // are named and no dots appear.
    for (std::size_t k = 0; k < skipped.size() && k < kNamedSkips; ++k) text += "\n" + skipped[k];
    if (skipped.size() > kNamedSkips) text += "\n...";
    MessageBox(this, text, "TRACED CASES SKIPPED", kInformation);
  }

  Entry.MandibularPlaneEntry = false;
  SendCommand(CM_VIEW_XRAY);
  // As entry does: Gnathion and Gonion are not walked, placed ones stay.
  EndSuggestionWalk();
  for (int i = 0; i <= kLastEnteredPoint; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    const vx::suggest::LandmarkSuggestion& s = suggestion->landmarks[k];
    vx::CephMarkPoint& p = CephPoints[0][k];
    // Without a suggestion the landmark becomes invalid instead of keeping an earlier position,
    // and it is not marked as suggested.
    if (s.confidence == vx::suggest::Confidence::kNone) {
      p.Valid = 0;
      continue;
    }
    // Rounding goes to the nearest pixel, with halves away from zero: 412.5 becomes 413. The
    // result has to fit in 16 signed bits.
    p.X = static_cast<std::int16_t>(std::lround(s.x));
    p.Y = static_cast<std::int16_t>(std::lround(s.y));
    p.Valid = 1;
    Entry.Suggested[k] = true;
    Entry.SuggestedCheck[k] = s.confidence == vx::suggest::Confidence::kCheck;
  }
  Entry.SuggestionWalk = true;
  // The name is kept for OpenReferenceInset, which then need not rank the traced cases again.
  Inset.ReferenceName = suggestion->most_similar;
  ForgetLandmarkDrops();
  // The earlier analysis was computed from the replaced landmarks; with the flag at zero its plan
  // lines are no longer drawn.
  CephAnalysisComputed = 0;
  TMenu* m = GetMenu();
  m->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_CHECKED);
  m->CheckMenuItem(CM_PHASE_COMPARISON, MF_UNCHECKED);
  m->CheckMenuItem(CM_EDIT_CEPH_POINTS, MF_UNCHECKED);
  OpenPlanDlg(true);
  // Without the dialog the suggestions could be neither walked nor saved, so the walk ends and the
  // saved landmarks return.
  if (PlanDlg == nullptr) {
    EndSuggestionWalk();
    RestoreSavedPlan();
    return;
  }
  Entry.CurrentPoint = 0;
  Entry.ClickX = -1;
  Entry.ClickY = -1;
  ShowAwaitedPoint();
  InvalidateAndUpdate();
}

void TImageWindow::OpenReferenceInset() {
  if (RefDlg != nullptr) return;
  const std::string root = vx::platform::CaseRoot().string();
  // The name is empty when no suggestion has supplied it, or after ReturnToNoImage. The ranking
  // then runs here, and its result is kept, so that opening the inset again skips this work.
  if (Inset.ReferenceName.empty()) {
    std::error_code ec;
    const std::string case_dir = std::filesystem::current_path(ec).string();
    auto atlases = vx::suggest::ListAtlases(root, case_dir);
    if (!atlases || atlases->empty() || XRayImage.empty()) return;  // nothing to show: no inset
    vx::PhaseImage xray;
    xray.width = ImageWidth;
    xray.height = ImageHeight;
    xray.pixels = XRayImage;
    TWaitCursor wait;
    // Messages about unusable cases are dropped, since the inset is only an aid; if no case can be
    // ranked, it simply does not open.
    auto best = vx::suggest::MostSimilarAtlas(root, case_dir, xray, [](const std::string&) {});
    if (!best) return;
    Inset.ReferenceName = *best;
  }
  auto film = vx::ReadPhaseImage(root + "/" + Inset.ReferenceName + vx::kXRaySuffix,
                                 vx::PhaseImageKind::kXRay);
  auto points = vx::ReadPointsFile(root + "/" + Inset.ReferenceName + vx::kPointsSuffix);
  if (!film || !points) return;  // changed since it was ranked: shown without
  Inset.ReferenceFilm = std::move(*film);
  Inset.ReferencePoints = *points;
  RefDlg = new TRefPointDlg(Parent());
  SetWindowOwner(RefDlg, this);
  // RefDlg doubles as the sign that the inset is open, so it must return to null when the window
  // could not be made.
  if (GetApplication()->MakeWindow(RefDlg) == nullptr) RefDlg = nullptr;
}

void TImageWindow::CloseReferenceInset() {
  TRefPointDlg* dlg = RefDlg;
  // The member is cleared before the shutdown, so calls made during it see no inset. A call with
  // no inset open does nothing.
  RefDlg = nullptr;
  if (dlg != nullptr) dlg->ShutDownWindow();
}

void TImageWindow::ShowReferencePoint() {
  if (RefDlg == nullptr) return;
  const vx::CephMarkPoint& p = Inset.ReferencePoints[static_cast<std::size_t>(Entry.CurrentPoint)];
  // A position of 0, 0 counts as not placed even if the flag is set; the inset is then emptied
  // rather than showing the film's corner.
  if (p.Valid == 0 || (p.X == 0 && p.Y == 0)) {
    RefDlg->Show({});
    return;
  }
  // About 30 mm across on a film of the usual scale.
  const int half = std::max(16, Inset.ReferenceFilm.width / 12);
  RefDlg->Show(vx::suggest::CropAroundLandmark(Inset.ReferenceFilm, p.X, p.Y, half, 2 * half + 1));
}
