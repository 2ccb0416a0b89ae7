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

#include "casefiles/phase_files.h"
#include "imagewin.h"
#include "mem/atomic_file.h"
#include "platform/dc.h"
#include "selctdlg.h"
#include "vorantix.h"
#include "warp/kel_poly.h"
#include "warp/kel_warp.h"
#include "warp/projection_warp.h"

std::int16_t ProjectionShown = 0;
std::int16_t ProjectionComputed = 0;
std::int16_t EditViewShown = 1;
float MandXmm = 0.0f, MandYmm = 0.0f, MandMagnitude = 0.0f;
float UpperXmm = 0.0f, UpperYmm = 0.0f, UpperMagnitude = 0.0f;
float LowerXmm = 0.0f, LowerYmm = 0.0f, LowerMagnitude = 0.0f;

namespace {

constexpr unsigned kWarning = MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL;
constexpr double kDegToRad = 0.0174532925199433;
constexpr const char* kTranslating =
    "Translating mandible:\n Click on translation buttons to move mandible along FOP";
constexpr const char* kShowingProjection =
    "Displaying projection...\n\nWARNING: Computer Visualization of Surgical Treatment Plan Only";

// Landmarks of the dental projection.
constexpr int kSubNasale = 1;
constexpr int kUpperApex = 11;
constexpr int kUpperTip = 12;
constexpr int kFopRear = 13;
constexpr int kFopFront = 14;
constexpr int kLowerTip = 15;
constexpr int kLowerApex = 16;
constexpr int kPointB = 17;

// Colours the projected photo file carries: palette entries 64 ... 235.
constexpr int kFirstPhotoColour = 64;
constexpr std::int32_t kSavedColours = 172;
constexpr std::int32_t kMaxLoadColours = 192;
constexpr std::size_t kHeaderBytes = 256;

struct ScreenPoint {
  int x, y;
};

// Landmark i of this phase in client pixels of the projection window.
ScreenPoint S(const TImageWindow& w, int i) {
  const vx::CephMarkPoint& p = w.CephPoints[0][static_cast<std::size_t>(i)];
  const int z = w.ZoomStep != 0 ? w.ZoomStep : 1;
  return {p.X / z, p.Y / z};
}

bool SetSuffix(const char* suffix) {
  return ptCaseWindow != nullptr && vx::SetPhaseSuffix(ptCaseWindow->PhaseFileName, suffix);
}

std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Fmt(float v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

std::string Field(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%4.2f", v);
  return text;
}

// Millimetres and signed magnitude of an incisor's shift.
void Millimetres(const TImageWindow& w, float shift_x, float shift_y, float& xmm, float& ymm,
                 float& magnitude) {
  xmm = static_cast<float>(static_cast<float>(w.ZoomStep) * shift_x * w.PixelScaleX * 5.5);
  ymm = static_cast<float>(static_cast<float>(w.ZoomStep) * shift_y * w.PixelScaleY * 5.5);
  magnitude = static_cast<float>(std::sqrt(static_cast<double>(xmm * xmm + ymm * ymm)));
  if (xmm < 0.0f) magnitude = -magnitude;
}

// Truncation toward zero into a 16-bit value; shifts and rotations are
// unbounded, so out-of-range values stop at the limits instead of wrapping.
std::int16_t Trunc16(double v) {
  if (!(v > -32768.0)) return v != v ? 0 : -32768;
  if (v >= 32767.0) return 32767;
  return static_cast<std::int16_t>(v);
}

void Rotate(const vx::point_type& centre, float theta, vx::point_type& p) {
  vx::rotate_point(Trunc16(centre.x), Trunc16(centre.y),
                   static_cast<float>(std::sin(static_cast<double>(theta))),
                   static_cast<float>(std::cos(static_cast<double>(theta))), p);
}

std::string PointText(const vx::point_type& p) { return Fmt(p.x) + "," + Fmt(p.y); }

}  // namespace

TWarpDlg::TWarpDlg(TWindow* parent, const char* resource_name)
    : TDialog(parent, resource_name), state_([this](const vx::platform::StatePut& put) {
        put("warp.state", std::to_string(ProjectionState));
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
        for (int k = 0; k < PolyCount && k < static_cast<int>(Poly.size()); ++k)
          poly += (poly.empty() ? "" : " ") + PointText(Poly[static_cast<std::size_t>(k)]);
        put("warp.poly", poly);
        std::string mask;
        for (std::size_t k = 0; k < GridMask.size(); ++k) {
          if (k != 0 && k % vx::kMeshSide == 0) mask += '/';
          mask += static_cast<char>('0' + GridMask[k]);
        }
        put("warp.mask", mask);
        put("warp.vertical", std::to_string(VerticalPass));
        put("warp.status", Escaped(GetDlgItemText(kWarpStatus)));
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
        for (int id = kWarpToggle; id <= kWarpMandForward; ++id)
          if (HasControl(id) && IsDlgItemEnabled(id))
            enabled += (enabled.empty() ? "" : " ") + std::to_string(id);
        put("warp.enabled", enabled);
      }) {}

TWarpDlg::~TWarpDlg() {
  if (ptCaseWindow != nullptr && ptCaseWindow->ptWarpDlg == this) ptCaseWindow->ptWarpDlg = nullptr;
}

bool TWarpDlg::Respond(TMessage& msg) {
  static const TResponseTable<TWarpDlg> table = {
      OnMessage(WM_PROJECTION_BEGIN, &TWarpDlg::BeginProjectionProcedure),
      OnMessage(WM_PROJECTION_END, &TWarpDlg::EndProjectionProcedure),
      OnMessage(WM_INITDIALOG, &TWarpDlg::WMInitDialog),
  };
  return table.Dispatch(*this, msg) || TDialog::Respond(msg);
}

// Edit controls start empty whatever their template says.
void TWarpDlg::WMInitDialog(TMessage&) {
  for (int id : {kWarpUpperShiftField, kWarpUpperRotationField, kWarpLowerShiftField,
                 kWarpLowerRotationField})
    if (HasControl(id)) SetDlgItemText(id, "0.0");
}

void TWarpDlg::Status(const char* text) { SetDlgItemText(kWarpStatus, text); }

void TWarpDlg::SwapBitmap(const std::uint8_t* bits) {
  TImageWindow* w = ptImageWindow;
  if (w == nullptr || !w->MemoryDC) return;
  // A shown bitmap of the projection's size takes the pixels in place: no
  // fresh 400 KB block (and its page faults) per Project or Toggle.
  const std::size_t size = static_cast<std::size_t>(WarpWidth) * WarpHeight;
  if (w->DisplayBitmap && w->DisplayBitmap->Width() == WarpWidth &&
      w->DisplayBitmap->Height() == WarpHeight && w->DisplayBitmap->Bits().size() == size) {
    std::uint8_t* shown = w->DisplayBitmap->Bits().data();
    if (shown != bits) std::memmove(shown, bits, size);
    return;
  }
  auto bitmap = std::make_unique<TBitmap>(WarpWidth, WarpHeight, bits);
  if (w->DisplayBitmap) w->MemoryDC->SelectBitmap(w->SavedBitmap);
  w->DisplayBitmap = std::move(bitmap);
  w->SavedBitmap = w->MemoryDC->SelectBitmap(w->DisplayBitmap.get());
}

void TWarpDlg::Repaint() {
  if (ptImageWindow == nullptr) return;
  ptImageWindow->InvalidateRect(nullptr, false);
  ptImageWindow->UpdateWindow();
}

void TWarpDlg::EnableResults() {
  for (int id : {kWarpToggle, kWarpSave, kWarpFilmPrint, kWarpFilePrint}) EnableDlgItem(id, true);
}

// ---------------------------------------------------------------- begin / end

void TWarpDlg::BeginProjectionProcedure(TMessage&) {
  if (ptCaseWindow == nullptr) return;
  Status("Preparing Image for projection process...");
  ptCaseWindow->ImageMaximizeBox = 0;
  if (ptImageWindow != nullptr) ptImageWindow->ShutDownWindow();
  SetActiveWindow(this);
  // The projection window has no parent, yet stays over the case window as
  // the image window does, and this dialog over it.
  auto* projection = new TImageWindow(nullptr, kProjectionTitle);
  SetWindowOwner(projection, ptCaseWindow);
  ptImageWindow = static_cast<TImageWindow*>(GetApplication()->MakeWindow(projection));
  TImageWindow* w = ptImageWindow;
  if (w == nullptr) return;
  SetWindowOwner(this, w);
  SetSuffix(vx::kXRaySuffix);
  w->GetNewImage(1, 0);
  SetSuffix(vx::kAlignedPhotoSuffix);
  w->GetNewImage(0, 1);
  w->SendCommand(ProjectionState == kProjectionDental ? CM_VIEW_XRAY : CM_VIEW_PHOTO);
  SetSuffix(vx::kPointsSuffix);
  if (TSelectDlg::OrdinaryFileExists(ptCaseWindow->PhaseFileName)) {
    if (TMenu* m = w->GetMenu()) m->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_CHECKED);
    w->LoadCephPoints(ptCaseWindow->PhaseFileName, 0);
    w->ComputePlan();
  }
  try {
    Poly.assign(100, vx::point_type{});
    PolyStart.assign(4, vx::point_type{});
    for (std::vector<float>* mesh : {&GridSrcX, &GridSrcY, &GridDstX, &GridDstY})
      mesh->assign(vx::kMeshPoints, 0.0f);
    GridMask.assign(vx::kMeshPoints, 0);
  } catch (const std::bad_alloc&) {
    MessageBox(this, "Error allocating memory in WarpDlg", "MEMORY ERROR", kWarning);
    ShutDownWindow(IDCANCEL);
    ptCaseWindow->ptWarpDlg = nullptr;
    return;
  }
  if (ProjectionState == kProjectionDental) {
    BeginDental();
  } else {
    Status("Create Projection Line or Load Previous Projection...");
    MandGridDX = 0;
    MandGridDY = 0;
  }
}

