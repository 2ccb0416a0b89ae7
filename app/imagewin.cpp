/*
 * Holds the phase's X-ray, aligned photo and raw scan with their landmarks, shows them through one
 * 8-bit display bitmap and runs the window's menu commands. LoadPhase is the main path: it checks
 * the chosen X-ray, empties the old buffers, reads the new files through GetNewImage and
 * LoadCephPoints, then analyses the landmarks for the analysis window. The menu's check marks are
 * themselves state, read back by the toggles, so they must change together with what is shown.
 * Readers report their own failures in a box and return 0 or nothing, so callers only need to
 * stop.
 */
#include "imagewin.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "casefiles/extra_points_file.h"
#include "casefiles/phase_analyses.h"
#include "casefiles/phase_analysis.h"
#include "casefiles/phase_files.h"
#include "casefiles/phase_steiner.h"
#include "casefiles/points_file.h"
#include "ceph/steiner.h"
#include "display/display_mapping.h"
#include "display/phase_comparison.h"
#include "image/phase_image.h"
#include "intendlg.h"
#include "mem/atomic_file.h"
#include "message_texts.h"
#include "phasecmp.h"
#include "planwin.h"
#include "selctdlg.h"
#include "transdlg.h"
#include "vorantix.h"

namespace {

// Fills each byte of a new display bitmap until an image is rendered into it.
constexpr std::uint8_t kInitialDisplayIndex = 7;

// Greys rise in steps of 4: entry 1 is 4, entry 63 is 252. An index of 64 would give 256, which
// the cast wraps back to 0, so k has to stay within 0 to 63.
vx::PaletteEntry GreyEntry(int k) {
  const auto g = static_cast<std::uint8_t>(4 * k);
  return vx::PaletteEntry{g, g, g, vx::kPcReserved};
}

// Empty without a case window; callers then go on with an empty name instead of reading through a
// null pointer.
std::string PhaseName() { return ptCaseWindow != nullptr ? ptCaseWindow->PhaseFileName : ""; }

// A phase image read and checked whole, or the reason it was refused (already
// shown to the user).
std::optional<vx::PhaseImage> ReadCheckedImage(TWindow* owner, const std::string& name,
                                               bool photo) {
  // The pixel buffer is allocated while reading, so running out of memory ends here as a message
  // and an empty result, the same as a refused file, and does not leave the window procedure as an
  // exception.
  try {
    vx::Result<vx::PhaseImage> r =
        vx::ReadPhaseImage(name, photo ? vx::PhaseImageKind::kPhoto : vx::PhaseImageKind::kXRay);
    if (r.ok()) return std::move(*r);
    // Too many colours has a fixed text and title of its own; other refusals append the reader's
    // reason.
    if (r.kind() == vx::ErrorKind::kTooManyColours) {
      MessageBox(owner, vx::kTooManyColoursMessage, vx::msg::kPhotoPaletteError, kWarning);
    } else {
      MessageBox(owner, vx::msg::kUnableToReadImage + r.message(), vx::msg::kFileReadError,
                 kWarning);
    }
  } catch (const std::bad_alloc&) {
    MessageBox(owner,
               photo ? "Unable to allocate memory for PHOTO image buffer"
                     : "Unable to allocate memory for XRAY image buffer",
               vx::msg::kGlobalAllocError, kWarning);
  }
  return std::nullopt;
}

}  // namespace

