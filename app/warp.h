// The projection dialog: while it is open the phase's image window is
// replaced by a fixed 636 x 664 projection window; the dialog draws the guides
// on it, warps the aligned photo into its display, toggles between the
// unwarped and the projected photo, saves and loads a projection of the phase
// and, on Done, puts the normal image window back.
//
// Two modes: mandibular ("ProjMand", ProjectionState 1 ... 4: a projection
// line of two clicks on the photo, then a rectangle over the mandible slid
// along the FOP) and dental ("ProjDent", ProjectionState 10).
//
// Decisions of this program:
//   - the dental Project runs the vertical warp pass when an incisor has a
//     vertical mesh displacement or a rotation (VerticalPass);
//   - an error of the warp (a message of the passes) is shown with the
//     caption "MEMORY ERROR"; the display keeps the unwarped photo and the
//     projection counts as not computed;
//   - Save writes both files atomically; a file that cannot be written is
//     reported ("... hard drive could be full", "FILE OPEN ERROR"), the
//     previous file stays and the data file is not written after a failed
//     photo file;
//   - Load takes the loaded movement as typed values would be taken: the
//     guides, the mandible's rectangle and the mesh displacement follow it,
//     so that a Project right after it shows what the fields say and not the
//     steps made before the Load;
//   - Load checks the whole projected photo file before taking anything (a
//     short one is refused with "FILE OPEN ERROR"); a data file without six
//     finite numbers is refused the same way with no number taken (the photo
//     is already on display then, as when the data file is missing);
//   - mesh displacements and guide positions are truncated into the 16-bit
//     range, stopping at its limits for unbounded shifts;
//   - a vertical FOP (dx 0) gives the direction of atan(+-inf), or none
//     (sine and cosine NaN, so the incisor buttons move nothing) when the two
//     FOP points coincide;
//   - the mandibular Project runs the vertical pass when |MandYmm| >= 0.5;
//   - a mandibular step is undone when it takes the magnitude above 7.5 mm
//     and further from zero, so that a loaded shift beyond the limit can
//     still be brought back;
//   - placing a new mandibular rectangle clears the mesh displacement with
//     the shift, so Project right after a new line moves nothing;
//   - FOP Rear and FOP Front on one display point give the mandibular mode a
//     horizontal FOP (a vertical FOP follows from atan(+-inf));
//   - a mandibular data file without two finite numbers is refused like the
//     dental one;
//   - a value typed into a field is taken on Project or Enter as the buttons
//     would reach it: the nearest whole number of clicks (from no shift for
//     a translation, from the rotation in use for a rotation), within the
//     buttons' 7.5 mm of the mandible; an incisor's guide stays within the
//     projection window's width and turns at most 180 degrees. A value
//     refused (not a number, beyond a limit, a field the state does not use)
//     is named in a message and the field shows the value in use again;
//   - Film Print and File Print (enabled after a projection) print the
//     photo as the projection window shows it, or write it as a bitmap file
//     (warp_output.cpp).
//
// Files: warp.cpp (life cycle, commands, Toggle / Project / Load / Save, the
// guides, the case window's start of either mode), warp_dental.cpp (incisor
// steps), warp_mandibular.cpp (projection line and mandible steps),
// warp_output.cpp (printing); helpers they share in warp_internal.h. The
// projected photo file is image/projected_photo.h, its parameters
// casefiles/projection_params.h.
//
// Coordinates: guide points, the region polygon and the meshes are client
// pixels of the projection window, which are pixels of its display buffer
// (x right, y down). Shifts are display pixels, rotations degrees.
//
// `dump state` keys while a dialog exists (warp.*):
//   state (ProjectionState), shown/computed/editview (ProjectionShown,
//   ProjectionComputed, EditViewShown), liplimit (LipLimitY), fop
//   (FopSin,FopCos), upper/lower (ShiftX,ShiftY,Rotation,GridDX,GridDY),
//   uppertip/upperapex/lowertip/lowerapex (x,y), poly (x,y of the PolyCount
//   corners, space separated), mask (the 121 GridMask bytes as digits, mesh
//   row by row, rows separated by '/'), vertical (VerticalPass), status (the
//   text of 102, newlines as \n) and fields (texts of 117,120,123,126);
//   mandibular: lips (LipLimitX,LipLimitY,LipsMeetX,LipsMeetY), mand
//   (MandShiftX,MandShiftY,MandGridDX,MandGridDY), mandfields (texts of
//   112,113,114), update (UpdateRect left,top,right,bottom) and enabled (ids
//   of the enabled buttons among 103 ... 111, space separated).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "display/display_mapping.h"
#include "platform/dialog.h"
#include "platform/script.h"
#include "warp/kel_2d.h"