void TWarpDlg::EndProjectionProcedure(TMessage&) {
  for (std::vector<std::uint8_t>* image : {&ProjectedImage, &UnwarpedImage, &WarpScratch})
    std::vector<std::uint8_t>().swap(*image);
  std::vector<vx::point_type>().swap(Poly);
  std::vector<vx::point_type>().swap(PolyStart);
  for (std::vector<float>* mesh : {&GridSrcX, &GridSrcY, &GridDstX, &GridDstY})
    std::vector<float>().swap(*mesh);
  std::vector<unsigned char>().swap(GridMask);
  PolyCount = 0;
  Status("Restoring XRay/Photo image...");
  if (ptCaseWindow != nullptr) {
    ptCaseWindow->ImageMaximizeBox = 1;
    if (ptImageWindow != nullptr) ptImageWindow->ShutDownWindow();
    ptImageWindow = static_cast<TImageWindow*>(
        GetApplication()->MakeWindow(new TImageWindow(ptCaseWindow, "Image")));
    if (TImageWindow* w = ptImageWindow) {
      if (TMenu* m = w->GetMenu()) {
        for (int id = kFirstImageCommand; id <= kLastImageCommand; ++id)
          if (m->HasItem(id)) m->EnableMenuItem(id, MF_ENABLED);
      }
      w->SetTitle();
      SetSuffix(vx::kXRaySuffix);
      w->GetNewImage(1, 0);
      SetSuffix(vx::kAlignedPhotoSuffix);
      w->GetNewImage(0, 1);
      w->SendCommand(CM_VIEW_MELD);
      // The phase's intensity settings, as when the phase is loaded, so that a
      // later save of the settings does not put back the defaults.
      if (w->LoadIntensityControls() != 0) w->UpdateImagePaletteBasedOnIntensi();
      SetSuffix(vx::kPointsSuffix);
      if (TSelectDlg::OrdinaryFileExists(ptCaseWindow->PhaseFileName)) {
        if (TMenu* m = w->GetMenu()) m->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_CHECKED);
        w->LoadCephPoints(ptCaseWindow->PhaseFileName, 0);
        w->ComputePlan();
        Repaint();
      }
    }
  }
  ShutDownWindow(IDOK);
  if (ptCaseWindow != nullptr && ptCaseWindow->ptWarpDlg == this) ptCaseWindow->ptWarpDlg = nullptr;
}

