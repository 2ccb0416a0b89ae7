/*
 * Aligns a scanned photo with the X-ray from landmarks the user clicks on the photo.
 * PhotoAlignment loads the scan and opens the modeless dialog, AlignClick stores each click and
 * moves on to the next landmark, and DONE runs ComputeAffPhoto, which fits, resamples, writes the
 * aligned photo and loads it. Dialog and image window share AlignPoints, CurrentPoint and the
 * AlignDlg pointer. Since either window can go first, that pointer is checked or cleared wherever
 * a dialog ends.
 */
#include "transdlg.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "align/photo_align.h"
#include "casefiles/phase_files.h"
#include "ceph/landmarks.h"
#include "display/display_render.h"
#include "image/phase_image.h"
#include "imagewin.h"
#include "message_texts.h"
#include "platform/dc.h"
#include "vorantix.h"

namespace {

// Half the arm of the cross marking a placed point, and the half size of the
// square repainted to remove it (the pen is 2 pixels wide).
constexpr int kCrossArm = 5;
constexpr int kCrossErase = 6;

// "ALIGNING PHOTO": a plain popup that says "Please wait..." while the photo
// is resampled and written.
class TAlignWaitWindow : public TWindow {
 public:
  explicit TAlignWaitWindow(TWindow* parent) : TWindow(parent, "ALIGNING PHOTO") {
    Attr.X = 600;
    Attr.Y = 300;
    Attr.W = 300;
    Attr.H = 100;
    Attr.Style =
        vx::platform::kStylePopup | vx::platform::kStyleVisible | vx::platform::kStyleCaption;
  }
  const char* GetClassName() override { return "Vorantix:ALIGNWAIT"; }
};

// The dialogs constructed and not yet destroyed. The constructor adds and the destructor removes,
// which lets Exists judge a pointer without following it.
std::vector<const TNewTransDlg*>& Live() {
  static std::vector<const TNewTransDlg*> live;
  return live;
}

}  // namespace

TNewTransDlg::TNewTransDlg(TWindow* parent, const char* resource_name)
    : TDialog(parent, resource_name) {
  for (int k = 0; k < kAlignPointCount; ++k) {
    const int landmark = vx::kAlignmentLandmarks[static_cast<std::size_t>(k)];
    // Copied into the dialog's fixed buffers; snprintf cuts a name that is too long and still ends
    // it with a zero.
    std::snprintf(PointNames[k], sizeof PointNames[k], "%s",
                  vx::kLandmarkNames[static_cast<std::size_t>(landmark)]);
  }
  Live().push_back(this);
}

// The image window's pointer is cleared only if it still names this dialog, since a replacement
// may have been stored there already.
TNewTransDlg::~TNewTransDlg() {
  Live().erase(std::remove(Live().begin(), Live().end(), this), Live().end());
  if (ptImageWindow != nullptr && ptImageWindow->AlignDlg == this)
    ptImageWindow->AlignDlg = nullptr;
}

// Compares addresses only, so it may be called with a pointer to a dialog that has been destroyed.
bool TNewTransDlg::Exists(const TNewTransDlg* dlg) {
  return dlg != nullptr && std::find(Live().begin(), Live().end(), dlg) != Live().end();
}

bool TNewTransDlg::Respond(TMessage& msg) {
  static const TResponseTable<TNewTransDlg> table = {
      OnMessage(WM_INITDIALOG, &TNewTransDlg::WMInitDialog),
  };
  return table.Dispatch(*this, msg) || TDialog::Respond(msg);
}

void TNewTransDlg::WMInitDialog(TMessage&) { SetDlgItemText(kAlignPointName, PointNames[0]); }

// Common end of DONE (1) and CANCEL (2): switches the image window to the CM_VIEW_MELD view, then
// closes the dialog.
void TNewTransDlg::Finish(int result) {
  TImageWindow* image = ptImageWindow;
  if (image != nullptr) {
    SetActiveWindow(image);
    image->SendCommand(CM_VIEW_MELD);
  }
  SetActiveWindow(this);
  ShutDownWindow(result);
  // After ShutDownWindow only the address of this dialog is compared; none of its members is read.
  if (image != nullptr && image->AlignDlg == this) image->AlignDlg = nullptr;
}