// Controls of "ProjDent".
inline constexpr int kWarpDone = 101;
inline constexpr int kWarpStatus = 102;
inline constexpr int kWarpToggle = 103;
inline constexpr int kWarpProject = 104;
inline constexpr int kWarpLoad = 105;
inline constexpr int kWarpSave = 106;
inline constexpr int kWarpProjectionLine = 109;
inline constexpr int kWarpMandBack = 110;
inline constexpr int kWarpMandForward = 111;
inline constexpr int kWarpMandXField = 112;
inline constexpr int kWarpMandYField = 113;
inline constexpr int kWarpMandMagnitudeField = 114;
inline constexpr int kWarpUpperBack = 115;
inline constexpr int kWarpUpperForward = 116;
inline constexpr int kWarpUpperShiftField = 117;
inline constexpr int kWarpUpperTurnBack = 118;
inline constexpr int kWarpUpperTurnForward = 119;
inline constexpr int kWarpUpperRotationField = 120;
inline constexpr int kWarpLowerBack = 121;
inline constexpr int kWarpLowerForward = 122;
inline constexpr int kWarpLowerShiftField = 123;
inline constexpr int kWarpLowerTurnBack = 124;
inline constexpr int kWarpLowerTurnForward = 125;
inline constexpr int kWarpLowerRotationField = 126;
inline constexpr int kWarpFilmPrint = 127;
inline constexpr int kWarpFilePrint = 128;

inline constexpr const char* kProjectionTitle =
    "Computer Visualization of Surgical Treatment Plan Only";
// Where a projection stands. The numbers are those `dump state` prints.
enum class ProjectionState : std::uint8_t {
  kNone = 0,         // before the case window starts the dialog
  kMandibular = 1,   // waiting for "Projection Line"
  kLipLimit = 2,     // the projection line's first click awaited
  kLipsMeet = 3,     // its second click, the guide line following the pointer
  kTranslating = 4,  // the mandible's translation buttons active
  kDental = 10,
};

// Module state: one copy for the program run, not reset by a new dialog.
extern std::int16_t ProjectionShown;     // the projected photo is on display
extern std::int16_t ProjectionComputed;  // a Project ran; Save acts only then
extern std::int16_t EditViewShown;       // the X-ray is up for editing
extern float MandXmm, MandYmm, MandMagnitude;
extern float UpperXmm, UpperYmm, UpperMagnitude, LowerXmm, LowerYmm, LowerMagnitude;

class TWarpDlg : public TDialog {
 public:
  struct Rect16 {
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
  };

  // Modeless; TCaseWindow::InitDentalProjection creates it with MakeWindow
  // and keeps it in ptWarpDlg, which the destructor clears if it names this.
  TWarpDlg(TWindow* parent, const char* resource_name);
  ~TWarpDlg() override;

  std::int32_t WarpWidth = vx::display::kImageWindowSize.width;
  std::int32_t WarpHeight = vx::display::kImageWindowSize.height;
  std::int16_t PolyCount = 0;
  float FopSin = 0.0f, FopCos = 1.0f;
  float MandShiftX = 0.0f, MandShiftY = 0.0f;
  std::int16_t MandGridDX = 0, MandGridDY = 0;
  vx::point_type UpperTip{}, UpperApex{}, LowerTip{}, LowerApex{};
  float UpperShiftX = 0.0f, UpperShiftY = 0.0f;
  std::int16_t UpperGridDX = 0, UpperGridDY = 0;
  float UpperRotation = 0.0f;
  float LowerShiftX = 0.0f, LowerShiftY = 0.0f;
  std::int16_t LowerGridDX = 0, LowerGridDY = 0;
  float LowerRotation = 0.0f;
  Rect16 UpdateRect{};
  // Buffers: empty = not allocated. Poly 100 points, PolyStart 4, meshes 121
  // floats, GridMask 121 bytes, the images WarpWidth * WarpHeight bytes.
  std::vector<vx::point_type> Poly;
  std::vector<vx::point_type> PolyStart;
  std::vector<float> GridSrcX, GridSrcY, GridDstX, GridDstY;
  std::vector<unsigned char> GridMask;
  // The projection, in a bitmap of its own: shown by selecting it into the
  // image window's memory DC (ShowProjection), not by copying it into the
  // window's display bitmap. Null = not allocated.
  std::unique_ptr<TBitmap> ProjectedImage;
  std::vector<std::uint8_t> UnwarpedImage;
  // The image window's render UnwarpedImage is a copy of (DisplayBitsRender;
  // 0 = none): a Project with the same photo view copies nothing.
  std::uint64_t UnwarpedRender = 0;
  std::vector<std::uint8_t> WarpScratch;  // the horizontal pass, kept between projections
  ::ProjectionState ProjectionState = ::ProjectionState::kNone;
  std::int16_t LipLimitX = 0, LipLimitY = 0;
  std::int16_t LipsMeetX = 0, LipsMeetY = 0;
  std::int16_t VerticalPass = 0;
  bool Unsaved = false;  // a Project since the last Save