// ---------------------------------------------------------------- commands

void TWarpDlg::WMCommand(TMessage& msg) {
  switch (msg.CommandId()) {
    case kWarpDone:
      PostMessage(this, WM_PROJECTION_END, 0, 0);
      return;
    case kWarpToggle:
      Toggle();
      return;
    case kWarpProject:
      Project();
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
  if (Mandibular() && ptImageWindow != nullptr && !Poly.empty()) {
    switch (msg.CommandId()) {
      case kWarpProjectionLine:
        ProjectionLine();
        return;
      case kWarpMandBack:
        if (ProjectionState == 4) MandTranslate(-1.0f);
        return;
      case kWarpMandForward:
        if (ProjectionState == 4) MandTranslate(1.0f);
        return;
      default:
        return;
    }
  }
  if (ProjectionState != kProjectionDental || ptImageWindow == nullptr || Poly.empty()) return;
  switch (msg.CommandId()) {
    case kWarpUpperBack:
      UpperTranslate(-1.0f);
      return;
    case kWarpUpperForward:
      UpperTranslate(1.0f);
      return;
    case kWarpUpperTurnBack:
      UpperRotate(-1);
      return;
    case kWarpUpperTurnForward:
      UpperRotate(1);
      return;
    case kWarpLowerBack:
      LowerTranslate(-1.0f);
      return;
    case kWarpLowerForward:
      LowerTranslate(1.0f);
      return;
    case kWarpLowerTurnBack:
      LowerRotate(1);
      return;
    case kWarpLowerTurnForward:
      LowerRotate(-1);
      return;
    default:
      return;
  }
}

void TWarpDlg::Toggle() {
  EditViewShown = 0;
  TImageWindow* w = ptImageWindow;
  if (w == nullptr) return;
  const std::size_t size = static_cast<std::size_t>(WarpWidth) * WarpHeight;
  if (ProjectionShown) {
    ProjectionShown = 0;
    Status("Displaying original photo...");
    if (UnwarpedImage.empty()) {
      try {
        UnwarpedImage.resize(size);
      } catch (const std::bad_alloc&) {
        MessageBox(ptCaseWindow, "Unable to allocate memory for photo image", "MEMORY ALLOC ERROR",
                   kWarning);
        return;
      }
      w->SendCommand(CM_VIEW_PHOTO);
      std::copy_n(w->DisplayBits.begin(), std::min(size, w->DisplayBits.size()),
                  UnwarpedImage.begin());
      return;
    }
    SwapBitmap(UnwarpedImage.data());
    Repaint();
    return;
  }
  if (ProjectedImage.empty()) return;
  ProjectionShown = 1;
  Status(kShowingProjection);
  SwapBitmap(ProjectedImage.data());
  Repaint();
}

void TWarpDlg::Project() {
  TImageWindow* w = ptImageWindow;
  if (w == nullptr || GridDstX.empty()) return;
  const bool mandibular = Mandibular();
  if (!mandibular && ProjectionState != kProjectionDental) return;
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
                 "MEMORY ALLOC ERROR", kWarning);
      return;
    }
  }
  // DisplayBits keeps the photo view between projections: rendered again
  // only when the view changed, and shown only as the projection's source.
  const bool photo = w->PreparePhotoView();
  EditViewShown = 0;
  // The unwarped photo on screen, where a projection does not come about.
  auto show_photo = [this, w, size] {
    if (w->DisplayBits.size() != size) return;
    SwapBitmap(w->DisplayBits.data());
    Repaint();
  };
  if (!photo || w->DisplayBits.size() != size) {
    show_photo();
    return;  // no display of the projection's size
  }
  std::copy(w->DisplayBits.begin(), w->DisplayBits.end(), UnwarpedImage.begin());
  Status("Calculating projection...");
  TWaitCursor wait;
  vx::regrid_control_points(WarpWidth, WarpHeight, GridDstX.data(), GridDstY.data());

  // Interior mesh points inside the region follow the mandible or the
  // incisors.
  for (int r = 1; mandibular && r <= 9; ++r) {
    for (int c = 1; c <= 9; ++c) {
      const std::size_t k = static_cast<std::size_t>(r * vx::kMeshSide + c);
      if (GridMask[k] != 1) continue;
      vx::point_type p{GridDstX[k], GridDstY[k]};
      vx::translate_point(MandGridDX, MandGridDY, p);
      GridDstX[k] = p.x;
      GridDstY[k] = p.y;
    }
  }
  const float theta_u = static_cast<float>(-UpperRotation / 2.0f * kDegToRad);
  const float theta_l = static_cast<float>(LowerRotation / 2 / 6 * kDegToRad);
  for (int pass = 0; !mandibular && pass < 2; ++pass) {
    const bool upper = pass == 0;
    for (int r = 1; r <= 9; ++r) {
      for (int c = 1; c <= 9; ++c) {
        const std::size_t k = static_cast<std::size_t>(r * vx::kMeshSide + c);
        if (GridMask[k] != 1) continue;
        vx::point_type p{GridDstX[k], GridDstY[k]};
        if (upper) {
          vx::translate_point(UpperGridDX, UpperGridDY, p);
          if (UpperRotation != 0.0f) Rotate(UpperApex, theta_u, p);
        } else {
          vx::translate_point(LowerGridDX, LowerGridDY, p);
          if (LowerRotation != 0.0f) Rotate(LowerApex, theta_l, p);
        }
        GridDstX[k] = p.x;
        GridDstY[k] = p.y;
      }
    }
  }

  try {
    if (ProjectedImage.size() != size) ProjectedImage.resize(size);
    if (WarpScratch.size() != size) WarpScratch.resize(size);
  } catch (const std::bad_alloc&) {
    show_photo();
    MessageBox(ptCaseWindow, "Unable to allocate memory for warped photo data",
               "MEMORY ALLOC ERROR", kWarning);
    return;
  }
  // The incisors move the lips vertically only through a vertical shift or a
  // tip; a purely horizontal move needs no vertical pass.
  if (mandibular) {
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
  const vx::Status warped = vx::project_photo(
      params, GridSrcX.data(), GridSrcY.data(), GridDstX.data(), GridDstY.data(),
      w->DisplayBits.data(), ProjectedImage.data(), WarpScratch.data(),
      [this] { Status("Almost finished calculating projection..."); });
  if (!warped.ok()) {
    // The display keeps the unwarped photo; nothing counts as projected.
    show_photo();
    Status(mandibular ? kTranslating : "Modify Incisors or Load Previous Projection...");
    MessageBox(this, warped.message(), "MEMORY ERROR", kWarning);
    return;
  }
  Status(kShowingProjection);
  SwapBitmap(ProjectedImage.data());
  ProjectionShown = 1;
  ProjectionComputed = 1;
  EnableResults();
  Repaint();
}