// Builds the display in dependency order: window size, palette tables, realized palette, memory
// DC, then the bitmap selected into that DC. The bitmap takes its size from Attr.W and Attr.H, so
// these must be set before it is made.
TImageWindow::TImageWindow(TWindow* parent, const char* title)
    : TWindow(parent, title),
      state_([this](const vx::platform::StatePut& put) { PutState(put); }),
      dump_display_("display", [this](const std::string& path) { return DumpDisplay(path); }),
      dump_display_bits_("displaybits",
                         [this](const std::string& path) { return DumpDisplayBits(path); }) {
  Attr.X = 388;
  Attr.Y = 104;
  Attr.W = vx::display::kImageWindowSize.width;
  Attr.H = vx::display::kImageWindowSize.height;
  Attr.Style =
      vx::platform::kStylePopup | vx::platform::kStyleVisible | vx::platform::kStyleCaption;
  if (ptCaseWindow != nullptr && ptCaseWindow->ImageMaximizeBox)
    Attr.Style |= vx::platform::kStyleMaximizeBox;
  // The whole display below the menu bar, on the screen at every scale; the
  // projection window too, whose fixed display would otherwise lose its
  // bottom rows under the menu bar.
  Attr.Style |= vx::platform::kStyleClientSize;

  // Clears both sets, 0 for the shown phase and 1 for the compared one, so that no landmark counts
  // as placed before a file is loaded or a point entered.
  for (auto& set : CephPoints)
    for (auto& p : set) p.Valid = 0;
  for (auto& p : AlignPoints) p.Valid = 0;
  // snprintf cuts a name longer than its field and still ends it with a zero.
  for (int i = 0; i < vx::kLandmarkCount; ++i) {
    std::snprintf(PointNames[i], sizeof PointNames[i], "%s",
                  vx::kLandmarkNames[static_cast<std::size_t>(i)]);
  }

  Display.LogPalette = std::make_unique<vx::LogicalPalette>();
  // The base, display and logical palettes start with the same greys; the base and display copies
  // are written again by GetNewImage and ImageTaker.
  for (int k = 0; k < vx::kXRayPaletteEntries; ++k) {
    Display.BasePalette[static_cast<std::size_t>(k)] = GreyEntry(k);
    Display.DisplayPalette[static_cast<std::size_t>(k)] = GreyEntry(k);
    (*Display.LogPalette)[static_cast<std::size_t>(k)] = GreyEntry(k);
  }
  {
    // The projection window has no parent; its own (not yet shown) window
    // serves as well, as realizing acts on the device palette.
    TWindowDC dc(parent != nullptr ? *parent : *this);
    // The logical palette must be filled before this, because the palette object is built from it.
    // It is then selected and realized before the memory DC is made from the same DC.
    Display.Palette = std::make_unique<TPalette>(*Display.LogPalette);
    dc.SelectPalette(Display.Palette.get(), false);
    dc.RealizePalette();
    Display.MemoryDC = std::make_unique<TMemoryDC>(dc);
  }

  rendered_.reset();  // the bits no render made
  try {
    Display.DisplayWidth = Attr.W;
    Display.DisplayHeight = Attr.H;
    // One byte per pixel, width times height, multiplied as size_t so that the product is not
    // formed in int.
    Display.DisplayBits.assign(static_cast<std::size_t>(Display.DisplayWidth) *
                                   static_cast<std::size_t>(Display.DisplayHeight),
                               kInitialDisplayIndex);
    Display.DisplayBitmap = std::make_unique<TBitmap>(Display.DisplayWidth, Display.DisplayHeight,
                                                      Display.DisplayBits.data());
    // The DC's former bitmap is kept so that the destructor can select it again before ours is
    // freed.
    Display.SavedBitmap = Display.MemoryDC->SelectBitmap(Display.DisplayBitmap.get());
  } catch (const std::bad_alloc&) {
    // Without memory the window still exists, but with a display of 0 by 0 and no bitmap. The
    // destructor tests the bitmap for this case.
    Display.DisplayBits.clear();
    Display.DisplayWidth = Display.DisplayHeight = 0;
    Display.DisplayBitmap.reset();
    MessageBox(ptCaseWindow, vx::msg::kNoDisplayBitmapMemory, vx::msg::kMemoryAllocError, kWarning);
  }
}

// Closes the dialogs that work on this window first, then takes the bitmap out of the memory DC,
// and lastly withdraws the global pointer.
TImageWindow::~TImageWindow() {
  // The dialog belongs to the case window; without this window it could only
  // post into nothing.
  ClosePlanDlg();
  CloseAlignDlg();
  vx::app::ClosePhaseChanges();
  // GDI does not delete a bitmap while it is selected into a DC, so the saved one goes back in
  // before the members are destroyed.
  if (Display.DisplayBitmap) Display.MemoryDC->SelectBitmap(Display.SavedBitmap);
  // Cleared only if it names this window: destroying another TImageWindow, such as a projection
  // window, must not lose the pointer to the main one.
  if (ptImageWindow == this) ptImageWindow = nullptr;
}

void TImageWindow::GetWindowClass(TWindowClass& wc) {
  TWindow::GetWindowClass(wc);
  wc.MenuName = "ImageWinMenu";
  // A system colour given as a class background is its index plus 1, since 0 would mean no
  // background brush.
  wc.Background = COLOR_GRAYTEXT + 1;
}