void TNewTransDlg::WMCommand(TMessage& msg) {
  TImageWindow* image = ptImageWindow;
  // A dialog the image window no longer holds (replaced, or its window gone)
  // must not act on it.
  const bool attached = image != nullptr && image->AlignDlg == this;
  switch (msg.CommandId()) {
    case kAlignPreviousPoint:
      // Steps back with wrap-around: from the first point, 0, it goes to the last,
      // kAlignPointCount - 1.
      CurrentPoint =
          static_cast<std::int16_t>(CurrentPoint == 0 ? kAlignPointCount - 1 : CurrentPoint - 1);
      SetDlgItemText(kAlignPointName, PointNames[CurrentPoint]);
      return;
    case kAlignAlign: {
      if (!attached) return;
      for (const vx::CephMarkPoint& p : image->AlignPoints) {
        if (p.Valid == 0) {
          MessageBox(this, "All transformation points must be entered before selecting DONE",
                     "TRANS POINTS INVALID", kWarning);
          return;
        }
      }
      // Refused points stay for the user to click again.
      if (image->ComputeAffPhoto() == 0) return;
      Finish(1);
      return;
    }
    case kAlignCancel:
      if (!attached) return;
      for (vx::CephMarkPoint& p : image->AlignPoints) p.Valid = 0;
      Finish(2);
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------- image window

void TImageWindow::CloseAlignDlg() {
  // The member is cleared before the dialog is shut down, so code that runs during the closing no
  // longer finds it attached. Exists guards against a dialog that is already gone.
  TNewTransDlg* dlg = AlignDlg;
  AlignDlg = nullptr;
  if (TNewTransDlg::Exists(dlg)) dlg->ShutDownWindow(2);
}

void TImageWindow::PhotoAlignment() {
  if (XRayImage.empty()) {
    MessageBox(this, "X-Ray image must be loaded before\nattempting to re-align photo",
               "NO X-RAY LOADED", kWarning);
    return;
  }
  if (CephAnalysisComputed == 0) {
    MessageBox(this, vx::msg::kCephPointsBeforeRealign, vx::msg::kCephPointsNotEntered, kWarning);
    return;
  }
  if (ptCaseWindow != nullptr && ptCaseWindow->RefuseCaseWrite(this)) return;
  if (Display.ZoomStep != 2) ZoomOut();
  const std::string scan_name = CasePhaseFile(vx::kScannedPhotoSuffix);
  if (scan_name.empty()) return;
  // The checks and the loading come before CloseAlignDlg, so a start that fails here leaves an
  // open dialog and its clicked points alone.
  if (GetNewPhoto(scan_name.c_str()) == 0) return;
  GetMenu()->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_UNCHECKED);
  ViewPhotoScan();
  // A dialog already open is replaced; its points were clicked on a picture
  // the repaint has just wiped, so they start over too.
  CloseAlignDlg();
  for (vx::CephMarkPoint& p : AlignPoints) p.Valid = 0;
  AlignDlg = new TNewTransDlg(Parent(), "AlignPho");
  SetWindowOwner(AlignDlg, this);
  // If the window cannot be made, the pointer is cleared so that later clicks and commands do not
  // reach it.
  if (GetApplication()->MakeWindow(AlignDlg) == nullptr) AlignDlg = nullptr;
}

// Stores the click as the dialog's current point, which may be one already placed if the user
// stepped back. AlignDlg must be set, as it is used without a check.
void TImageWindow::AlignClick(int x, int y) {
  const int k = AlignDlg->CurrentPoint;
  vx::CephMarkPoint& point = AlignPoints[k];
  if (point.Valid != 0) {
    const TRect old{point.X - kCrossErase, point.Y - kCrossErase, point.X + kCrossErase,
                    point.Y + kCrossErase};
    // Repaints the square around the old cross. UpdateWindow does it at once; left pending, the
    // repaint could wipe a new cross placed close to the old one.
    InvalidateRect(&old, false);
    UpdateWindow();
  }
  point.X = static_cast<std::int16_t>(x);
  point.Y = static_cast<std::int16_t>(y);
  point.Valid = 1;
  {
    // Drawn straight onto the window and not kept in the image, so a later repaint of that area
    // removes the cross.
    TWindowDC dc(*this);
    const TPen old = dc.SelectPen(TPen::Solid(2, RGB(255, 0, 0)));
    dc.MoveTo(x - kCrossArm, y);
    dc.LineTo(x + kCrossArm, y);
    dc.MoveTo(x, y - kCrossArm);
    dc.LineTo(x, y + kCrossArm);
    dc.SelectPen(old);
  }
  // After the last point the prompt returns to the first, so points can be corrected in turn. The
  // ready text is added once all are valid, whatever order they were placed in.
  const int next = (k + 1) % kAlignPointCount;
  AlignDlg->CurrentPoint = static_cast<std::int16_t>(next);
  std::string prompt = AlignDlg->PointNames[next];
  bool all = true;
  for (const vx::CephMarkPoint& p : AlignPoints) all = all && p.Valid != 0;
  if (all) prompt += kAlignReadyAppendix;
  AlignDlg->SetDlgItemText(kAlignPointName, prompt);
}

int TImageWindow::ComputeAffPhoto() {
  // The dialog is modeless: a new plan entry may have dropped the analysis
  // since the alignment started.
  if (CephAnalysisComputed == 0) {
    MessageBox(this, vx::msg::kCephPointsBeforeRealign, vx::msg::kCephPointsNotEntered, kWarning);
    return 0;
  }
  // ResampleAlignedPhoto gets a bare pointer with width and height, so a buffer that does not
  // match them must be stopped here.
  if (XRayImage.empty() || ScanImage.empty() ||
      ScanImage.size() !=
          static_cast<std::size_t>(ScanWidth) * static_cast<std::size_t>(ScanHeight)) {
    MessageBox(this, vx::msg::kNoPhotoScanForPlan, vx::msg::kNoPhotoScanLoaded, kWarning);
    return 1;
  }
  TWaitCursor wait;
  std::array<vx::CephMarkPoint, 4> points{};
  std::copy(std::begin(AlignPoints), std::end(AlignPoints), points.begin());

  // The fit first: refused points leave everything as it was.
  vx::Result<vx::AlignmentFit> fit = vx::FitPhotoAlignment(CephPoints[0], points);
  if (!fit.ok()) {
    MessageBox(this, fit.message(), vx::AlignmentFailureCaption(fit.kind()), kWarning);
    // Too little memory closes the dialog, as new clicks would not help; any other refusal keeps
    // it open for better points.
    return fit.kind() == vx::ErrorKind::kNoMemory ? 1 : 0;
  }

  vx::PhaseImage aligned;
  aligned.width = ImageWidth;
  aligned.height = ImageHeight;
  try {
    aligned.pixels.resize(static_cast<std::size_t>(ImageWidth) *
                          static_cast<std::size_t>(ImageHeight));
    // Reserved inside the try block, so the push_back calls below do not have to allocate outside
    // it.
    aligned.colours.reserve(vx::kAlignedPhotoColourCount);
  } catch (const std::bad_alloc&) {
    MessageBox(this, vx::kAlignNoMemoryMessage, vx::kAlignNoMemoryCaption, kWarning);
    return 1;
  }
  for (int e = vx::kAlignedPhotoFirstPaletteEntry;
       e < vx::kAlignedPhotoFirstPaletteEntry + vx::kAlignedPhotoColourCount; ++e) {
    const vx::PaletteEntry& c = (*Display.LogPalette)[static_cast<std::size_t>(e)];
    aligned.colours.push_back(vx::Rgb{c.red, c.green, c.blue});
  }

  vx::Status written = vx::Status::Ok();
  {
    // The text is drawn directly because no messages are handled while the resampling runs. The
    // inner block also ends the drawing context before the popup is deleted.
    TWindow* popup = GetApplication()->MakeWindow(new TAlignWaitWindow(this));
    if (popup != nullptr) {
      TWindowDC dc(*popup);
      dc.TextOut(100, 30, "Please wait...");
    }
    vx::ResampleAlignedPhoto(*fit, ScanImage.data(), ScanWidth, ScanHeight, ImageWidth, ImageHeight,
                             aligned.pixels.data());
    const std::string aligned_name = CasePhaseFile(vx::kAlignedPhotoSuffix);
    if (aligned_name.empty()) {
      written = vx::Status::Error("no phase file name");
    } else {
      written = vx::WriteAlignedPhoto(aligned_name, aligned);
    }
    delete popup;
  }
  // Repaints the whole image, part of which the popup may have covered.
  InvalidateRect(nullptr, true);
  UpdateWindow();
  if (!written.ok()) {
    // The file is replaced atomically: the previous one and PhotoImage stay.
    MessageBox(this, "Error saving aligned photo... hard drive could be full",
               vx::msg::kFileOpenError, kWarning);
    // Returning 0 keeps the dialog and its points, so the user can make room on the disk and
    // choose DONE again.
    return 0;
  }
  // Frees the resampled copy before GetNewImage is called, so the two need not be in memory
  // together.
  aligned = vx::PhaseImage{};
  GetNewImage(0, 1);
  for (vx::CephMarkPoint& p : AlignPoints) p.Valid = 0;
  return 1;
}
