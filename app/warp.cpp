/*
 * Runs the projection dialog, which moves the mandible or the incisors on the patient's photo and
 * shows the warped result. StartProjection creates the dialog and posts WM_PROJECTION_BEGIN;
 * BeginProjectionProcedure then replaces the image window with a projection window and allocates
 * the mesh. Project warps the photo into ProjectedImage, Load fills the same bitmap from the
 * phase's files, and Save writes it back with its parameters. Toggle switches between this bitmap
 * and the unwarped photo. EndProjectionProcedure releases the buffers and puts the ordinary image
 * window back, so each step in between has to cope with a null window or an empty mesh.
 */
#include "warp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "casefiles/phase_files.h"
#include "casefiles/projection_params.h"
#include "casefiles/text_io.h"
#include "image/projected_photo.h"
#include "imagewin.h"
#include "mem/atomic_file.h"
#include "message_texts.h"
#include "platform/dc.h"
#include "vorantix.h"
#include "warp/kel_poly.h"
#include "warp/kel_warp.h"
#include "warp/projection_warp.h"
#include "warp_internal.h"

// 1 while the projection is on screen. Project and Load set it, and Toggle flips it to choose
// which picture comes next.
std::int16_t ProjectionShown = 0;
// Set by Project once a warp has succeeded; Save does nothing without it.
std::int16_t ProjectionComputed = 0;
std::int16_t EditViewShown = 1;
// MandYmm also decides in Project whether the mandible needs a vertical pass.
float MandXmm = 0.0f, MandYmm = 0.0f, MandMagnitude = 0.0f;
float UpperXmm = 0.0f, UpperYmm = 0.0f, UpperMagnitude = 0.0f;
float LowerXmm = 0.0f, LowerYmm = 0.0f, LowerMagnitude = 0.0f;