// Maps messages and menu commands to handlers. The table is static, so it is built once and shared
// by all instances, with the instance passed in at dispatch; what it does not handle goes to
// TWindow. A new menu command needs a row here, except for the analysis items made at run time,
// which WMCommand picks out first.
bool TImageWindow::Respond(TMessage& msg) {
  static const TResponseTable<TImageWindow> table = {
      OnMessage(WM_PAINT, &TImageWindow::WMPaint),
      OnMessage(WM_SIZE, &TImageWindow::WMSize),
      OnMessage(WM_RBUTTONDOWN, &TImageWindow::WMRButtonDown),
      OnMessage(WM_LBUTTONDOWN, &TImageWindow::WMLButtonDown),
      OnMessage(WM_MOUSEMOVE, &TImageWindow::WMMouseMove),
      OnMessage(WM_MOUSEWHEEL, &TImageWindow::WMMouseWheel),
      OnMessage(WM_MBUTTONDOWN, &TImageWindow::WMMButtonDown),
      OnMessage(WM_MBUTTONUP, &TImageWindow::WMMButtonUp),
      OnMessage(WM_KEYDOWN, &TImageWindow::WMKeyDown),
      OnMessage(WM_HSCROLL, &TImageWindow::WMHScroll),
      OnMessage(WM_VSCROLL, &TImageWindow::WMVScroll),
      OnMessage(WM_CHAR, &TImageWindow::WMChar),
      OnMessage(WM_PLAN_ACCEPT_POINT, &TImageWindow::PlanPtOK),
      OnMessage(WM_PLAN_ABORT, &TImageWindow::PlanAbort),
      OnMessage(WM_PLAN_PREVIOUS_POINT, &TImageWindow::PlanPtBack),
      OnCommand(CM_ENTER_NEW_CEPH_POINTS, &TImageWindow::EnterNewCephPoints),
      OnCommand(CM_SUGGEST_CEPH_POINTS, &TImageWindow::SuggestCephPoints),
      OnCommand(CM_EDIT_CEPH_POINTS, &TImageWindow::EditCephPointsToggle),
      OnCommand(CM_FAST_CEPH_POINT_ENTRY, &TImageWindow::FastCephPointEntryToggle),
      OnCommand(CM_LOAD_PLAN, &TImageWindow::LoadPlan),
      OnCommand(CM_VIEW_XRAY, &TImageWindow::ViewXRay),
      OnCommand(CM_VIEW_PHOTO, &TImageWindow::ViewPhoto),
      OnCommand(CM_VIEW_MELD, &TImageWindow::ViewMeld),
      OnCommand(CM_TOGGLE_MARKINGS, &TImageWindow::ToggleMarkings),
      OnCommand(CM_SHOW_LANDMARK_NAMES, &TImageWindow::ShowLandmarkNamesToggle),
      OnCommand(CM_INTENSITY, &TImageWindow::Intensity),
      OnCommand(CM_PHASE_COMPARISON, &TImageWindow::PhaseComparison),
      OnCommand(CM_STEINER_ANALYSIS, &TImageWindow::SteinerAnalysisToggle),
      OnCommand(CM_SHOW_REPORT, &TImageWindow::ShowReport),
      OnCommand(CM_ENTER_ANALYSIS_POINTS, &TImageWindow::EnterAnalysisPoints),
      OnCommand(CM_ENTER_MANDIBULAR_PLANE, &TImageWindow::EnterMandibularPlanePoints),
      OnCommand(CM_PHOTO_ALIGNMENT, &TImageWindow::PhotoAlignment),
      OnCommand(CM_MANDIBULAR_PROJECTION, &TImageWindow::InitMandibularProjection),
      OnCommand(CM_DENTAL_PROJECTION, &TImageWindow::InitDentalProjection),
      OnCommand(CM_SCANNER_SELECT, &TImageWindow::ScannerSelect),
      OnCommand(CM_SCAN_XRAY, &TImageWindow::ScanXRay),
      OnCommand(CM_SCAN_PHOTO, &TImageWindow::ScanPhoto),
      OnCommand(CM_RETRIEVE_PACS, &TImageWindow::RetrieveFromPacs),
      OnCommand(CM_PRINT_IMAGE_POLAROID, &TImageWindow::PolaroidPrint),
      OnCommand(CM_PRINT_SCREEN_POLAROID, &TImageWindow::PrintScreenPolaroid),
      OnCommand(CM_PRINT_IMAGE_BMP, &TImageWindow::FilePrint),
      OnCommand(CM_PRINT_SCREEN_BMP, &TImageWindow::PrintScreenFile),
      OnCommand(CM_SEND_TO_PACS, &TImageWindow::SendToPacs),
      OnCommand(CM_DELETE_XRAY, &TImageWindow::DeleteXRay),
      OnCommand(CM_DELETE_PHOTO, &TImageWindow::DeletePhoto),
      OnCommand(CM_MEASURE_DISTANCE, &TImageWindow::MeasureDistance),
      OnCommand(CM_MEASURE_ANGLE, &TImageWindow::MeasureAngle),
      OnCommand(CM_MEASURE_LINE_ANGLE, &TImageWindow::MeasureLineAngle),
      OnCommand(CM_CLEAR_MEASUREMENTS, &TImageWindow::ClearMeasurements),
      OnCommand(CM_LIST_MEASUREMENTS, &TImageWindow::ListMeasurements),
  };
  return table.Dispatch(*this, msg) || TWindow::Respond(msg);
}

// Gate in front of the command rows of the response table. A command is refused with a box when no
// case is defined, and dropped silently when it would change the phase under an open projection.
// Handlers reached this way can therefore count on a case window, but direct calls such as
// LoadPhase do not pass here and check for themselves.
void TImageWindow::WMCommand(TMessage& msg) {
  if (ptCaseWindow == nullptr || !ptCaseWindow->CaseDefined()) {
    MessageBox(Parent(), vx::msg::kNoCaseDefinedText, vx::msg::kNoCaseDefined, kWarning);
    return;
  }
  if (ptCaseWindow->ptWarpDlg != nullptr) {
    for (int id : kPhaseChangingCommands)
      if (msg.CommandId() == id) return;  // grayed: the projection keeps its phase
  }
  // The loaded analyses' items are made at run time, past the response table.
  if (msg.CommandId() >= kFirstAnalysisCommand && GetMenu() != nullptr &&
      GetMenu()->HasItem(msg.CommandId())) {
    // The offset from the first analysis command is the index of the chosen analysis: the first
    // item gives 0, the third gives 2.
    ChooseAnalysis(msg.CommandId() - kFirstAnalysisCommand);
    return;
  }
  TWindow::WMCommand(msg);
}

// Erases and repaints the whole client area at once instead of waiting for the next paint message,
// so the picture is current when this returns.
void TImageWindow::InvalidateAndUpdate() {
  InvalidateRect(nullptr, true);
  UpdateWindow();
}

void TImageWindow::WMSize(TMessage& msg) {
  if (msg.wParam == SIZE_MAXIMIZED) UpdateDisplayBitmap();
  TWindow::WMSize(msg);
  ReactivatePlanDlg();
}

// ---------------------------------------------------------------- images