void TWarpDlg::Load() {
  TImageWindow* w = ptImageWindow;
  if (w == nullptr || ptCaseWindow == nullptr) return;
  if (!Mandibular() && ProjectionState != kProjectionDental) return;
  SetSuffix(Mandibular() ? vx::kMandibularPhotoSuffix : vx::kDentalPhotoSuffix);
  const std::string photo_name = ptCaseWindow->PhaseFileName;
  if (!TSelectDlg::OrdinaryFileExists(photo_name)) {
    MessageBox(this, "Unable to find a saved projected photo for this phase", "NO PROJECTED PHOTO",
               kWarning);
    return;
  }
  const std::size_t size = static_cast<std::size_t>(WarpWidth) * WarpHeight;
  std::string bytes;
  {
    TWaitCursor wait;
    Status("Loading projection saved for this phase...");
    try {
      if (ProjectedImage.empty()) ProjectedImage.resize(size);
    } catch (const std::bad_alloc&) {
      MessageBox(ptCaseWindow, "Unable to allocate memory for warped photo data",
                 "MEMORY ALLOC ERROR", kWarning);
      return;
    }
    std::ifstream in(photo_name, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The whole file is checked before anything is taken from it.
  const std::size_t count_at = kHeaderBytes + size;
  std::int32_t count = -1;
  if (bytes.size() >= count_at + 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + count_at;
    count = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
        static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
  }
  if (count > kMaxLoadColours) {
    MessageBox(this, "We do not yet support images of more than 256 colors", "PHOTO PALETTE ERROR",
               kWarning);
    return;
  }
  if (count < 0 || bytes.size() < count_at + 4 + 3 * static_cast<std::size_t>(count)) {
    MessageBox(this, "Error reading projected photo file " + photo_name + ": the file is too short",
               "FILE OPEN ERROR", kWarning);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const auto* rgb = reinterpret_cast<const unsigned char*>(bytes.data()) + count_at + 4 + 3 * i;
    const std::size_t entry = static_cast<std::size_t>(kFirstPhotoColour + i);
    w->BasePalette[entry] = vx::PaletteEntry{rgb[0], rgb[1], rgb[2], 1};
    w->DisplayPalette[entry] = w->BasePalette[entry];
  }
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes), size,
              ProjectedImage.begin());
  Status(
      "Displaying loaded projection...\n\nWARNING: Computer Visualization of Surgical Treatment "
      "Plan Only");
  SwapBitmap(ProjectedImage.data());

  SetSuffix(Mandibular() ? vx::kMandibularParamsSuffix : vx::kDentalParamsSuffix);
  std::ifstream data(ptCaseWindow->PhaseFileName);
  if (!data) {
    MessageBox(this, "Error opening projection data file", "FILE OPEN ERROR", kWarning);
    return;
  }
  float v[6];
  const std::size_t wanted = Mandibular() ? 2 : 6;
  for (std::size_t k = 0; k < wanted; ++k) data >> v[k];
  if (!data || !std::all_of(v, v + wanted, [](float x) { return std::isfinite(x); })) {
    MessageBox(this,
               std::string("Error reading projection data file ") + ptCaseWindow->PhaseFileName +
                   (Mandibular() ? ": two numbers expected" : ": six numbers expected"),
               "FILE OPEN ERROR", kWarning);
    return;
  }
  if (Mandibular()) {
    // The rectangle and the mesh displacement stay: a following translation
    // continues from the loaded shift.
    MandShiftX = v[0];
    MandShiftY = v[1];
    MandMillimetres();
    ShowMandFields();
    ProjectionShown = 1;
    EnableResults();
    Repaint();
    EditViewShown = 0;
    return;
  }
  UpperShiftX = v[0];
  UpperShiftY = v[1];
  UpperRotation = v[2];
  LowerShiftX = v[3];
  LowerShiftY = v[4];
  LowerRotation = v[5];
  ShowFields();
  ProjectionShown = 1;
  EnableResults();
  Repaint();
  EditViewShown = 0;
}