namespace {

using namespace warp_dlg;

constexpr const char* kShowingProjection =
    "Displaying projection...\n\nWARNING: Computer Visualization of Surgical Treatment Plan Only";

std::string Fmt(float v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

std::string PointText(const vx::point_type& p) { return Fmt(p.x) + "," + Fmt(p.y); }

}  // namespace

using namespace warp_dlg;

TWarpDlg::TWarpDlg(TWindow* parent, const char* resource_name)
    : TDialog(parent, resource_name), state_([this](const vx::platform::StatePut& put) {
        put("warp.state", std::to_string(static_cast<int>(ProjectionState)));
        put("warp.shown", std::to_string(ProjectionShown));
        put("warp.computed", std::to_string(ProjectionComputed));
        put("warp.editview", std::to_string(EditViewShown));
        put("warp.liplimit", std::to_string(LipLimitY));
        put("warp.fop", Fmt(FopSin) + "," + Fmt(FopCos));
        put("warp.upper", Fmt(UpperShiftX) + "," + Fmt(UpperShiftY) + "," + Fmt(UpperRotation) +
                              "," + std::to_string(UpperGridDX) + "," +
                              std::to_string(UpperGridDY));
        put("warp.lower", Fmt(LowerShiftX) + "," + Fmt(LowerShiftY) + "," + Fmt(LowerRotation) +
                              "," + std::to_string(LowerGridDX) + "," +
                              std::to_string(LowerGridDY));
        put("warp.uppertip", PointText(UpperTip));
        put("warp.upperapex", PointText(UpperApex));
        put("warp.lowertip", PointText(LowerTip));
        put("warp.lowerapex", PointText(LowerApex));
        std::string poly;
        // Both limits are needed: EndProjectionProcedure empties Poly before it sets PolyCount to
        // 0, and the count must not lead past the vector.
        for (int k = 0; k < PolyCount && k < static_cast<int>(Poly.size()); ++k)
          poly += (poly.empty() ? "" : " ") + PointText(Poly[static_cast<std::size_t>(k)]);
        put("warp.poly", poly);
        std::string mask;
        for (std::size_t k = 0; k < GridMask.size(); ++k) {
          // A slash separates the mesh rows: it goes before every entry whose index is a multiple
          // of kMeshSide, except the first.
          if (k != 0 && k % vx::kMeshSide == 0) mask += '/';
          // One character per mesh point, which is readable as a digit for mask values 0 to 9.
          mask += static_cast<char>('0' + GridMask[k]);
        }
        put("warp.mask", mask);
        put("warp.vertical", std::to_string(VerticalPass));
        put("warp.status", GetDlgItemText(kWarpStatus));
        put("warp.fields", GetDlgItemText(kWarpUpperShiftField) + "," +
                               GetDlgItemText(kWarpUpperRotationField) + "," +
                               GetDlgItemText(kWarpLowerShiftField) + "," +
                               GetDlgItemText(kWarpLowerRotationField));
        put("warp.lips", std::to_string(LipLimitX) + "," + std::to_string(LipLimitY) + "," +
                             std::to_string(LipsMeetX) + "," + std::to_string(LipsMeetY));
        put("warp.mand", Fmt(MandShiftX) + "," + Fmt(MandShiftY) + "," +
                             std::to_string(MandGridDX) + "," + std::to_string(MandGridDY));
        put("warp.mandfields", GetDlgItemText(kWarpMandXField) + "," +
                                   GetDlgItemText(kWarpMandYField) + "," +
                                   GetDlgItemText(kWarpMandMagnitudeField));
        put("warp.update", std::to_string(UpdateRect.left) + "," + std::to_string(UpdateRect.top) +
                               "," + std::to_string(UpdateRect.right) + "," +
                               std::to_string(UpdateRect.bottom));
        std::string enabled;
        // The two dialog templates do not need to hold the same controls, so each id is checked
        // for existence before its state is asked.
        for (int id = kWarpToggle; id <= kWarpMandForward; ++id)
          if (HasControl(id) && IsDlgItemEnabled(id))
            enabled += (enabled.empty() ? "" : " ") + std::to_string(id);
        put("warp.enabled", enabled);
      }) {}

TWarpDlg::~TWarpDlg() {
  // The image window may still have the projected bitmap selected; it has to be given another
  // before the bitmap is destroyed along with this dialog.
  FreeProjection();
  // StartProjection refuses a new projection while this pointer is set. It is cleared just when it
  // names this dialog, as EndProjectionProcedure may have cleared it already.
  if (ptCaseWindow != nullptr && ptCaseWindow->ptWarpDlg == this) ptCaseWindow->ptWarpDlg = nullptr;
}

bool TWarpDlg::Respond(TMessage& msg) {
  static const TResponseTable<TWarpDlg> table = {
      OnMessage(WM_PROJECTION_BEGIN, &TWarpDlg::BeginProjectionProcedure),
      OnMessage(WM_PROJECTION_END, &TWarpDlg::EndProjectionProcedure),
      OnMessage(WM_INITDIALOG, &TWarpDlg::WMInitDialog),
  };
  // Commands do not appear in the table; they are handled by the WMCommand override.
  return table.Dispatch(*this, msg) || TDialog::Respond(msg);
}

// Edit controls start empty whatever their template says.
void TWarpDlg::WMInitDialog(TMessage&) {
  // Going through ShowField records "0.0" as the program's own text, so an untouched field does
  // not count as typed. HasControl skips the fields in a dialog that lacks them.
  for (int id : {kWarpUpperShiftField, kWarpUpperRotationField, kWarpLowerShiftField,
                 kWarpLowerRotationField})
    if (HasControl(id)) ShowField(id, "0.0");
}

void TWarpDlg::Status(const char* text) { SetDlgItemText(kWarpStatus, text); }

void TWarpDlg::ShowField(int id, const std::string& text) {
  // The text is remembered for Typed, which compares the field with it. Text put into a field by
  // SetDlgItemText alone would look like the user's input.
  shown_[id] = text;
  SetDlgItemText(id, text);
}

bool TWarpDlg::Typed(int id) const {
  if (!HasControl(id)) return false;
  // The comparison is of text, not of numbers: after "0.0" was shown, "2" counts as typed, and so
  // does "0". A field never written by ShowField is compared with an empty string.
  auto it = shown_.find(id);
  return GetDlgItemText(id) != (it == shown_.end() ? std::string() : it->second);
}

void TWarpDlg::RestoreFields() {
  // Each changed field goes back to the last text the program showed, which discards what the user
  // typed.
  for (const auto& [id, text] : shown_)
    if (Typed(id)) SetDlgItemText(id, text);
  // The mandible fields may have no recorded text yet; their earlier state is then empty.
  for (int id : {kWarpMandXField, kWarpMandYField, kWarpMandMagnitudeField})
    if (shown_.count(id) == 0 && Typed(id)) SetDlgItemText(id, "");
}

bool TWarpDlg::RefuseTyped(const std::string& text, const char* caption) {
  // The message comes before the fields are restored, so the refused entry is still visible while
  // the user reads why. The false result lets a caller return it directly, and WMCommand then does
  // not project.
  MessageBox(this, text, caption, kWarning);
  RestoreFields();
  return false;
}

bool TWarpDlg::TakeTypedValues() {
  // Without a window or a mesh there is nothing to apply the numbers to: they are dropped and the
  // call still succeeds. A false result means that an entry was refused.
  if (ptImageWindow == nullptr || Poly.empty()) {
    RestoreFields();
    return true;
  }
  if (Mandibular()) return TakeTypedMandible();
  if (ProjectionState == ProjectionState::kDental) return TakeTypedIncisors();
  return true;
}

// Puts a picture into the image window's own display bitmap. The caller must supply WarpWidth
// times WarpHeight bytes, because that many are read whatever the source.
void TWarpDlg::SwapBitmap(const std::uint8_t* bits) {
  TImageWindow* w = ptImageWindow;
  if (w == nullptr || !w->Display.MemoryDC) return;
  // A shown bitmap of the projection's size takes the pixels in place: no
  // fresh 400 KB block (and its page faults) per Project or Toggle.
  const std::size_t size = static_cast<std::size_t>(WarpWidth) * WarpHeight;
  if (w->Display.DisplayBitmap && w->Display.DisplayBitmap->Width() == WarpWidth &&
      w->Display.DisplayBitmap->Height() == WarpHeight &&
      w->Display.DisplayBitmap->Bits().size() == size) {
    std::uint8_t* shown = w->Display.DisplayBitmap->Bits().data();
    // The source may be the shown bitmap's own pixels, in which case there is nothing to copy.
    if (shown != bits) std::memmove(shown, bits, size);
    (void)w->Display.MemoryDC->SelectBitmap(w->Display.DisplayBitmap.get());
    return;
  }
  auto bitmap = std::make_unique<TBitmap>(WarpWidth, WarpHeight, bits);
  // The old bitmap is deselected first, since the assignment below destroys it and the memory DC
  // must not be left holding it.
  if (w->Display.DisplayBitmap) w->Display.MemoryDC->SelectBitmap(w->Display.SavedBitmap);
  w->Display.DisplayBitmap = std::move(bitmap);
  // SelectBitmap returns what the DC held before; it is kept so that the next exchange can put it
  // back.
  w->Display.SavedBitmap = w->Display.MemoryDC->SelectBitmap(w->Display.DisplayBitmap.get());
}

void TWarpDlg::ShowProjection() {
  TImageWindow* w = ptImageWindow;
  // Selecting ProjectedImage directly avoids copying its pixels. The DC merely borrows the bitmap,
  // which this dialog goes on owning, so FreeProjection has to take it back.
  if (w == nullptr || !w->Display.MemoryDC || !ProjectedImage) return;
  // The window's own bitmap keeps the photo for Toggle; without one the
  // projection becomes the window's bitmap, as before.
  if (!w->Display.DisplayBitmap) {
    SwapBitmap(ProjectedImage->Bits().data());
    return;
  }
  (void)w->Display.MemoryDC->SelectBitmap(ProjectedImage.get());
}

void TWarpDlg::FreeProjection() {
  if (!ProjectedImage) return;
  TImageWindow* w = ptImageWindow;
  // If the DC still holds the projection, the window's display bitmap takes its place, or the
  // saved one where no display bitmap exists. Destroying a selected bitmap would leave the DC with
  // a dangling pointer.
  if (w != nullptr && w->Display.MemoryDC && w->Display.MemoryDC->Bitmap() == ProjectedImage.get())
    (void)w->Display.MemoryDC->SelectBitmap(
        w->Display.DisplayBitmap ? w->Display.DisplayBitmap.get() : w->Display.SavedBitmap);
  ProjectedImage.reset();
}

bool TWarpDlg::HaveProjection() {
  // A bitmap of the right size is used again with its old pixels; Project and Load then write over
  // them.
  if (ProjectedImage && ProjectedImage->Width() == WarpWidth &&
      ProjectedImage->Height() == WarpHeight)
    return true;
  try {
    // The new bitmap is made before the old one is released, so when memory runs out the earlier
    // projection and its selection in the DC stay intact.
    auto made = std::make_unique<TBitmap>(WarpWidth, WarpHeight, nullptr);
    FreeProjection();
    ProjectedImage = std::move(made);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void TWarpDlg::Repaint() {
  if (ptImageWindow == nullptr) return;
  // The whole client area is repainted immediately and without erasing, so the picture changes
  // with no blank frame between.
  ptImageWindow->InvalidateRect(nullptr, false);
  ptImageWindow->UpdateWindow();
}

void TWarpDlg::EnableResults() {
  // Called after a successful Project or Load, when there is a result to toggle, save or print.
  for (int id : {kWarpToggle, kWarpSave, kWarpFilmPrint, kWarpFilePrint}) EnableDlgItem(id, true);
}

// ---------------------------------------------------------------- begin / end

void TWarpDlg::BeginProjectionProcedure(TMessage&) {
  if (ptCaseWindow == nullptr) return;
  Status("Preparing Image for projection process...");
  // Set before the projection window is created; EndProjectionProcedure sets it back to 1 before
  // it makes the ordinary window.
  ptCaseWindow->ImageMaximizeBox = 0;
  // The global pointer is about to name the projection window, so the present image window is shut
  // down first.
  if (ptImageWindow != nullptr) ptImageWindow->ShutDownWindow();
  SetActiveWindow(this);
  // The projection window has no parent, yet stays over the case window as
  // the image window does, and this dialog over it.
  auto* projection = new TImageWindow(nullptr, kProjectionTitle);
  SetWindowOwner(projection, ptCaseWindow);
  ptImageWindow = static_cast<TImageWindow*>(GetApplication()->MakeWindow(projection));
  TImageWindow* w = ptImageWindow;
  // When the window could not be made, ptImageWindow is null, and the command methods test for
  // that before they do anything.
  if (w == nullptr) return;
  SetWindowOwner(this, w);
  // The projection belongs to this phase: nothing in its window may change it.
  if (TMenu* m = w->GetMenu()) {
    // These commands stay grayed for the life of this window; EndProjectionProcedure makes a new
    // one with its image commands enabled.
    for (int id : TImageWindow::kPhaseChangingCommands)
      if (m->HasItem(id)) m->EnableMenuItem(id, MF_GRAYED);
  }
  // The arguments select the image: 1, 0 for the X-ray and 0, 1 for the photo. The photo is not
  // tried once the X-ray has failed, so one message is shown, not two.
  const bool have_xray = w->GetNewImage(1, 0) != 0;
  // Without both images there is nothing to project (the message was shown):
  // the dialog ends and the image window comes back.
  if (!have_xray || w->GetNewImage(0, 1) == 0) {
    TMessage none{};
    // Called directly, not posted, because the dialog must not go on to allocate its mesh for a
    // projection that cannot start.
    EndProjectionProcedure(none);
    return;
  }
  // Dental work starts on the X-ray, mandibular work on the photo.
  w->SendCommand(ProjectionState == ProjectionState::kDental ? CM_VIEW_XRAY : CM_VIEW_PHOTO);
  const std::string points = ptCaseWindow->PhaseFile(vx::kPointsSuffix);
  // The points are optional here: without their file the projection window opens with no markings
  // and no plan.
  if (vx::RegularFileExists(points)) {
    if (TMenu* m = w->GetMenu()) m->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_CHECKED);
    w->LoadCephPoints(points.c_str(), 0);
    w->ComputePlan();
  }
  try {
    // Poly gets its full size now, while PolyCount tells how many entries are in use. A filled
    // Poly is also the sign for WMCommand and TakeTypedValues that the projection is ready.
    Poly.assign(100, vx::point_type{});
    PolyStart.assign(4, vx::point_type{});
    for (std::vector<float>* mesh : {&GridSrcX, &GridSrcY, &GridDstX, &GridDstY})
      mesh->assign(vx::kMeshPoints, 0.0f);
    // One mask entry belongs to each mesh point, so all five vectors have the same length and one
    // index serves them all.
    GridMask.assign(vx::kMeshPoints, 0);
  } catch (const std::bad_alloc&) {
    MessageBox(this, "Error allocating memory in WarpDlg", vx::msg::kMemoryError, kWarning);
    ShutDownWindow(IDCANCEL);
    // Cleared so that StartProjection can open a new dialog after this failure.
    ptCaseWindow->ptWarpDlg = nullptr;
    return;
  }
  if (ProjectionState == ProjectionState::kDental) {
    BeginDental();
  } else {
    Status("Create Projection Line or Load Previous Projection...");
    // A zero shift in both directions makes Project return early until the mandible has been
    // moved.
    MandGridDX = 0;
    MandGridDY = 0;
  }
}

void TWarpDlg::EndProjectionProcedure(TMessage&) {
  // The bitmap goes while the projection window still exists, so its DC can be given another one.
  FreeProjection();
  for (std::vector<std::uint8_t>* image : {&UnwarpedImage, &WarpScratch})
    std::vector<std::uint8_t>().swap(*image);
  // 0 means that no render has been copied, so Project would have to fill UnwarpedImage afresh.
  UnwarpedRender = 0;
  std::vector<vx::point_type>().swap(Poly);
  std::vector<vx::point_type>().swap(PolyStart);
  for (std::vector<float>* mesh : {&GridSrcX, &GridSrcY, &GridDstX, &GridDstY})
    std::vector<float>().swap(*mesh);
  std::vector<unsigned char>().swap(GridMask);
  PolyCount = 0;
  Status("Restoring XRay/Photo image...");
  if (ptCaseWindow != nullptr) {
    ptCaseWindow->ImageMaximizeBox = 1;
    // The projection window is closed before the ordinary one is made, as both are reached through
    // the same global pointer.
    if (ptImageWindow != nullptr) ptImageWindow->ShutDownWindow();
    ptImageWindow = static_cast<TImageWindow*>(
        GetApplication()->MakeWindow(new TImageWindow(ptCaseWindow, "Image")));
    if (TImageWindow* w = ptImageWindow) {
      if (TMenu* m = w->GetMenu()) {
        // The ids run in one range that may have gaps, so each is checked before it is enabled.
        for (int id = kFirstImageCommand; id <= kLastImageCommand; ++id)
          if (m->HasItem(id)) m->EnableMenuItem(id, MF_ENABLED);
      }
      w->ListAnalyses();  // the new window's menu lists them again
      w->SetTitle();
      w->GetNewImage(1, 0);
      // As Load Plan: the aligned photo only when there is one (a projection
      // refused for want of it must not report it twice).
      const bool photo = vx::RegularFileExists(ptCaseWindow->PhaseFile(vx::kAlignedPhotoSuffix)) &&
                         w->GetNewImage(0, 1) != 0;
      // The melded view needs both images; without an aligned photo the X-ray is shown alone.
      w->SendCommand(photo ? CM_VIEW_MELD : CM_VIEW_XRAY);
      // The phase's intensity settings, as when the phase is loaded, so that a
      // later save of the settings does not put back the defaults.
      if (w->LoadIntensityControls() != 0) w->UpdateImagePaletteBasedOnIntensi();
      const std::string points = ptCaseWindow->PhaseFile(vx::kPointsSuffix);
      // The new window holds no points yet, so they are read again and the plan is computed from
      // them before the repaint.
      if (vx::RegularFileExists(points)) {
        if (TMenu* m = w->GetMenu()) m->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_CHECKED);
        w->LoadCephPoints(points.c_str(), 0);
        w->ComputePlan();
        Repaint();
      }
    }
  }
  // The dialog closes last, when the image window is already back in place.
  ShutDownWindow(IDOK);
  if (ptCaseWindow != nullptr && ptCaseWindow->ptWarpDlg == this) ptCaseWindow->ptWarpDlg = nullptr;
}

// ---------------------------------------------------------------- commands

void TWarpDlg::WMCommand(TMessage& msg) {
  switch (msg.CommandId()) {
    case kWarpDone:
      // Saving needs ProjectedImage, which EndProjectionProcedure frees, so the offer has to come
      // first.
      OfferToSave();
      // Posted instead of called, so that this command handler has returned before the dialog is
      // taken down.
      PostMessage(this, WM_PROJECTION_END, 0, 0);
      return;
    case kWarpToggle:
      Toggle();
      return;
    case kWarpProject:
      // Numbers typed but not yet entered are taken first, so that the projection matches what the
      // fields say. A refused entry stops it.
      if (TakeTypedValues()) Project();
      return;
    case IDOK:  // Enter in a field
      // Enter applies the typed numbers without projecting, and the dialog stays open.
      TakeTypedValues();
      return;
    case kWarpLoad:
      Load();
      return;
    case kWarpSave:
      Save();
      return;
    case kWarpFilmPrint:
      FilmPrint();
      return;
    case kWarpFilePrint:
      FilePrint();
      return;
    default:
      break;
  }
  // The remaining buttons move the guides and the mesh, so they are ignored until
  // BeginProjectionProcedure has filled Poly, and again after the end.
  if (Mandibular() && ptImageWindow != nullptr && !Poly.empty()) {
    MandibularCommand(msg.CommandId());
    return;
  }
  if (ProjectionState != ProjectionState::kDental || ptImageWindow == nullptr || Poly.empty())
    return;
  DentalCommand(msg.CommandId());
}

void TWarpDlg::Toggle() {
  EditViewShown = 0;
  TImageWindow* w = ptImageWindow;
  if (w == nullptr) return;
  const std::size_t size = static_cast<std::size_t>(WarpWidth) * WarpHeight;
  if (ProjectionShown) {
    ProjectionShown = 0;
    Status("Displaying original photo...");
    // This happens after a Load with no earlier Project: no copy of the photo exists yet, so the
    // window is asked for its photo view and the result is kept for later toggles.
    if (UnwarpedImage.empty()) {
      try {
        UnwarpedImage.resize(size);
      } catch (const std::bad_alloc&) {
        MessageBox(ptCaseWindow, "Unable to allocate memory for photo image",
                   vx::msg::kMemoryAllocError, kWarning);
        return;
      }
      w->SendCommand(CM_VIEW_PHOTO);
      // The copy is limited to the smaller size, so a display of another size cannot overrun
      // either buffer.
      std::copy_n(w->Display.DisplayBits.begin(), std::min(size, w->Display.DisplayBits.size()),
                  UnwarpedImage.begin());
      // The copy is not tied to a render number, so the next Project compares nothing and copies
      // again.
      UnwarpedRender = 0;
      return;
    }
    // The photo goes into the window's display bitmap, while the projection keeps its own pixels
    // for the next toggle.
    SwapBitmap(UnwarpedImage.data());
    Repaint();
    return;
  }
  // With nothing projected or loaded the photo stays, and ProjectionShown remains 0.
  if (!ProjectedImage) return;
  ProjectionShown = 1;
  Status(kShowingProjection);
  ShowProjection();
  Repaint();
}

void TWarpDlg::Project() {
  TImageWindow* w = ptImageWindow;
  if (w == nullptr || GridDstX.empty()) return;
  const bool mandibular = Mandibular();
  if (!mandibular && ProjectionState != ProjectionState::kDental) return;
  // No movement means no projection, and the call ends without a message. A single nonzero value
  // is enough: an upper grid shift of 0, 0 with a rotation of 2 goes on.
  if (mandibular ? (MandGridDX == 0 && MandGridDY == 0)
                 : (UpperGridDX == 0 && UpperGridDY == 0 && UpperRotation == 0.0f &&
                    LowerGridDX == 0 && LowerGridDY == 0 && LowerRotation == 0.0f))
    return;
  const std::size_t size = static_cast<std::size_t>(WarpWidth) * WarpHeight;
  Status("Loading original photo...");
  if (UnwarpedImage.empty()) {
    try {
      UnwarpedImage.resize(size);
    } catch (const std::bad_alloc&) {
      MessageBox(ptCaseWindow, "Unable to allocate memory for original photo data",
                 vx::msg::kMemoryAllocError, kWarning);
      return;
    }
  }
  // DisplayBits keeps the photo view between projections: rendered again
  // only when the view changed, and shown only as the projection's source.
  const bool photo = w->PreparePhotoView();
  EditViewShown = 0;
  // The unwarped photo on screen, where a projection does not come about.
  auto show_photo = [this, w, size] {
    // SwapBitmap reads WarpWidth times WarpHeight bytes, so a buffer of another size must not
    // reach it.
    if (w->Display.DisplayBits.size() != size) return;
    SwapBitmap(w->Display.DisplayBits.data());
    Repaint();
  };
  if (!photo || w->Display.DisplayBits.size() != size) {
    show_photo();
    return;  // no display of the projection's size
  }
  // The copy for Toggle is renewed when the photo was rendered again: with render 3 stored and 3
  // reported it is left alone, with 4 reported it is replaced.
  if (UnwarpedRender == 0 || UnwarpedRender != w->DisplayBitsRender()) {
    std::copy(w->Display.DisplayBits.begin(), w->Display.DisplayBits.end(), UnwarpedImage.begin());
    UnwarpedRender = w->DisplayBitsRender();
  }
  Status("Calculating projection...");
  // The wait cursor lasts until the method returns, on the error paths too.
  TWaitCursor wait;
  // The destination mesh is laid out from the picture size before the mandible or incisor move is
  // applied to it; the other order would lose that move.
  vx::regrid_control_points(WarpWidth, WarpHeight, GridDstX.data(), GridDstY.data());

  // Interior mesh points inside the region follow the mandible or the
  // incisors.
  if (mandibular) {
    MoveMandibleMesh();
  } else {
    MoveIncisorMesh();
  }

  // ProjectedImage and the scratch buffer are both needed. A failure of either is noted here and
  // reported once below, after the photo is back on screen.
  bool allocated = HaveProjection();
  try {
    // The scratch buffer is kept between projections and resized just when the picture size
    // differs.
    if (WarpScratch.size() != size) WarpScratch.resize(size);
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  if (!allocated) {
    show_photo();
    MessageBox(ptCaseWindow, vx::msg::kNoWarpedPhotoMemory, vx::msg::kMemoryAllocError, kWarning);
    return;
  }
  // The incisors move the lips vertically only through a vertical shift or a
  // tip; a purely horizontal move needs no vertical pass.
  if (mandibular) {
    // Shifts under half a millimetre skip the vertical pass: 0.4 gives 0, while 0.5 and -0.5 give
    // 1.
    VerticalPass = std::fabs(MandYmm) >= 0.5f ? 1 : 0;
  } else {
    VerticalPass =
        (UpperGridDY != 0 || LowerGridDY != 0 || UpperRotation != 0.0f || LowerRotation != 0.0f)
            ? 1
            : 0;
  }
  vx::WarpParams params;
  params.width = WarpWidth;
  params.height = WarpHeight;
  params.lip_limit_y = LipLimitY;
  params.vertical_pass = VerticalPass != 0;
  // The pixels are read from DisplayBits and written to ProjectedImage, so the photo is left
  // unchanged as the source for the next projection. The source and destination meshes must both
  // be complete by now.
  const vx::Status warped = vx::project_photo(
      params, GridSrcX.data(), GridSrcY.data(), GridDstX.data(), GridDstY.data(),
      w->Display.DisplayBits.data(), ProjectedImage->Bits().data(), WarpScratch.data(),
      [this] { Status("Almost finished calculating projection..."); });
  if (!warped.ok()) {
    // The display keeps the unwarped photo; nothing counts as projected.
    show_photo();
    // The status goes back to the editing prompt, because the calculating text would otherwise
    // stay.
    Status(mandibular ? kTranslating : "Modify Incisors or Load Previous Projection...");
    MessageBox(this, warped.message(), vx::msg::kMemoryError, kWarning);
    return;
  }
  Status(kShowingProjection);
  ShowProjection();
  ProjectionShown = 1;
  ProjectionComputed = 1;
  // OfferToSave asks about this projection until it is saved or another one is loaded.
  Unsaved = true;
  EnableResults();
  Repaint();
}

void TWarpDlg::Load() {
  TImageWindow* w = ptImageWindow;
  if (w == nullptr || ptCaseWindow == nullptr) return;
  if (!Mandibular() && ProjectionState != ProjectionState::kDental) return;
  // Each mode has its own photo and parameter files, so a mandibular and a dental projection can
  // exist for the same phase.
  const std::string photo_name =
      ptCaseWindow->PhaseFile(Mandibular() ? vx::kMandibularPhotoSuffix : vx::kDentalPhotoSuffix);
  if (!vx::RegularFileExists(photo_name)) {
    MessageBox(this, "Unable to find a saved projected photo for this phase", "NO PROJECTED PHOTO",
               kWarning);
    return;
  }
  const std::size_t size = static_cast<std::size_t>(WarpWidth) * WarpHeight;
  std::vector<std::uint8_t> bytes;
  {
    TWaitCursor wait;
    Status("Loading projection saved for this phase...");
    // The bitmap is secured before the file is read; its pixels are not touched until the file has
    // passed the checks.
    if (!HaveProjection()) {
      MessageBox(ptCaseWindow, vx::msg::kNoWarpedPhotoMemory, vx::msg::kMemoryAllocError, kWarning);
      return;
    }
    // Never blocks on a FIFO or a device, and never takes in a huge file.
    auto read = vx::ReadWholeFile(photo_name, vx::kMaxProjectedPhotoFileBytes);
    if (!read) {
      MessageBox(this, "Error reading projected photo file " + photo_name + ": " + read.message(),
                 vx::msg::kFileOpenError, kWarning);
      return;
    }
    bytes = std::move(*read);
  }
  // The whole file is checked before anything is taken from it.
  const auto photo = vx::ParseProjectedPhoto(bytes, photo_name, WarpWidth, WarpHeight);
  if (!photo) {
    if (photo.kind() == vx::ErrorKind::kTooManyColours) {
      MessageBox(this, vx::kTooManyColoursMessage, vx::msg::kPhotoPaletteError, kWarning);
    } else {
      MessageBox(this,
                 "Error reading projected photo file " + photo_name + ": the file is too short",
                 vx::msg::kFileOpenError, kWarning);
    }
    return;
  }
  for (std::size_t i = 0; i < photo->colours.size(); ++i) {
    const vx::Rgb& rgb = photo->colours[i];
    // The file's colours start at kPhotoPaletteFirst, so colour 0 lands on that entry and colour 5
    // five places on. The entries before it keep their values.
    const std::size_t entry = vx::kPhotoPaletteFirst + i;
    w->Display.BasePalette[entry] = vx::PaletteEntry{rgb.red, rgb.green, rgb.blue, vx::kPcReserved};
    // Both palettes get the colour, so the base and the displayed version agree for the loaded
    // picture.
    w->Display.DisplayPalette[entry] = w->Display.BasePalette[entry];
  }
  std::copy_n(photo->pixels.begin(), size, ProjectedImage->Bits().begin());
  Status(
      "Displaying loaded projection...\n\nWARNING: Computer Visualization of Surgical Treatment "
      "Plan Only");
  ShowProjection();

  const std::string params_name =
      ptCaseWindow->PhaseFile(Mandibular() ? vx::kMandibularParamsSuffix : vx::kDentalParamsSuffix);
  if (!vx::RegularFileExists(params_name)) {
    MessageBox(this, "Error opening projection data file", vx::msg::kFileOpenError, kWarning);
    return;
  }
  // The count requested must cover the indices read below: two values for the mandible, six for
  // the incisors.
  auto params = vx::ReadProjectionParams(
      params_name, Mandibular() ? vx::kMandibularParamCount : vx::kDentalParamCount);
  if (!params) {
    MessageBox(this, "Error reading projection data file " + params.message(),
               vx::msg::kFileOpenError, kWarning);
    return;
  }
  const std::vector<float>& v = *params;
  if (Mandibular()) {
    // A placed rectangle and the mesh follow the loaded shift as they would
    // a typed one, so that Project shows what the fields say and a following
    // translation continues from it. Without a rectangle nothing is moved.
    MandShiftX = v[0];
    MandShiftY = v[1];
    // The millimetre values are derived from the shifts, so they are brought up to date before the
    // fields are shown.
    MandMillimetres();
    if (ProjectionState == ProjectionState::kTranslating) {
      PlaceMandible();
    } else {
      // With no rectangle placed there is no mesh movement to repeat; Project then returns early
      // and the loaded picture stays on screen.
      MandGridDX = 0;
      MandGridDY = 0;
    }
    ShowMandFields();
    Unsaved = false;  // what is shown is what the files hold
    ProjectionShown = 1;
    EnableResults();
    Repaint();
    EditViewShown = 0;
    return;
  }
  // The order is the one Save writes: upper shift x and y, upper rotation, then the same three for
  // the lower incisor.
  UpperShiftX = v[0];
  UpperShiftY = v[1];
  UpperRotation = v[2];
  LowerShiftX = v[3];
  LowerShiftY = v[4];
  LowerRotation = v[5];
  // The guides and the mesh from the loaded movement, not from the steps
  // made before the Load.
  PlaceIncisors();
  ShowFields();
  // The picture and the numbers now match the files, so closing the dialog does not offer to save
  // them.
  Unsaved = false;
  ProjectionShown = 1;
  EnableResults();
  Repaint();
  EditViewShown = 0;
}

void TWarpDlg::Save() {
  TImageWindow* w = ptImageWindow;
  // Load does not set ProjectionComputed, since its picture is already in the files.
  if (!ProjectionComputed || w == nullptr || ptCaseWindow == nullptr ||
      (!Mandibular() && ProjectionState != ProjectionState::kDental))
    return;
  const std::size_t size = static_cast<std::size_t>(WarpWidth) * WarpHeight;
  // The picture and palette are checked before the write question, so the read-only message does
  // not appear when there is nothing to write.
  if (!ProjectedImage || ProjectedImage->Bits().size() != size || !w->Display.LogPalette) return;
  // Asked at the moment of writing, because the lock may have been lost since the projection
  // began.
  if (ptCaseWindow->RefuseCaseWrite(this)) return;
  Status("Saving projection...");
  vx::PhaseImage photo;
  photo.width = WarpWidth;
  photo.height = WarpHeight;
  photo.pixels = ProjectedImage->Bits();
  // The colours stored are those of the window's logical palette, which the pixel values refer to.
  photo.colours = vx::ProjectedPhotoColours(*w->Display.LogPalette);
  const std::string photo_name =
      ptCaseWindow->PhaseFile(Mandibular() ? vx::kMandibularPhotoSuffix : vx::kDentalPhotoSuffix);
  // Load reads these back by position, so a change of order or number has to be made in both
  // methods.
  const std::vector<float> values =
      Mandibular() ? std::vector<float>{MandShiftX, MandShiftY}
                   : std::vector<float>{UpperShiftX, UpperShiftY, UpperRotation,
                                        LowerShiftX, LowerShiftY, LowerRotation};
  const std::string params_name =
      ptCaseWindow->PhaseFile(Mandibular() ? vx::kMandibularParamsSuffix : vx::kDentalParamsSuffix);
  // The photo and its parameters are one save: never a new photo with old numbers.
  bool photo_failed = false;
  // photo_failed tells which of the two files went wrong and so picks the message. On failure the
  // method returns before Unsaved is cleared.
  if (!vx::WriteProjectedPhoto(".", photo_name, photo, params_name,
                               vx::EncodeProjectionParams(values), &photo_failed)
           .ok()) {
    MessageBox(this,
               photo_failed ? "Error saving projected photo... hard drive could be full"
                            : "Error saving projection data... hard drive could be full",
               vx::msg::kFileOpenError, kWarning);
    Status("Projection not saved.");
    return;
  }
  Status("Projection saved.");
  Unsaved = false;
}

void TWarpDlg::OfferToSave() {
  if (!Unsaved) return;
  // Cleared before the question, so the same projection is not offered again after a No, or when
  // both Done and the closing of the case lead here.
  Unsaved = false;
  if (MessageBox(this, "The projection shown has not been saved.\nSave it for this phase ?",
                 "SAVE PROJECTION", kQuestion) == IDYES)
    Save();
}

// ---------------------------------------------------------------- guides

void TWarpDlg::DrawWarpPoly() {
  TImageWindow* w = ptImageWindow;
  if (w == nullptr) return;
  const TRect r{UpdateRect.left, UpdateRect.top, UpdateRect.right, UpdateRect.bottom};
  // Repainting the picture inside UpdateRect removes the guides drawn before. It has to be
  // finished before the new lines are drawn, or the paint would cover them.
  w->InvalidateRect(&r, false);
  w->UpdateWindow();
  // A single point makes no line, and the count must not exceed the points held.
  if (PolyCount < 2 || Poly.size() < static_cast<std::size_t>(PolyCount)) return;
  TWindowDC dc(*w);
  const TPen old = dc.SelectPen(TPen::Solid(2, RGB(255, 0, 0)));
  dc.MoveTo(Trunc16(Poly[0].x), Trunc16(Poly[0].y));
  // The loop runs one step past the last point and the remainder closes the outline: with four
  // points it draws to 1, 2, 3 and then 0.
  for (int k = 1; k <= PolyCount; ++k) {
    const vx::point_type& p = Poly[static_cast<std::size_t>(k % PolyCount)];
    dc.LineTo(Trunc16(p.x), Trunc16(p.y));
  }
  // The earlier pen goes back before the DC is released.
  dc.SelectPen(old);
}

void TWarpDlg::DrawIncisors() {
  TImageWindow* w = ptImageWindow;
  if (w == nullptr) return;
  const TRect r{UpdateRect.left, UpdateRect.top, UpdateRect.right, UpdateRect.bottom};
  // As in DrawWarpPoly, the old guides are wiped by an immediate repaint. UpdateRect must
  // therefore cover both the former and the new position of the incisors.
  w->InvalidateRect(&r, false);
  w->UpdateWindow();
  TWindowDC dc(*w);
  const TPen old = dc.SelectPen(TPen::Solid(2, RGB(255, 0, 0)));
  // Each incisor is one line from its tip to its apex; the MoveTo between them keeps the two lines
  // apart.
  dc.MoveTo(Trunc16(UpperTip.x), Trunc16(UpperTip.y));
  dc.LineTo(Trunc16(UpperApex.x), Trunc16(UpperApex.y));
  dc.MoveTo(Trunc16(LowerTip.x), Trunc16(LowerTip.y));
  dc.LineTo(Trunc16(LowerApex.x), Trunc16(LowerApex.y));
  dc.SelectPen(old);
}

// ---------------------------------------------------------------- case window

namespace {
// Both modes start alike: a computed analysis, then the mode's dialog, which
// takes the image window over on WM_PROJECTION_BEGIN.
void StartProjection(TCaseWindow& c, const char* resource, ProjectionState state,
                     const char* mode) {
  // The missing window is tested first, as the analysis flag is a member of it.
  if (ptImageWindow == nullptr || ptImageWindow->CephAnalysisComputed == 0) {
    MessageBox(
        &c,
        std::string("A completed Cephalometric Analysis must be computed\nbefore attempting a ") +
            mode + " Projection",
        "NO ANALYSIS FOUND", kWarning);
    return;
  }
  // One projection runs at a time: the pointer stays set from here until the dialog ends, and a
  // second request is ignored.
  if (c.ptWarpDlg != nullptr) return;
  // Moved points are offered for saving now, because BeginProjectionProcedure closes this image
  // window and reads the points again from their file.
  ptImageWindow->OfferToSaveMovedPoints();
  c.ptWarpDlg = new TWarpDlg(c.Parent(), resource);
  if (c.GetApplication()->MakeWindow(c.ptWarpDlg) == nullptr) {
    c.ptWarpDlg = nullptr;
    return;
  }
  // The state and size are set before the message is posted, since BeginProjectionProcedure
  // depends on them. Posting lets the present handler finish before the image window is replaced.
  c.ptWarpDlg->ProjectionState = state;
  c.ptWarpDlg->WarpWidth = vx::display::kImageWindowSize.width;
  c.ptWarpDlg->WarpHeight = vx::display::kImageWindowSize.height;
  PostMessage(c.ptWarpDlg, WM_PROJECTION_BEGIN, 0, 0);
}
}  // namespace

void TCaseWindow::OfferToSaveProjection() {
  // Without an open projection there is nothing to offer, so callers need not check first.
  if (ptWarpDlg != nullptr) ptWarpDlg->OfferToSave();
}

void TCaseWindow::InitMandibularProjection(TMessage&) {
  StartProjection(*this, "ProjMand", ProjectionState::kMandibular, "Mandibular");
}

void TCaseWindow::InitDentalProjection(TMessage&) {
  StartProjection(*this, "ProjDent", ProjectionState::kDental, "Dental");
}