namespace {

// Takes a checked image into the window: sizes, palette entries and block.
struct ImageTaker {
  // Copies a photo's colours into the palette entries from kPhotoPaletteFirst on, in both the base
  // and the display palette. The aligned photo and the raw scan share these entries, so they hold
  // the colours of whichever was loaded last; a photo with fewer colours leaves the entries past
  // its own as they were.
  TImageWindow& w;
  void Photo(vx::PhaseImage& img) {
    for (std::size_t i = 0; i < img.colours.size(); ++i) {
      const vx::Rgb& c = img.colours[i];
      const vx::PaletteEntry e{c.red, c.green, c.blue, vx::kPcReserved};
      w.Display.BasePalette[vx::kPhotoPaletteFirst + i] = e;
      w.Display.DisplayPalette[vx::kPhotoPaletteFirst + i] = e;
    }
  }
};

}  // namespace

// Reads the phase's X-ray (photo 0) or aligned photo (photo nonzero) and makes it current. Returns
// 1 on success; on 0 the user has been told and the previous image, size and palette still stand,
// because nothing is assigned until the checks have passed. A nonzero zoom_out also resets the
// view, which LoadPhase asks for with the X-ray but not with the photo laid over it.
int TImageWindow::GetNewImage(int zoom_out, int photo) {
  TWaitCursor wait;
  std::string name = CasePhaseFile(photo != 0 ? vx::kAlignedPhotoSuffix : vx::kXRaySuffix);
  // Without a chosen phase the name as it stands, which the read refuses.
  if (name.empty()) name = PhaseName();
  std::optional<vx::PhaseImage> img = ReadCheckedImage(this, name, photo != 0);
  if (!img) return 0;
  // The aligned photo is rendered with the X-ray's size; one of another size
  // would be read past its end.
  if (photo != 0 && !XRayImage.empty() &&
      (img->width != ImageWidth || img->height != ImageHeight)) {
    MessageBox(this,
               vx::msg::kUnableToReadImage + name + ": aligned photo is " +
                   std::to_string(img->width) + " x " + std::to_string(img->height) +
                   " pixels, the X-ray " + std::to_string(ImageWidth) + " x " +
                   std::to_string(ImageHeight),
               vx::msg::kFileReadError, kWarning);
    return 0;
  }
  ImageWidth = img->width;
  ImageHeight = img->height;
  // The scales follow the image size and are handed to the landmark analysis, so they must be
  // renewed whenever the size is.
  PixelScaleX = vx::PixelScale(ImageWidth);
  PixelScaleY = vx::PixelScale(ImageHeight);
  if (photo == 0) {
    // A new X-ray starts from plain greys in both palettes. Saved intensity settings therefore
    // have to be applied after this call, as LoadPhase does.
    for (int k = 0; k < vx::kXRayPaletteEntries; ++k) {
      Display.BasePalette[static_cast<std::size_t>(k)] = GreyEntry(k);
      Display.DisplayPalette[static_cast<std::size_t>(k)] = GreyEntry(k);
    }
    // The pixels are moved, not copied, so img must not be used for them afterwards.
    XRayImage = std::move(img->pixels);
    // A photo of the previous size cannot be shown over this X-ray.
    if (!PhotoImage.empty() && PhotoImage.size() != static_cast<std::size_t>(ImageWidth) *
                                                        static_cast<std::size_t>(ImageHeight)) {
      PhotoImage.clear();
    }
  } else {
    ImageTaker{*this}.Photo(*img);
    PhotoImage = std::move(img->pixels);
    if (!XRayImage.empty() && XRayImage.size() != static_cast<std::size_t>(ImageWidth) *
                                                      static_cast<std::size_t>(ImageHeight)) {
      XRayImage.clear();
    }
  }
  // Goes up whenever an image buffer is replaced or emptied, here as well as in GetNewPhoto and
  // LoadPhase.
  ++ImageGeneration;
  if (zoom_out != 0) ZoomOut();
  return 1;
}

// Loads the raw, not yet aligned photo from the given path. It has its own size in ScanWidth and
// ScanHeight and need not match the X-ray, so ImageWidth and ImageHeight are left alone. On 0 the
// previous scan is kept.
int TImageWindow::GetNewPhoto(const char* path) {
  // access() answers without opening: a FIFO never blocks here, and the
  // reader below refuses anything that is not a regular file.
  if (::access(path, R_OK) != 0) {
    MessageBox(this, "No Scanned Photo for this Phase", "NO PHOTO FOR PHASE", kInformation);
    return 0;
  }
  TWaitCursor wait;
  std::optional<vx::PhaseImage> img;
  try {
    vx::Result<vx::PhaseImage> r = vx::ReadPhaseImage(path, vx::PhaseImageKind::kPhoto);
    if (!r.ok()) {
      if (r.kind() == vx::ErrorKind::kTooManyColours) {
        MessageBox(this, vx::kTooManyColoursMessage, vx::msg::kPhotoPaletteError, kWarning);
      } else {
        MessageBox(this, vx::msg::kUnableToReadImage + r.message(), vx::msg::kFileReadError,
                   kWarning);
      }
      return 0;
    }
    img = std::move(*r);
  } catch (const std::bad_alloc&) {
    MessageBox(this, "Unable to allocate memory for scanned photo buffer",
               vx::msg::kGlobalAllocError, kWarning);
    return 0;
  }
  ScanWidth = img->width;
  ScanHeight = img->height;
  ImageTaker{*this}.Photo(*img);
  ScanImage = std::move(img->pixels);
  ++ImageGeneration;
  return 1;
}