void TWarpDlg::Save() {
  TImageWindow* w = ptImageWindow;
  if (!ProjectionComputed || w == nullptr || ptCaseWindow == nullptr ||
      (!Mandibular() && ProjectionState != kProjectionDental))
    return;
  const std::size_t size = static_cast<std::size_t>(WarpWidth) * WarpHeight;
  if (ProjectedImage.size() != size || !w->LogPalette) return;
  if (ptCaseWindow->RefuseCaseWrite(this)) return;
  Status("Saving projection...");
  std::string bytes(kHeaderBytes, '\0');
  bytes.append(ProjectedImage.begin(), ProjectedImage.end());
  for (int k = 0; k < 4; ++k) bytes += static_cast<char>((kSavedColours >> (8 * k)) & 0xff);
  for (int i = 0; i < kSavedColours; ++i) {
    const vx::PaletteEntry& e = (*w->LogPalette)[static_cast<std::size_t>(kFirstPhotoColour + i)];
    bytes += static_cast<char>(e.red);
    bytes += static_cast<char>(e.green);
    bytes += static_cast<char>(e.blue);
  }
  SetSuffix(Mandibular() ? vx::kMandibularPhotoSuffix : vx::kDentalPhotoSuffix);
  if (!vx::WriteFileAtomically(ptCaseWindow->PhaseFileName, bytes).ok()) {
    MessageBox(this, "Error saving projected photo... hard drive could be full", "FILE OPEN ERROR",
               kWarning);
    Status("Projection not saved.");
    return;
  }
  std::ostringstream text;
  if (Mandibular()) {
    text << MandShiftX << "  " << MandShiftY << "\n";
  } else {
    text << UpperShiftX << "  " << UpperShiftY << "  " << UpperRotation << "\n";
    text << LowerShiftX << "  " << LowerShiftY << "  " << LowerRotation << "\n";
  }
  SetSuffix(Mandibular() ? vx::kMandibularParamsSuffix : vx::kDentalParamsSuffix);
  if (!vx::WriteFileAtomically(ptCaseWindow->PhaseFileName, text.str()).ok()) {
    MessageBox(this, "Error saving projection data... hard drive could be full", "FILE OPEN ERROR",
               kWarning);
    Status("Projection not saved.");
    return;
  }
  Status("Projection saved.");
}

// ---------------------------------------------------------------- guides

void TWarpDlg::DrawWarpPoly() {
  TImageWindow* w = ptImageWindow;
  if (w == nullptr) return;
  const TRect r{UpdateRect.left, UpdateRect.top, UpdateRect.right, UpdateRect.bottom};
  w->InvalidateRect(&r, false);
  w->UpdateWindow();
  if (PolyCount < 2 || Poly.size() < static_cast<std::size_t>(PolyCount)) return;
  TWindowDC dc(*w);
  const TPen old = dc.SelectPen(TPen::Solid(2, RGB(255, 0, 0)));
  dc.MoveTo(Trunc16(Poly[0].x), Trunc16(Poly[0].y));
  for (int k = 1; k <= PolyCount; ++k) {
    const vx::point_type& p = Poly[static_cast<std::size_t>(k % PolyCount)];
    dc.LineTo(Trunc16(p.x), Trunc16(p.y));
  }
  dc.SelectPen(old);
}

void TWarpDlg::DrawIncisors() {
  TImageWindow* w = ptImageWindow;
  if (w == nullptr) return;
  const TRect r{UpdateRect.left, UpdateRect.top, UpdateRect.right, UpdateRect.bottom};
  w->InvalidateRect(&r, false);
  w->UpdateWindow();
  TWindowDC dc(*w);
  const TPen old = dc.SelectPen(TPen::Solid(2, RGB(255, 0, 0)));
  dc.MoveTo(Trunc16(UpperTip.x), Trunc16(UpperTip.y));
  dc.LineTo(Trunc16(UpperApex.x), Trunc16(UpperApex.y));
  dc.MoveTo(Trunc16(LowerTip.x), Trunc16(LowerTip.y));
  dc.LineTo(Trunc16(LowerApex.x), Trunc16(LowerApex.y));
  dc.SelectPen(old);
}

// ---------------------------------------------------------------- dental mode