  // Done, and Load, New or Delete Case while the dialog is open: a projection
  // not saved is offered to be saved ("SAVE PROJECTION"), once.
  void OfferToSave();

  // Repaints UpdateRect of the image window, then the closed red polygon.
  virtual void DrawWarpPoly();
  // Repaints UpdateRect, then the two incisor lines in red, 2 px wide,
  // straight on the image window (the next repaint removes them).
  virtual void DrawIncisors();

  // Left click and mouse move on the projection window (client pixels)
  // while the dialog is open: the two points of the mandibular projection
  // line and the guide line between them; other states ignore them.
  void ProjectionClick(int x, int y);
  void ProjectionMove(int x, int y);

  // The four dental fields show "0.0".
  void WMInitDialog(TMessage& msg);
  // 127: the projected or unwarped photo as shown, with the window's
  // overlay, through the print dialog. 128: the same as an 8-bit bitmap
  // file (stem + "d.bmp" / "s.bmp" proposed; a PNG by name).
  void FilmPrint();
  void FilePrint();
  void WMCommand(TMessage& msg) override;
  bool Respond(TMessage& msg) override;
  // Message 410: the projection window replaces the image window.
  void BeginProjectionProcedure(TMessage& msg);
  // Message 411: buffers freed, the normal image window back, dialog closed.
  void EndProjectionProcedure(TMessage& msg);

 private:
  void Status(const char* text);
  // Every text put into a value field goes through here, so that a field
  // whose text differs from it is one the user typed into.
  void ShowField(int id, const std::string& text);
  bool Typed(int id) const;
  // The typed values taken (true), or the first one refused with a message
  // and every typed field shown as in use again (false).
  bool TakeTypedValues();
  bool TakeTypedMandible();
  bool TakeTypedIncisors();
  void RestoreFields();
  bool RefuseTyped(const std::string& text, const char* caption);
  void Toggle();
  void Project();
  void Load();
  void Save();
  void BeginDental();
  void DentalCommand(int id);
  void MandibularCommand(int id);
  // Project's mesh step of each mode, on GridDstX / GridDstY where GridMask is 1.
  void MoveIncisorMesh();
  void MoveMandibleMesh();
  bool Mandibular() const {
    return ProjectionState >= ProjectionState::kMandibular &&
           ProjectionState <= ProjectionState::kTranslating;
  }
  void ProjectionLine();
  void MandTranslate(float sign);
  void MandMillimetres();
  void ShowMandFields();
  // The mandible's mesh displacement and rectangle from its shift; with the
  // fields and the rectangle drawn after a change of the shift.
  void PlaceMandible();
  void MandShiftShown();
  // UpdateRect grown to the corners of Poly, then by its larger side.
  void WidenUpdateRect();
  struct Incisor;  // references to one incisor's members (warp_dental.cpp)
  Incisor UpperIncisor();
  Incisor LowerIncisor();
  void Translate(const Incisor& in, float sign);
  void TranslateStep(const Incisor& in, float sign);
  // The guide and the mesh displacement from the incisor's shift and
  // rotation; with its field and guide drawn after a step.
  void PlaceIncisor(const Incisor& in);
  void PlaceIncisors();
  void TranslateShown(const Incisor& in);
  void Turn(const Incisor& in, int step);
  void GuideUpdate(const vx::point_type& tip, const vx::point_type& apex);
  void ShowFields();
  void EnableResults();
  // Puts `bits` (WarpWidth x WarpHeight) into the image window's display
  // bitmap and shows that; does not repaint.
  void SwapBitmap(const std::uint8_t* bits);
  // Shows ProjectedImage (allocated); does not repaint.
  void ShowProjection();
  // The image window's memory DC back on its own bitmap, then ProjectedImage
  // freed: the DC never holds a bitmap that is gone.
  void FreeProjection();
  // ProjectedImage of WarpWidth x WarpHeight, made when missing; false (with
  // nothing changed) when there is no memory for it.
  bool HaveProjection();
  void Repaint();

  vx::platform::StateProvider state_;
  std::map<int, std::string> shown_;
};