// ---------------------------------------------------------------- commands

void TImageWindow::LoadPlan() {
  if (ptCaseWindow == nullptr) return;
  char* phase = ptCaseWindow->PhaseFileName;
  char previous[vx::kPhaseFileNameSize];
  // The selection dialog writes the chosen name straight into the case window's buffer, so the
  // whole old name is copied first; LoadPhase needs it to go back if the new X-ray is refused.
  std::memcpy(previous, phase, sizeof previous);
  std::uint8_t phase_count = 0;
  if (GetApplication()->ExecDialog(new TSelectDlg(this, "PhaseSel", phase, 1, &phase_count)) !=
      IDOK)
    return;
  // From here the case window already holds the new name, and LoadPhase reads it from there.
  LoadPhase(previous, phase_count);
}

// Switches the window to the phase whose name already stands in the case window. `previous` must
// point to kPhaseFileNameSize bytes, which are copied back if the X-ray cannot be shown. The order
// is: check, drop the old phase, read the X-ray, add the aligned photo, apply intensity, load the
// landmarks. `quiet` leaves out the two notices about a missing photo or analysis; read errors are
// still shown.
void TImageWindow::LoadPhase(const char* previous, std::uint8_t phase_count, bool quiet) {
  if (ptCaseWindow == nullptr) return;
  char* phase = ptCaseWindow->PhaseFileName;
  // Check the X-ray whole before anything of the shown phase is given up; a
  // refused one leaves the window and the current phase as they were.
  std::optional<vx::PhaseImage> xray = ReadCheckedImage(this, phase, false);
  if (!xray) {
    std::memcpy(phase, previous, vx::kPhaseFileNameSize);
    return;
  }
  // Frees the checked copy before GetNewImage reads the file again, so that the new X-ray is not
  // held twice in memory.
  xray.reset();
  ForgetLandmarkDrops();
  // The alignment points were clicked on the previous phase's scan.
  CloseAlignDlg();
  for (vx::CephMarkPoint& p : AlignPoints) p.Valid = 0;

  SetTitle();
  TMenu* menu = GetMenu();
  menu->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_UNCHECKED);
  // The compared phase was chosen against the old one, so the comparison and its list of changes
  // end with it.
  menu->CheckMenuItem(CM_PHASE_COMPARISON, MF_UNCHECKED);
  vx::app::ClosePhaseChanges();
  XRayImage.clear();
  PhotoImage.clear();
  ScanImage.clear();
  ++ImageGeneration;
  if (GetNewImage(1, 0) == 0) {
    // The file changed between the check and the read; nothing to show.
    std::memcpy(phase, previous, vx::kPhaseFileNameSize);
    return;
  }

  // The range of command numbers may have gaps, so only items the menu really has are enabled.
  for (int id = kFirstImageCommand; id <= kLastImageCommand; ++id)
    if (menu->HasItem(id)) menu->EnableMenuItem(id, MF_ENABLED);
  ResetMeasurements();
  // Comes after the loop, which enables a whole range. With a count of 0 or 1 there is no second
  // phase to compare with.
  if (phase_count < 2) menu->EnableMenuItem(CM_PHASE_COMPARISON, MF_GRAYED);

  bool melded = false;
  if (vx::RegularFileExists(CasePhaseFile(vx::kAlignedPhotoSuffix))) {
    menu->CheckMenuItem(CM_VIEW_MELD, MF_CHECKED);
    // Stays false if the photo is refused, for instance for its size; the phase then opens as a
    // plain X-ray.
    melded = GetNewImage(0, 1) != 0;
  } else if (!quiet) {
    MessageBox(this, "No aligned photo corresponding to this \nX-Ray has been saved",
               "NO ALIGNED PHOTO DEFINED", kInformation);
  }
  // The view is chosen by sending the menu command, so the check marks, the view mode and the
  // rendering are set in one place.
  if (melded) {
    SendCommand(CM_VIEW_MELD);
  } else {
    menu->CheckMenuItem(CM_VIEW_MELD, MF_UNCHECKED);
    menu->CheckMenuItem(CM_VIEW_XRAY, MF_CHECKED);
    SendCommand(CM_VIEW_XRAY);
  }

  // Must follow the image reads, since GetNewImage puts the palette entries back to the file's own
  // colours.
  if (LoadIntensityControls() != 0) UpdateImagePaletteBasedOnIntensi();

  const std::string points = CasePhaseFile(vx::kPointsSuffix);
  bool loaded = false;
  if (vx::RegularFileExists(points)) {
    menu->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_CHECKED);
    loaded = LoadCephPoints(points.c_str(), 0) != 0;
    if (loaded) {
      // ComputePlan also writes the points back after a successful analysis; in a read-only case
      // SaveCephPoints skips that.
      ComputePlan();
      InvalidateAndUpdate();
    }
  } else if (!quiet) {
    MessageBox(this, "No ceph analysis been saved for the selected image",
               vx::msg::kNoAnalysisSaved, kInformation);
  }
  // Reached when there is no points file and also when it was refused. LoadCephPoints leaves set 0
  // untouched on refusal, so the old landmarks would otherwise still be there.
  if (!loaded) {
    // The previous phase's landmarks must neither show on this X-ray nor be
    // saved as this phase's, and its report must not be read as this one's.
    menu->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_UNCHECKED);
    CephPoints[0] = vx::CephPointSet{};
    ExtraPoints = vx::ExtraPointSet{};
    CephAnalysisComputed = 0;
    if (ptPlanWindow != nullptr) ptPlanWindow->ClearAnalysis();
    InvalidateAndUpdate();
  }
}