void TWarpDlg::BeginDental() {
  TImageWindow& w = *ptImageWindow;
  UpperShiftX = UpperShiftY = UpperRotation = 0.0f;
  LowerShiftX = LowerShiftY = LowerRotation = 0.0f;
  UpperGridDX = UpperGridDY = LowerGridDX = LowerGridDY = 0;
  auto at = [&w](int i) {
    const ScreenPoint p = S(w, i);
    return vx::point_type{static_cast<float>(p.x), static_cast<float>(p.y)};
  };
  UpperTip = at(kUpperTip);
  UpperApex = at(kUpperApex);
  LowerTip = at(kLowerTip);
  LowerApex = at(kLowerApex);
  UpdateRect = Rect16{0, 0, 636, 664};
  DrawIncisors();
  const ScreenPoint rear = S(w, kFopRear);
  const ScreenPoint front = S(w, kFopFront);
  const int dx = (front.x - w.OriginX) - (rear.x - w.OriginX);
  const int dy = (front.y - w.OriginY) - (rear.y - w.OriginY);
  const float a = static_cast<float>(std::atan(static_cast<double>(dy) / dx));
  FopSin = static_cast<float>(std::sin(static_cast<double>(a)));
  FopCos = static_cast<float>(std::cos(static_cast<double>(a)));
  vx::grid_control_points(WarpWidth, WarpHeight, GridSrcX.data(), GridSrcY.data(), GridDstX.data(),
                          GridDstY.data(), GridMask.data());
  const ScreenPoint sub = S(w, kSubNasale);
  const ScreenPoint b = S(w, kPointB);
  LipLimitY = static_cast<std::int16_t>(sub.y);
  PolyCount = 4;
  const std::int32_t left = WarpWidth / 3;
  const float right = static_cast<float>(WarpWidth - 1);
  Poly[0] = {static_cast<float>(left), static_cast<float>(sub.y)};
  Poly[1] = {right, static_cast<float>(sub.y)};
  Poly[2] = {right, static_cast<float>(b.y)};
  Poly[3] = {static_cast<float>(left), static_cast<float>(b.y)};
  Status("Processing dental structures:\n Please wait...");
  {
    TWaitCursor wait;
    vx::TEST_POLYGON(4, Poly.data(), GridSrcX.data(), GridSrcY.data(), GridMask.data());
  }
  Status("Modify Incisors or Load Previous Projection...");
}

void TWarpDlg::GuideUpdate(const vx::point_type& tip, const vx::point_type& apex) {
  UpdateRect.left = Trunc16(std::min(tip.x, apex.x) - 6.0f);
  UpdateRect.top = Trunc16(std::min(tip.y, apex.y) - 6.0f);
  UpdateRect.right = Trunc16(std::max(tip.x, apex.x) + 6.0f);
  UpdateRect.bottom = Trunc16(std::max(tip.y, apex.y) + 6.0f);
  DrawIncisors();
}

namespace {
// Every incisor button puts the X-ray up first when the photo is shown.
void EditView(TImageWindow& w) {
  if (EditViewShown == 0) {
    EditViewShown = 1;
    w.SendCommand(CM_VIEW_XRAY);
  }
}
}  // namespace

void TWarpDlg::UpperTranslate(float sign) {
  TImageWindow& w = *ptImageWindow;
  EditView(w);
  if (sign < 0.0f) {
    UpperShiftX = static_cast<float>(UpperShiftX - 2.5 * FopCos);
    UpperShiftY = static_cast<float>(UpperShiftY - 2.5 * FopSin);
  } else {
    UpperShiftX = static_cast<float>(UpperShiftX + 2.5 * FopCos);
    UpperShiftY = static_cast<float>(UpperShiftY + 2.5 * FopSin);
  }
  Millimetres(w, UpperShiftX, UpperShiftY, UpperXmm, UpperYmm, UpperMagnitude);
  const ScreenPoint tip = S(w, kUpperTip);
  const ScreenPoint apex = S(w, kUpperApex);
  const int mx = Trunc16(UpperXmm);
  const int my = Trunc16(UpperYmm);
  UpperTip = {static_cast<float>(mx + tip.x), static_cast<float>(my + tip.y)};
  UpperApex = {static_cast<float>(mx + apex.x), static_cast<float>(my + apex.y)};
  if (UpperRotation != 0.0f) {
    const float theta = static_cast<float>(-UpperRotation * kDegToRad);
    Rotate(UpperApex, theta, UpperTip);
  }
  UpperGridDX = Trunc16(UpperShiftX / 2.5 / 4);
  UpperGridDY = Trunc16(UpperShiftY / 2.5 / 4);
  SetDlgItemText(kWarpUpperShiftField, Field(UpperMagnitude / 2.5));
  GuideUpdate(UpperTip, UpperApex);
}

void TWarpDlg::LowerTranslate(float sign) {
  TImageWindow& w = *ptImageWindow;
  EditView(w);
  if (sign < 0.0f) {
    LowerShiftX = static_cast<float>(LowerShiftX - 2.5 * FopCos);
    LowerShiftY = static_cast<float>(LowerShiftY - 2.5 * FopSin);
  } else {
    LowerShiftX = static_cast<float>(LowerShiftX + 2.5 * FopCos);
    LowerShiftY = static_cast<float>(LowerShiftY + 2.5 * FopSin);
  }
  Millimetres(w, LowerShiftX, LowerShiftY, LowerXmm, LowerYmm, LowerMagnitude);
  const ScreenPoint tip = S(w, kLowerTip);
  const ScreenPoint apex = S(w, kLowerApex);
  const int mx = Trunc16(LowerXmm);
  const int my = Trunc16(LowerYmm);
  LowerTip = {static_cast<float>(mx + tip.x), static_cast<float>(my + tip.y)};
  LowerApex = {static_cast<float>(mx + apex.x), static_cast<float>(my + apex.y)};
  if (LowerRotation != 0.0f) {
    const float theta = static_cast<float>(LowerRotation * kDegToRad);
    Rotate(LowerApex, theta, LowerTip);
  }
  LowerGridDX = Trunc16(LowerShiftX / 2.5 / 4 / 4);
  LowerGridDY = Trunc16(LowerShiftY / 2.5 / 4 / 4);
  SetDlgItemText(kWarpLowerShiftField, Field(LowerMagnitude / 2.5));
  GuideUpdate(LowerTip, LowerApex);
}

void TWarpDlg::UpperRotate(int step) {
  TImageWindow& w = *ptImageWindow;
  EditView(w);
  const float theta = static_cast<float>(-step * kDegToRad);
  Rotate(UpperApex, theta, UpperTip);
  UpperRotation = UpperRotation + static_cast<float>(step);
  SetDlgItemText(kWarpUpperRotationField, Field(UpperRotation));
  GuideUpdate(UpperTip, UpperApex);
}