// The check mark is the only record of this setting here; the repaint makes the change visible.
void TImageWindow::ShowLandmarkNamesToggle() {
  TMenu* m = GetMenu();
  m->CheckMenuItem(CM_SHOW_LANDMARK_NAMES,
                   m->IsChecked(CM_SHOW_LANDMARK_NAMES) ? MF_UNCHECKED : MF_CHECKED);
  InvalidateAndUpdate();
}

// The view commands test their images before touching anything, so a refusal leaves the menu and
// the picture agreeing.
void TImageWindow::ViewXRay() {
  if (XRayImage.empty()) {
    MessageBox(this, "No XRay Available for this Plan", "NO XRAY LOADED", kWarning);
    return;
  }
  TMenu* m = GetMenu();
  m->CheckMenuItem(CM_VIEW_XRAY, MF_CHECKED);
  m->CheckMenuItem(CM_VIEW_PHOTO, MF_UNCHECKED);
  m->CheckMenuItem(CM_VIEW_MELD, MF_UNCHECKED);
  // Set before the update, so that the bitmap is rendered for the new view.
  Display.ViewMode = ViewMode::kXRay;
  UpdateDisplayBitmap();
}

void TImageWindow::ViewPhoto() {
  if (PhotoImage.empty()) {
    MessageBox(this, vx::msg::kNoAlignedPhotoForPlan, vx::msg::kNoAlignedPhotoLoaded, kWarning);
    return;
  }
  TMenu* m = GetMenu();
  m->CheckMenuItem(CM_VIEW_PHOTO, MF_CHECKED);
  m->CheckMenuItem(CM_VIEW_XRAY, MF_UNCHECKED);
  m->CheckMenuItem(CM_VIEW_MELD, MF_UNCHECKED);
  Display.ViewMode = ViewMode::kPhoto;
  UpdateDisplayBitmap();
}

// Needs both images; GetNewImage keeps them at the same size, so that they can be laid over each
// other.
void TImageWindow::ViewMeld() {
  if (XRayImage.empty() || PhotoImage.empty()) {
    MessageBox(this, "Both X-Ray and Photo must be loaded\nbefore interlace can be accomplished",
               vx::msg::kRequiredImagesNotLoaded, kWarning);
    return;
  }
  TMenu* m = GetMenu();
  m->CheckMenuItem(CM_VIEW_MELD, MF_CHECKED);
  m->CheckMenuItem(CM_VIEW_XRAY, MF_UNCHECKED);
  m->CheckMenuItem(CM_VIEW_PHOTO, MF_UNCHECKED);
  Display.ViewMode = ViewMode::kMeld;
  UpdateDisplayBitmap();
}

// The raw scan has no menu item of its own, so all three view items lose their check mark.
// Markings go off too, because the landmarks are placed in the X-ray's coordinates and the scan
// has its own size.
void TImageWindow::ViewPhotoScan() {
  if (ScanImage.empty()) {
    MessageBox(this, vx::msg::kNoPhotoScanForPlan, vx::msg::kNoPhotoScanLoaded, kWarning);
    return;
  }
  TMenu* m = GetMenu();
  m->CheckMenuItem(CM_VIEW_XRAY, MF_UNCHECKED);
  m->CheckMenuItem(CM_VIEW_PHOTO, MF_UNCHECKED);
  m->CheckMenuItem(CM_VIEW_MELD, MF_UNCHECKED);
  m->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_UNCHECKED);
  Display.ViewMode = ViewMode::kScan;
  UpdateDisplayBitmap();
}

void TImageWindow::ToggleMarkings() {
  // While landmarks are being entered the command only offers to abort the entry. Whatever the
  // answer, the markings are not toggled in this call.
  if (PlanDlg != nullptr) {
    if (MessageBox(this, vx::msg::kAbortPlanQuestion, vx::msg::kPlanInProgress, kQuestion) ==
        IDYES) {
      SendMessage(WM_PLAN_ABORT, 0, 0);
    }
    return;
  }
  // The tip of the nose stands for the whole set: if it is not valid, the set counts as empty.
  if (CephPoints[0][vx::kTipOfNose].Valid == 0) {
    MessageBox(this, "No Ceph Feature Points are defined", "NO VALID POINTS", kWarning);
    return;
  }
  TMenu* m = GetMenu();
  if (m->IsChecked(CM_TOGGLE_MARKINGS)) {
    // Editing needs visible crosses, so hiding the markings ends edit mode as well. Hiding takes a
    // full repaint, as the lines must vanish from the picture.
    m->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_UNCHECKED);
    m->CheckMenuItem(CM_EDIT_CEPH_POINTS, MF_UNCHECKED);
    InvalidateAndUpdate();
    return;
  }
  m->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_CHECKED);
  {
    // Showing only adds lines, so they are drawn over the present picture at scale 1 without a
    // repaint. Plan lines come only with a computed analysis. The inner block releases the DC as
    // soon as drawing is done.
    TWindowDC dc(*this);
    DrawCephMarkers(dc, 1.0f);
    if (CephAnalysisComputed != 0) DrawPlanLines(dc, 1.0f);
  }
}

void TImageWindow::Intensity() {
  if (XRayImage.empty() && PhotoImage.empty()) {
    MessageBox(this, "X-Ray and/or Photo must be loaded\nbefore intensity balance can be modified",
               vx::msg::kRequiredImagesNotLoaded, kWarning);
    return;
  }
  // The dialog stays open beside the window, so a second command brings the existing one forward
  // instead of making another.
  if (IntensityDlg != nullptr) {
    SetActiveWindow(IntensityDlg);
    return;
  }
  IntensityDlg = new TIntensityDlg(this, "Intnsity");
  GetApplication()->MakeWindow(IntensityDlg);
}

void TImageWindow::SetTitle() { SetWindowText(vx::ImageWindowTitle(PhaseName())); }

// A projection starts from the phase's saved ".ana": landmarks moved since
// (edit mode) would be dropped without a word, so the user decides first.
void TImageWindow::OfferToSaveMovedPoints() {
  // Asks only if there is an analysis, a saved file exists and its bytes differ from the present
  // landmarks as they would be encoded. Unmoved points therefore cause no question.
  if (CephAnalysisComputed == 0) return;
  const std::string name = CasePhaseFile(vx::kPointsSuffix);
  if (name.empty() || !vx::RegularFileExists(name) ||
      vx::FileHolds(name, vx::EncodePointsFile(CephPoints[0])))
    return;
  // The box is placed clear of the landmarks so that they can be looked at while deciding. Yes
  // analyses and saves through ComputePlan; any other answer keeps the file as it is.
  if (MessageBoxClearOf(this, vx::msg::kSavePlanQuestion, vx::msg::kSavePlan, kQuestion,
                        LandmarksClientRect()) == IDYES)
    ComputePlan();
}

void TImageWindow::InitMandibularProjection() {
  // Posted rather than sent, so this command handler has returned before the case window begins
  // the projection.
  PostMessage(FindWindow(kCaseWindowClass, kCaseWindowTitle), WM_INIT_MANDIBULAR_PROJECTION, 0, 0);
}

void TImageWindow::InitDentalProjection() {
  PostMessage(FindWindow(kCaseWindowClass, kCaseWindowTitle), WM_INIT_DENTAL_PROJECTION, 0, 0);
}

// ---------------------------------------------------------------- landmarks

int TImageWindow::LoadCephPoints(const char* name, int set) {
  // Set 0 is the shown phase, any other value the compared one. Returns 1 on success; on 0 a box
  // has been shown and neither the landmarks nor the extra points have changed, because for set 0
  // both files are read before the landmark set is replaced.
  if (::access(name, R_OK) != 0) {
    MessageBox(this, "Error opening analysis file", vx::msg::kFileOpenError, kWarning);
    return 0;
  }
  vx::Result<vx::CephPointSet> r = vx::ReadPointsFile(name);
  if (!r.ok()) {
    MessageBox(this, vx::msg::kErrorReadingAnalysis + r.message(), vx::msg::kFileReadError,
               kWarning);
    return 0;
  }
  if (set == 0) {
    // The further landmarks are saved with these: a file that cannot be read
    // is not replaced by an empty one on the next save.
    std::string extra_name(name);
    // Swaps the four-character suffix: a name ending in ".ana" keeps its stem and gets the extra
    // points' suffix. The length test keeps size() - 4 from wrapping on a shorter name.
    if (extra_name.size() > 4) extra_name.replace(extra_name.size() - 4, 4, vx::kExtraPointsSuffix);
    vx::Result<vx::ExtraPointSet> extra = vx::ReadExtraPointsFile(extra_name);
    if (!extra.ok()) {
      MessageBox(this, vx::msg::kErrorReadingAnalysis + extra.message(), vx::msg::kFileReadError,
                 kWarning);
      return 0;
    }
    ExtraPoints = *extra;
  }
  CephPoints[set != 0 ? 1 : 0] = *r;
  // Only for the shown phase; loading a comparison leaves its editing state alone.
  if (set == 0) ForgetLandmarkDrops();
  return 1;
}

// Writes the landmarks and the extra points of the current phase together. 0 means nothing was
// saved, which covers a read-only case and a missing phase name, both silent, as well as a failed
// write, which is reported.
int TImageWindow::SaveCephPoints() {
  // Loading a plan recomputes and saves its points: in a read-only case that
  // is no change of the user's, so it is skipped without a word.
  if (ptCaseWindow != nullptr && ptCaseWindow->CaseIsReadOnly()) return 0;
  if (CasePhaseFile(vx::kPointsSuffix).empty()) return 0;
  // Written atomically: a failure keeps the previous file, so nothing is
  // deleted afterwards.
  // A Gnathion or Gonion that is not placed is written as unplaced, so that
  // the file reads back as the Steiner table was computed.
  vx::CephPointSet saved = CephPoints[0];
  // Done on the copy, so the landmarks on the screen keep their positions.
  for (int i : {vx::kGnathion, vx::kGonion}) {
    vx::CephMarkPoint& p = saved[static_cast<std::size_t>(i)];
    if (!vx::MandibularPointPlaced(p)) p = {};
  }
  const std::string stem = PhaseName().substr(0, vx::kPhaseStemLength);
  const vx::Status s = vx::WritePhasePoints(".", stem, saved, ExtraPoints);
  if (!s.ok()) {
    MessageBox(this, "Error saving ceph analysis points... hard drive could be full",
               vx::msg::kFileOpenError, kWarning);
    return 0;
  }
  return 1;
}