void TWarpDlg::LowerRotate(int step) {
  TImageWindow& w = *ptImageWindow;
  EditView(w);
  const float theta = static_cast<float>(-step * kDegToRad);
  Rotate(LowerApex, theta, LowerTip);
  LowerRotation = LowerRotation - static_cast<float>(step);
  SetDlgItemText(kWarpLowerRotationField, Field(LowerRotation));
  GuideUpdate(LowerTip, LowerApex);
}

void TWarpDlg::ShowFields() {
  TImageWindow& w = *ptImageWindow;
  Millimetres(w, UpperShiftX, UpperShiftY, UpperXmm, UpperYmm, UpperMagnitude);
  Millimetres(w, LowerShiftX, LowerShiftY, LowerXmm, LowerYmm, LowerMagnitude);
  SetDlgItemText(kWarpUpperShiftField, Field(UpperMagnitude / 2.5));
  SetDlgItemText(kWarpUpperRotationField, Field(UpperRotation));
  SetDlgItemText(kWarpLowerShiftField, Field(LowerMagnitude / 2.5));
  SetDlgItemText(kWarpLowerRotationField, Field(LowerRotation));
}

// ---------------------------------------------------------------- mandibular mode

namespace {
// Landmark i of this phase on the projection window's display.
vx::point_type Disp(const TImageWindow& w, int i) {
  const vx::CephMarkPoint& p = w.CephPoints[0][static_cast<std::size_t>(i)];
  const int z = w.ZoomStep != 0 ? w.ZoomStep : 1;
  return {static_cast<float>(p.X / z - w.OriginX), static_cast<float>(p.Y / z - w.OriginY)};
}
}  // namespace

void TWarpDlg::ProjectionLine() {
  EditViewShown = 1;
  ptImageWindow->SendCommand(CM_VIEW_PHOTO);
  Status("Enter a point above the upper lip.  No projection will be computed above this point...");
  UpdateRect = Rect16{9999, 9999, 0, 0};
  ProjectionState = 2;
}

void TWarpDlg::WidenUpdateRect() {
  for (int k = 0; k < PolyCount; ++k) {
    const vx::point_type& p = Poly[static_cast<std::size_t>(k)];
    if (UpdateRect.left > p.x) UpdateRect.left = Trunc16(p.x);
    if (UpdateRect.right < p.x) UpdateRect.right = Trunc16(p.x);
    if (UpdateRect.top > p.y) UpdateRect.top = Trunc16(p.y);
    if (UpdateRect.bottom < p.y) UpdateRect.bottom = Trunc16(p.y);
  }
  const int d = std::max(UpdateRect.right - UpdateRect.left, UpdateRect.bottom - UpdateRect.top);
  UpdateRect.left = Trunc16(UpdateRect.left - d);
  UpdateRect.right = Trunc16(UpdateRect.right + d);
  UpdateRect.top = Trunc16(UpdateRect.top - d);
  UpdateRect.bottom = Trunc16(UpdateRect.bottom + d);
}

void TWarpDlg::ProjectionClick(int x, int y) {
  TImageWindow* w = ptImageWindow;
  if (w == nullptr || Poly.size() < 4 || PolyStart.size() < 4 || GridMask.empty()) return;
  if (ProjectionState == 2) {
    LipLimitX = Trunc16(x);
    LipLimitY = Trunc16(y);
    Status("Now enter the point where the lips meet...");
    ProjectionState = 3;
    return;
  }
  if (ProjectionState != 3) return;
  LipsMeetX = Trunc16(x);
  LipsMeetY = Trunc16(y);
  w->SendCommand(CM_VIEW_XRAY);
  Status("Move projection rectangle along FOP by clicking on translate buttons...");
  PolyCount = 4;
  const vx::point_type rear = Disp(*w, kFopRear);
  const vx::point_type front = Disp(*w, kFopFront);
  const std::int16_t dx = Trunc16(front.x - rear.x);
  const std::int16_t dy = Trunc16(front.y - rear.y);
  // One point for both ends has no direction: taken as horizontal.
  const float a =
      (dx == 0 && dy == 0)
          ? 0.0f
          : static_cast<float>(std::atan(
                static_cast<double>(static_cast<float>(dy) / static_cast<float>(dx))));
  FopSin = static_cast<float>(std::sin(static_cast<double>(a)));
  FopCos = static_cast<float>(std::cos(static_cast<double>(a)));
  const vx::point_type l = Disp(*w, kLowerTip);
  const double b = -1.571 - a;
  Poly[0] = {l.x + FopCos * -230.0f, l.y + FopSin * -230.0f};
  Poly[1] = {l.x + FopCos * 100.0f, l.y + FopSin * 100.0f};
  Poly[2] = {static_cast<float>(155 * std::cos(b) + Poly[1].x),
             static_cast<float>(Poly[1].y - 155 * std::sin(b))};
  Poly[3] = {static_cast<float>(155 * std::cos(b) + Poly[0].x),
             static_cast<float>(Poly[0].y - 155 * std::sin(b))};
  DrawWarpPoly();
  WidenUpdateRect();
  for (int id : {kWarpMandXField, kWarpMandYField, kWarpMandMagnitudeField})
    SetDlgItemText(id, "0");
  std::copy_n(Poly.begin(), 4, PolyStart.begin());
  MandShiftX = 0.0f;
  MandShiftY = 0.0f;
  // A new line starts from no shift: the mesh displacement of the previous
  // rectangle would otherwise be projected with this one.
  MandGridDX = 0;
  MandGridDY = 0;
  vx::grid_control_points(WarpWidth, WarpHeight, GridSrcX.data(), GridSrcY.data(), GridDstX.data(),
                          GridDstY.data(), GridMask.data());
  Status("Processing mandible:\n Please wait...");
  {
    TWaitCursor wait;
    vx::TEST_POLYGON(PolyCount, Poly.data(), GridSrcX.data(), GridSrcY.data(), GridMask.data());
  }
  for (int id : {kWarpProject, kWarpLoad, 107, 108, kWarpProjectionLine, kWarpMandBack,
                 kWarpMandForward})
    EnableDlgItem(id, true);
  Status(kTranslating);
  ProjectionState = 4;
}