// Saves only after a successful analysis. The result of the save is not needed, as SaveCephPoints
// reports its own failure.
void TImageWindow::ComputePlan() {
  if (AnalyseLandmarks()) SaveCephPoints();
}

// Computes the analysis from set 0 and hands it to the analysis window without writing any file.
// CephFeatures is filled only for the length of this call: allocated here, read by the analysis
// window, then deleted and set to null. False means the allocation failed, and the earlier
// analysis still stands.
bool TImageWindow::AnalyseLandmarks() {
  CephFeatures = kelceph_CephFeaturesFromLandmarks(CephPoints[0], ImageHeight, PixelScaleX,
                                                   PixelScaleY, nullptr);
  if (CephFeatures == nullptr) {
    MessageBox(ptCaseWindow, "Unable to allocate memory for the ceph features",
               vx::msg::kMemoryAllocError, kWarning);
    return false;
  }
  if (ptPlanWindow != nullptr) {
    ptPlanWindow->ComputePlan(CephFeatures);
    // In double from the pixels and the phase's calibration; a calibration
    // that cannot be read leaves the film convention (Print Case says so).
    const std::string stem = PhaseName().substr(0, vx::kPhaseStemLength);
    vx::Result<std::optional<vx::Calibration>> cal =
        vx::ReadPhaseCalibration(stem + vx::kCalibrationSuffix);
    // The first star opens the result, the second the optional inside it. The pointer leads into
    // `cal`, so it is valid only within this block; it is null if the phase has no calibration or
    // it cannot be read.
    const vx::Calibration* calibration = cal.ok() && cal->has_value() ? &**cal : nullptr;
    ptPlanWindow->ShowSteiner(vx::PreciseSteinerOfLandmarks(
        CephPoints[0], vx::PhaseImageHeader{ImageWidth, ImageHeight}, calibration));
    vx::PhaseInput input;
    // Uses the same calibration as the Steiner table above, so that both sets of figures rest on
    // one scale.
    input.landmarks = vx::LandmarkPositionsOf(CephPoints[0], ExtraPoints, calibration,
                                              vx::PhaseImageHeader{ImageWidth, ImageHeight});
    input.scale = vx::ImageScaleOf(calibration);
    if (ptCaseWindow != nullptr) input.subject = vx::SubjectOf(ptCaseWindow->Patient);
    ptPlanWindow->SetAnalysisInput(input);
  }
  // Must come after the analysis window has used the features.
  kelceph_CephFeaturesDelete(CephFeatures);
  CephFeatures = nullptr;
  // Set even without an analysis window. It opens the way for plan lines, phase comparison and the
  // offer to save moved points.
  CephAnalysisComputed = 1;
  return true;
}

// Only a repaint of the analysis window is asked for; AnalyseLandmarks has already handed it the
// values, so nothing is computed again.
void TImageWindow::SteinerAnalysisToggle() {
  TMenu* m = GetMenu();
  m->CheckMenuItem(CM_STEINER_ANALYSIS,
                   m->IsChecked(CM_STEINER_ANALYSIS) ? MF_UNCHECKED : MF_CHECKED);
  if (ptPlanWindow != nullptr) ptPlanWindow->Invalidate(true);
}

// Switches the comparison on or off by its check mark. Switching on needs a computed analysis and
// a chosen phase with a points file; until both are there, nothing in the menu or the picture
// changes.
void TImageWindow::PhaseComparison() {
  TMenu* m = GetMenu();
  if (m->IsChecked(CM_PHASE_COMPARISON)) {
    m->CheckMenuItem(CM_PHASE_COMPARISON, MF_UNCHECKED);
    vx::app::ClosePhaseChanges();
    InvalidateAndUpdate();
    return;
  }
  if (CephAnalysisComputed == 0) {
    MessageBox(
        this,
        "A completed analysis must be displayed before\nattempting to compare to a previous one",
        vx::msg::kNoAnalysisDisplayed, kInformation);
    return;
  }
  MessageBox(this, "Select phase for comparison with this phase", "SELECT ANALYSIS", kInformation);
  // A local buffer, unlike in LoadPlan: the choice must not change the case's current phase.
  char name[vx::kPhaseFileNameSize] = "NONE";
  std::uint8_t count = 0;
  if (GetApplication()->ExecDialog(new TSelectDlg(this, "PhaseSel", name, 1, &count)) != IDOK)
    return;
  // Turns the chosen phase name into that of its points file, in place.
  vx::SetPhaseSuffix(name, vx::kPointsSuffix);
  if (!vx::RegularFileExists(name)) {
    MessageBox(this, "No ceph analysis has been saved with that image", vx::msg::kNoAnalysisSaved,
               kInformation);
    return;
  }
  m->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_CHECKED);
  m->CheckMenuItem(CM_PHASE_COMPARISON, MF_CHECKED);
  LoadCephPoints(name, 1);
  // Comes before the repaint, because the vectors are drawn from both sets and should show
  // differences measured from a common Sella-Nasion line, not a shift between two exposures.
  vx::display::SuperimposeOnSellaNasion(CephPoints[0], CephPoints[1]);
  InvalidateAndUpdate();
  // Only the stem is passed on, as `name` now carries the points suffix.
  vx::app::ShowPhaseChanges(*this, std::string(name).substr(0, vx::kPhaseStemLength));
}