void TWarpDlg::ProjectionMove(int x, int y) {
  TImageWindow* w = ptImageWindow;
  if (w == nullptr || ProjectionState != 3) return;
  const TRect r{UpdateRect.left, UpdateRect.top, UpdateRect.right, UpdateRect.bottom};
  w->InvalidateRect(&r, false);
  w->UpdateWindow();
  LipsMeetX = Trunc16(x);
  LipsMeetY = Trunc16(y);
  {
    TWindowDC dc(*w);
    const TPen old = dc.SelectPen(TPen::Solid(2, RGB(255, 0, 0)));
    dc.MoveTo(LipLimitX, LipLimitY);
    dc.LineTo(LipsMeetX, LipsMeetY);
    dc.SelectPen(old);
  }
  UpdateRect.left = Trunc16(std::min(LipLimitX, LipsMeetX) - 5);
  UpdateRect.right = Trunc16(std::max(LipLimitX, LipsMeetX) + 5);
  UpdateRect.top = Trunc16(std::min(LipLimitY, LipsMeetY) - 5);
  UpdateRect.bottom = Trunc16(std::max(LipLimitY, LipsMeetY) + 5);
}

void TWarpDlg::MandMillimetres() {
  const TImageWindow& w = *ptImageWindow;
  MandXmm = static_cast<float>(w.ZoomStep) * MandShiftX * w.PixelScaleX * 5.5f;
  MandYmm = static_cast<float>(w.ZoomStep) * MandShiftY * w.PixelScaleY * 5.5f;
  MandMagnitude =
      static_cast<float>(std::sqrt(static_cast<double>(MandXmm * MandXmm + MandYmm * MandYmm)));
}

void TWarpDlg::ShowMandFields() {
  SetDlgItemText(kWarpMandXField, Field(MandXmm));
  SetDlgItemText(kWarpMandYField, Field(MandYmm));
  SetDlgItemText(kWarpMandMagnitudeField, Field(MandMagnitude));
}

void TWarpDlg::MandTranslate(float sign) {
  TImageWindow& w = *ptImageWindow;
  EditView(w);
  auto step = [this](float s) {
    if (s < 0.0f) {
      MandShiftX = MandShiftX - FopCos;
      MandShiftY = MandShiftY - FopSin;
    } else {
      MandShiftX = MandShiftX + FopCos;
      MandShiftY = MandShiftY + FopSin;
    }
  };
  MandMillimetres();
  const float before = MandMagnitude;
  step(sign);
  MandMillimetres();
  // A loaded shift may lie beyond the limit; a step back towards it is kept.
  if (MandMagnitude > 7.5f && MandMagnitude > before) {
    step(-sign);
    MandMillimetres();
  }
  MandGridDX = Trunc16(0.6 * MandShiftX);
  MandGridDY = Trunc16(0.6 * MandShiftY);
  ShowMandFields();
  for (int k = 0; k < PolyCount && k < static_cast<int>(PolyStart.size()); ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    Poly[i] = {PolyStart[i].x + MandShiftX, PolyStart[i].y + MandShiftY};
  }
  UpdateRect = Rect16{9999, 9999, 0, 0};
  WidenUpdateRect();
  DrawWarpPoly();
}

void TCaseWindow::InitMandibularProjection(TMessage&) {
  if (ptImageWindow == nullptr || ptImageWindow->CephAnalysisComputed == 0) {
    MessageBox(this,
               "A completed Cephalometric Analysis must be computed\nbefore attempting a "
               "Mandibular Projection",
               "NO ANALYSIS FOUND", kWarning);
    return;
  }
  if (ptWarpDlg != nullptr) return;
  ptWarpDlg = new TWarpDlg(Parent(), "ProjMand");
  if (GetApplication()->MakeWindow(ptWarpDlg) == nullptr) {
    ptWarpDlg = nullptr;
    return;
  }
  ptWarpDlg->ProjectionState = kProjectionMandibular;
  ptWarpDlg->WarpWidth = 636;
  ptWarpDlg->WarpHeight = 664;
  PostMessage(ptWarpDlg, WM_PROJECTION_BEGIN, 0, 0);
}

// ---------------------------------------------------------------- case window

void TCaseWindow::InitDentalProjection(TMessage&) {
  if (ptImageWindow == nullptr || ptImageWindow->CephAnalysisComputed == 0) {
    MessageBox(this,
               "A completed Cephalometric Analysis must be computed\nbefore attempting a Dental "
               "Projection",
               "NO ANALYSIS FOUND", kWarning);
    return;
  }
  if (ptWarpDlg != nullptr) return;
  ptWarpDlg = new TWarpDlg(Parent(), "ProjDent");
  if (GetApplication()->MakeWindow(ptWarpDlg) == nullptr) {
    ptWarpDlg = nullptr;
    return;
  }
  ptWarpDlg->ProjectionState = kProjectionDental;
  ptWarpDlg->WarpWidth = 636;
  ptWarpDlg->WarpHeight = 664;
  PostMessage(ptWarpDlg, WM_PROJECTION_BEGIN, 0, 0);
}
