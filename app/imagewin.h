// The image window of the open case: a popup owned by the case window with
// its own menu. It owns the phase's images, the window palette, the two
// landmark sets and its modeless dialogs, loads a phase, switches views,
// renders the display bitmap (imgpaint.cpp) and draws the overlay
// (drawceph.cpp).
//
// Coordinates: landmarks and images are X-ray image pixels (x right, y down);
// mouse positions and drawing are client pixels; the two meet through the
// display mapping (Display.ZoomStep, OriginX, OriginY).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ceph/kel_ceph.h"
#include "ceph/landmarks.h"
#include "display/display_mapping.h"
#include "display/display_render.h"
#include "display/measurement.h"
#include "image/intensity_palette.h"
#include "image/output_picture.h"
#include "image/phase_image.h"
#include "plandlg.h"
#include "platform/dc.h"
#include "platform/script.h"
#include "platform/window.h"

inline constexpr const char* kImageWindowClass = "Vorantix:IMAGE";

class TIntensityDlg;
class TMeasureListDlg;
class TNewTransDlg;

// Menu commands of "ImageWinMenu".
enum ImageMenuId : int {
  CM_SCANNER_SELECT = 121,
  CM_SCAN_XRAY = 122,
  CM_SCAN_PHOTO = 123,
  CM_DELETE_XRAY = 124,
  CM_LOAD_PLAN = 125,
  CM_RETRIEVE_PACS = 126,
  CM_SHOW_LANDMARK_NAMES = 127,
  CM_TOGGLE_MARKINGS = 128,
  CM_INTENSITY = 129,
  CM_ENTER_NEW_CEPH_POINTS = 130,
  CM_EDIT_CEPH_POINTS = 131,
  CM_FAST_CEPH_POINT_ENTRY = 132,
  CM_SUGGEST_CEPH_POINTS = 133,
  CM_VIEW_MELD = 134,
  CM_DELETE_PHOTO = 135,
  CM_PHOTO_ALIGNMENT = 136,
  CM_PHASE_COMPARISON = 137,
  CM_STEINER_ANALYSIS = 138,
  CM_ENTER_MANDIBULAR_PLANE = 139,
  CM_PRINT_IMAGE_POLAROID = 140,
  CM_VIEW_XRAY = 141,
  CM_VIEW_PHOTO = 142,
  CM_PRINT_SCREEN_POLAROID = 143,
  CM_MANDIBULAR_PROJECTION = 145,
  CM_DENTAL_PROJECTION = 146,
  CM_PRINT_IMAGE_BMP = 147,
  CM_PRINT_SCREEN_BMP = 148,
  CM_SEND_TO_PACS = 149,
  CM_ENTER_ANALYSIS_POINTS = 155,
  CM_SHOW_REPORT = 156,
  CM_MEASURE_DISTANCE = 160,
  CM_MEASURE_ANGLE = 161,
  CM_MEASURE_LINE_ANGLE = 162,
  CM_CLEAR_MEASUREMENTS = 163,
  CM_LIST_MEASUREMENTS = 164,
};
inline constexpr int kFirstImageCommand = 121;
inline constexpr int kLastImageCommand = 164;
// The Analysis menu's items of the loaded analyses, added after
// CM_SHOW_REPORT in catalog order: this number plus the analysis' index.
inline constexpr int kFirstAnalysisCommand = 2000;

class TRefPointDlg;

// The view the image window renders. The numbers are those the renderers
// (display/display_render.h, image/output_picture.h) take and `dump state`
// prints; ViewNumber converts.
enum class ViewMode : std::int16_t {
  kXRay = vx::display::kViewXRay,
  kPhoto = vx::display::kViewPhoto,  // the aligned photo
  kMeld = vx::display::kViewMeld,
  kScan = vx::display::kViewScan,  // the scanned photo
};
constexpr std::int16_t ViewNumber(ViewMode view) { return static_cast<std::int16_t>(view); }

// What a left click in the image window means, the first that applies in
// this order: a projection's click, a photo alignment's (the scanned photo
// takes no other), a measurement's, edit mode's, point entry's; else none.
enum class MouseMode { kProjection, kAlign, kMeasure, kEdit, kPlace, kNone };

class TImageWindow : public TWindow {
 public:
  // Popup at (388, 104), 636 x 664 (maximize box when the case window asks
  // for one), no images, X-ray view, the grey ramp realized and a uniform
  // display bitmap of device index 7.
  TImageWindow(TWindow* parent, const char* title);
  ~TImageWindow() override;

  // Commands that would change the phase or its files under an open
  // projection: grayed in the projection window and refused while one is open.
  static constexpr int kPhaseChangingCommands[] = {CM_SCAN_XRAY,
                                                   CM_SCAN_PHOTO,
                                                   CM_DELETE_XRAY,
                                                   CM_LOAD_PLAN,
                                                   CM_DELETE_PHOTO,
                                                   CM_PHOTO_ALIGNMENT,
                                                   CM_ENTER_NEW_CEPH_POINTS,
                                                   CM_EDIT_CEPH_POINTS,
                                                   CM_SUGGEST_CEPH_POINTS,
                                                   CM_ENTER_ANALYSIS_POINTS,
                                                   CM_RETRIEVE_PACS};

  // Landmark entry (img_mous.cpp) and editing: where the point-entry dialog
  // is, the clicks it takes and the FOP guide line.
  struct LandmarkEntry {
    std::int16_t EditPoint = 0;  // the landmark edit mode carries, -1 none
    std::int16_t CurrentPoint = 0;
    // The open point-entry dialog asks for Gnathion and Gonion only.
    bool MandibularPlaneEntry = false;
    // The open point-entry dialog walks suggested landmarks: ACCEPT keeps the
    // suggestion of the awaited one, a click places it elsewhere.
    bool SuggestionWalk = false;
    std::array<bool, vx::kLandmarkCount> Suggested{};       // a suggestion stands in set 0
    std::array<bool, vx::kLandmarkCount> SuggestedCheck{};  // ... and is to be checked
    // The landmarks the open analysis-point entry asks for, in order;
    // CurrentPoint is the place in it. Empty for the other entries.
    std::vector<int> AnalysisPointQueue;
    std::int16_t ClickX = -1;  // client pixels of the last left click, -1 none
    std::int16_t ClickY = -1;
    std::int16_t FopLineShown = 0;
    std::int16_t FopLineStartX = 0;  // guide line, client pixels
    std::int16_t FopLineStartY = 0;
    std::int16_t FopLineEndX = -1;  // -1 = no end yet
    std::int16_t FopLineEndY = 0;
  };

  // What the window shows (imgpaint.cpp): the view rendered once into the
  // display bitmap, the mapping of its pixels to the image, and the palettes
  // that recolour it without a render.
  struct DisplayState {
    std::int16_t OriginX = 0;  // image column/row at client (0, 0); 0 unzoomed
    std::int16_t OriginY = 0;
    std::unique_ptr<TBitmap> DisplayBitmap;  // null when it could not be made
    TBitmap* SavedBitmap = nullptr;          // MemoryDC's bitmap before ours
    std::unique_ptr<TMemoryDC> MemoryDC;
    std::unique_ptr<TPalette> Palette;
    std::unique_ptr<vx::LogicalPalette> LogPalette;  // template of Palette
    vx::LogicalPalette BasePalette{};                // colours as loaded
    vx::LogicalPalette DisplayPalette{};             // after the intensity settings
    // Display pixels (device palette indices), DisplayWidth x DisplayHeight,
    // top row first.
    std::vector<std::uint8_t> DisplayBits;
    ::ViewMode ViewMode = ::ViewMode::kXRay;
    std::int16_t ZoomStep = 2;  // 2 normal, 1 zoomed
    // The wheel's level (vx::display::kZoomLevels) while ZoomStep is 1: 2 is
    // the right button's full resolution, 1 and 3-6 the finer levels, whose
    // origin is in client pixels of their scale. Read through Mapping().
    int ZoomLevel = vx::display::kNormalZoomLevel;
    // Size of DisplayBits and DisplayBitmap.
    std::int32_t DisplayWidth = 0;
    std::int32_t DisplayHeight = 0;
  };

  // --- State. Image blocks are W x H bytes, top row first; empty = none.
  std::vector<std::uint8_t> XRayImage;
  std::vector<std::uint8_t> PhotoImage;          // aligned photo, the X-ray's size
  std::vector<std::uint8_t> ScanImage;           // ScanWidth x ScanHeight
  TIntensityDlg* IntensityDlg = nullptr;         // modeless, null while closed
  TNewPlanDlg* PlanDlg = nullptr;                // non-null while a plan is entered
  KelCeph_CephFeatures* CephFeatures = nullptr;  // only during ComputePlan
  LandmarkEntry Entry;
  // The REFERENCE inset beside the point-entry dialog (null while closed)
  // and the traced phase it shows ("CASE/STEM" below the case root; empty:
  // none chosen yet), its X-ray and landmarks.
  TRefPointDlg* RefDlg = nullptr;
  struct ReferenceInset {
    std::string ReferenceName;
    vx::PhaseImage ReferenceFilm;
    vx::CephPointSet ReferencePoints{};
  };
  ReferenceInset Inset;
  DisplayState Display;
  TNewTransDlg* AlignDlg = nullptr;
  char PointNames[vx::kLandmarkCount][256] = {};
  vx::CephPointSet CephPoints[2] = {};  // 0 this phase, 1 comparison phase
  // This phase's landmarks beyond the 22 (stem + ".lmk"), saved with them.
  vx::ExtraPointSet ExtraPoints = {};
  vx::CephMarkPoint AlignPoints[4] = {};
  std::int32_t ImageWidth = 0;
  std::int32_t ImageHeight = 0;
  std::int32_t ScanWidth = 0;
  std::int32_t ScanHeight = 0;
  float PixelScaleX = 0.0f;  // 25.4 / ImageWidth
  float PixelScaleY = 0.0f;
  // XRayScale, XRayOffset, XRayLimit and the three of the photo: what the
  // intensity dialog sets and stem + "i.dat" keeps.
  vx::IntensitySettings Intensities;
  std::int16_t CephAnalysisComputed = 0;
  // Counts every change of XRayImage, PhotoImage or ScanImage, so that a
  // render can tell that its sources are the ones it last rendered: code that
  // replaces or clears an image (or writes DisplayBits) counts it up.
  std::uint64_t ImageGeneration = 0;

  // --- Virtual operations.
  // Renders the current view into a new display bitmap, rebuilds the palette
  // from DisplayPalette and repaints (imgpaint.cpp).
  virtual void UpdateDisplayBitmap();
  // View › Photo for a projection, which shows its own result: the menu and
  // the view mode as View › Photo sets them and the palette rebuilt, but
  // DisplayBits rendered only when the photo view changed since it was last
  // rendered, and nothing shown or repainted. False (after View › Photo's
  // message) without an aligned photo, or when the render fails.
  // The bitmap the window shows: its display bitmap, or another its memory
  // DC has been given (the projection window's projection); null without.
  const TBitmap* ShownBitmap() const;
  bool PreparePhotoView();
  // Which render DisplayBits holds: a number no other render (of any window)
  // has, or 0 when unknown. Equal numbers mean the bits did not change.
  std::uint64_t DisplayBitsRender() const { return rendered_ ? render_serial_ : 0; }
  // Recomputes DisplayPalette 0-235 from BasePalette and the six settings and
  // animates Palette (intendlg.cpp).
  virtual void UpdateImagePaletteBasedOnIntensi();
  // The phase's stem + "i.dat": 1 when read (missing numbers keep their
  // values), 0 when it cannot be opened (intendlg.cpp).
  virtual int LoadIntensityControls();
  // Writes stem + "i.dat": 1 when written, 0 when it cannot be (intendlg.cpp).
  virtual int SaveIntensityControls();
  // Fits the four AlignPoints (scanned-photo pixels) to landmarks 0, 1, 4, 5
  // of set 0, resamples ScanImage into the X-ray's grid, writes it as the
  // phase's stem + "p.kel" (atomically) and reads it back as PhotoImage; the
  // alignment points are then no longer valid (transdlg.cpp).
  // A small "ALIGNING PHOTO" popup says "Please wait..." meanwhile.
  // Returns 1 when the procedure is over: written, or (told) out of memory or
  // no scanned photo left. Returns 0, after telling the user, when nothing
  // was written but the points may be clicked again: no analysis (a new plan
  // entry dropped it), the points lie on one line, the landmarks do, or the
  // file could not be replaced (the previous file and photo stay).
  virtual int ComputeAffPhoto();

  // img_measure.cpp: the Measure menu. A measurement takes the next two,
  // three or four left clicks (before entry and editing do), is drawn with
  // its value over every view but the scanned photo, and stays until Clear
  // Measurements or another phase; Escape drops one in progress.
  struct MeasureState {
    std::vector<vx::display::Measurement> Measurements;  // complete ones, in order
    std::optional<vx::display::Measurement> MeasureInProgress;
  };
  MeasureState Measure;
  TMeasureListDlg* MeasureDlg = nullptr;  // modeless, null while closed
  void MeasureDistance();                 // 160
  void MeasureAngle();                    // 161
  void MeasureLineAngle();                // 162
  void ClearMeasurements();               // 163
  void ListMeasurements();                // 164
  // Millimetres per pixel of the loaded phase: its calibration, or the film
  // convention (then `film`).
  vx::display::MeasureScale MeasurementScale() const;
  // The list as the list window and the clipboard show it, one line each.
  std::vector<std::string> MeasurementLines() const;
  // Measurements and the one in progress on `dc` (client pixels).
  void DrawMeasurements(TDC& dc);
  // The same into an output picture mapped with `mapping` (rows bottom-up).
  void DrawMeasurementsForFilePrint(vx::OutputPicture& picture,
                                    const vx::display::DisplayMapping& mapping);
  // Reads the phase's calibration for MeasurementScale and drops the
  // measurements of the previous image.
  void ResetMeasurements();

  // img_output.cpp: the Print menu and the deletions.
  // 140: the image as shown, at full image resolution with the window's
  // overlay, through the print dialog, fitted to the page.
  virtual void PolaroidPrint();
  // 149: the X-ray with its overlay and the case report to a peer of the
  // case root's pacs-peers.txt (ChoosePacsPeer), after a question.
  void SendToPacs();
  // 147: the same picture as an 8-bit bitmap file (or a PNG by name).
  virtual void FilePrint();
  void PrintScreenPolaroid();  // 143: the case window as the screen shows it
  void PrintScreenFile();      // 148: the same as a 24-bit bitmap (or PNG)
  void DeleteXRay();           // 124
  void DeletePhoto();          // 135
  // The current view at full image resolution with the overlay the window
  // shows; with `report_overlay`, the X-ray with the markers and analysis
  // lines whenever there are landmarks (the print-out's picture). Empty
  // without the view's image.
  vx::OutputPicture OutputImage(bool report_overlay);
  // The colour table for OutputImage and display pictures: the device
  // palette's window entries (what the screen shows) at 0-235, the static
  // colours at 236-255.
  vx::ColourTable OutputColours() const;
  // The overlay the window shows (markers; vectors or analysis lines) into
  // `picture`, mapped with `mapping` at scale 1.
  void DrawOutputOverlay(vx::OutputPicture& picture, const vx::display::DisplayMapping& mapping,
                         bool markers, bool vectors, bool lines);

  const char* GetClassName() override { return kImageWindowClass; }
  void GetWindowClass(TWindowClass& wc) override;
  // Every command first asks the case window whether a case is defined.
  void WMCommand(TMessage& msg) override;
  bool Respond(TMessage& msg) override;

  // Reads the phase image named by the case window's PhaseFileName: the
  // X-ray (photo 0) or the aligned photo (photo 1), then ZoomOut when
  // zoom_out. The whole file is read and checked first; a file that cannot be
  // read or is malformed is reported and leaves images, sizes and palette as
  // they were. Returns 1 when the image was taken, 0 otherwise.
  int GetNewImage(int zoom_out, int photo);
  // Reads the scanned photo `path` into ScanImage; 1 on success, 0 after
  // telling the user why (nothing changed then).
  int GetNewPhoto(const char* path);

  void LoadPlan();  // 125
  // The phase named by the case window's PhaseFileName shown as Load Plan
  // shows it after its dialog; a refused X-ray puts `previous` back as the
  // phase name. `phase_count`: phases of the case with an X-ray.
  // `quiet`: a phase just imported, whose missing aligned photo and
  // landmarks go without the two notices.
  void LoadPhase(const char* previous, std::uint8_t phase_count, bool quiet = false);
  void ViewXRay();        // 141
  void ViewPhoto();       // 142
  void ViewMeld();        // 134
  void ViewPhotoScan();   // no menu item; photo alignment
  void ToggleMarkings();  // 128
  // 127: names beside the markers on or off (the check mark is the state).
  void ShowLandmarkNamesToggle();
  void Intensity();  // 129
  void SetTitle();
  void InitMandibularProjection();  // 145
  void InitDentalProjection();      // 146
  void PhaseComparison();           // 137
  // 138: the analysis window between the 16-row report and the Steiner table.
  void SteinerAnalysisToggle();
  // CM_SHOW_REPORT (-1) and the items of the loaded analyses (their index):
  // the analysis window shows that one, its item alone checked of them.
  void ChooseAnalysis(int index);
  void ShowReport() { ChooseAnalysis(-1); }
  // The items of the analysis window's catalog after CM_SHOW_REPORT, in
  // place of those there were; the one on show checked.
  void ListAnalyses();
  // 136: the scanned photo shown unzoomed and the alignment dialog opened
  // (replacing one already open); refused without X-ray or analysis.
  void PhotoAlignment();

  // scanner.cpp: the Scanner menu. 121 chooses the folder the import file
  // choosers open in (kept per user); 122 imports a radiograph as a phase's
  // X-ray through X-RAY IMPORT, with its calibration and original; 123 a
  // photo as a phase's scanned photo. Replacing asks first and moves what
  // was made on the old image into the case's "deleted" folder. 126
  // retrieves a radiograph from a PACS of the case root's pacs-peers.txt
  // (ChoosePacsPeer, RETRIEVE FROM PACS) into a temporary folder and
  // imports it as 122 imports a file.
  void ScannerSelect();     // 121
  void ScanXRay();          // 122
  void ScanPhoto();         // 123
  void RetrieveFromPacs();  // 126

  // Set 0 through the feature record into the analysis window, then saved.
  void ComputePlan();
  // Points file `name` (current directory) into set `set`; a file that cannot
  // be read is reported and leaves the set unchanged. 1 when read.
  int LoadCephPoints(const char* name, int set);
  // Set 0 to the phase's stem + ".ana", atomically; reported on failure.
  int SaveCephPoints();
  // The client area the placed landmarks of set 0 take, with their crosses
  // and names; the "SAVE PLAN" question opens clear of it. Empty without any.
  TRect LandmarksClientRect() const;
  // Asks "SAVE PLAN" when set 0 differs from the phase's ".ana"; Yes saves it.
  void OfferToSaveMovedPoints();

  void WMSize(TMessage& msg);

  // img_mous.cpp: landmark entry and editing. Mouse positions are client
  // pixels (lParam low/high word); landmarks are stored as image pixels
  // ((cx + OriginX) * ZoomStep, (cy + OriginY) * ZoomStep).
  void EnterNewCephPoints();  // 130
  // Whether a new entry of all landmarks may begin: an X-ray shown, the case
  // writable, and a plan in progress given up on the user's word (its dialog
  // closed then). Said in a box when not.
  bool MayBeginPlan();
  void EditCephPointsToggle();      // 131
  void FastCephPointEntryToggle();  // 132
  // 133, img_suggest.cpp: every landmark suggested from the drive's other
  // traced cases, then walked as entry walks them.
  void SuggestCephPoints();
  // The suggestion walk ended (saved, dropped or aborted).
  void EndSuggestionWalk();
  // 139: Gnathion and Gonion through the point-entry dialog, as entry asks
  // for the other landmarks, then saved with the plan; needs the analysis.
  void EnterMandibularPlanePoints();
  // 155: which analyses (the ANALYSES check list, the last choice kept per
  // user), then the point-entry dialog asks for every landmark they need
  // that is not placed, in table order, each with its description; saved
  // with the plan. Needs the analysis and no plan in progress.
  void EnterAnalysisPoints();
  // Landmark `index` of kLandmarkTable in this phase: set 0 or ExtraPoints.
  vx::CephMarkPoint& LandmarkAt(int index);
  // The landmark the point-entry dialog awaits (a kLandmarkTable index).
  int AwaitedLandmark() const;
  // Messages 400-402 from the point-entry dialog; ignored while it is closed.
  void PlanPtOK(TMessage& msg);
  void PlanAbort(TMessage& msg);
  void PlanPtBack(TMessage& msg);
  // What a left click means now (see MouseMode).
  MouseMode CurrentMouseMode() const;
  void WMLButtonDown(TMessage& msg);
  void WMMouseMove(TMessage& msg);
  // Ctrl+Z (character 26) in edit mode: the carried landmark back where it
  // was picked up, else the last drop taken back (down to the set as edit
  // mode began); the analysis is recomputed, nothing is saved.
  void WMChar(TMessage& msg);

  // imgpaint.cpp
  void ZoomInAtPoint(int x, int y);
  void ZoomOut();
  void WMRButtonDown(TMessage& msg);
  // The wheel steps through the zoom levels (1, 1.5, 2, 3, 4, 6 and 8 times
  // the normal view), a notch away from the user one level in, keeping the
  // image point under the pointer where it is; a notch past either end does
  // nothing. Same refusals as the right button.
  void WMMouseWheel(TMessage& msg);
  // Panning where the image is larger than the window (zoomed, or a large
  // file in the normal view, whose origin then counts display pixels of two
  // image pixels): the middle button dragged (the image follows the
  // pointer), the scroll bars, the arrow keys (an eighth of the window a
  // press); Home returns to the normal view with origin 0. Held on the image
  // (a view the right button put off it comes back as it is panned toward
  // it).
  void WMMButtonDown(TMessage& msg);
  void WMMButtonUp(TMessage& msg);
  void WMKeyDown(TMessage& msg);
  void WMHScroll(TMessage& msg);
  void WMVScroll(TMessage& msg);
  // The origin moved to (x, y) as far as the image allows, and rendered.
  void PanTo(int x, int y);
  // The mapping the window draws and takes clicks with: ZoomStep and origin,
  // at the finer levels with their scale.
  vx::display::DisplayMapping Mapping() const;
  void WMPaint(TMessage& msg);
  // The landmark overlay of a paint while the markings are shown.
  void PaintMarkings(TDC& dc);

  // drawceph.cpp: the overlay on `dc` (client pixels times `scale`).
  void DrawCephMarkers(TDC& dc, float scale);
  // The suggestions of a walk from the awaited landmark on, over the markers.
  void DrawSuggestedMarkers(TDC& dc, float scale);
  // The short name of every marked landmark (those DrawCephMarkers crosses)
  // right of its cross, in the marker's red, when "Show Landmark Names" is
  // checked.
  void DrawCephNames(TDC& dc, float scale);
  // Phase comparison: the compared phase's tracing (set 1) in its own
  // colour, then the vectors from set 0 to set 1.
  void DrawCephVectors(TDC& dc, float scale);
  void DrawPlanLines(TDC& dc, float scale);
  // Invalidates (without erasing) the marker area of landmark `index` of set 0.
  void EraseMarkerRect(int index);
  // The overlay into an 8-bit buffer of width x height bytes, rows bottom-up
  // (the bitmap output); colours as 236 + the nearest of the 20 static
  // colours, which output colour tables hold at 236-255.
  void DrawCephMarkersForFilePrint(std::uint8_t* buffer, int width, int height, float scale);
  void DrawPlanLinesForFilePrint(std::uint8_t* buffer, int width, int height, float scale);
  // The compared tracing and the vectors the same way (phase comparison).
  void DrawCephVectorsForFilePrint(std::uint8_t* buffer, int width, int height, float scale);

  // The display size: 1024 x 720 while maximized, else the recorded size.
  std::int32_t DisplaySizeWidth() const;
  std::int32_t DisplaySizeHeight() const;

 private:
  // What a render of DisplayBits read; equal stamps render equal bits.
  struct RenderStamp {
    std::int16_t view_mode, zoom_step, origin_x, origin_y, scale_num, scale_den;
    std::int32_t width, height, image_width, image_height, scan_width, scan_height;
    std::uint64_t generation;
    const std::uint8_t *xray, *photo, *scan;
    std::size_t xray_size, photo_size, scan_size;
    bool operator==(const RenderStamp&) const = default;
  };
  RenderStamp CurrentStamp() const;
  // Renders the current view into DisplayBits; false after the message when
  // memory runs out (DisplayBits then matches the bitmap shown).
  bool RenderView();
  void RealizeDisplayPalette();
  std::optional<RenderStamp> rendered_;  // what DisplayBits holds; none when unknown
  std::uint64_t render_serial_ = 0;      // the render that made it
  void InvalidateAndUpdate();
  // Right button and wheel are ignored during a projection, a photo
  // alignment and on the scanned photo.
  bool ZoomRefused() const;
  void ZoomAndRender(bool zoom_in, int x, int y);
  // The level ZoomStep and ZoomLevel stand for (0 whenever ZoomStep is 2).
  int CurrentZoomLevel() const;
  // The display less the scroll bars a zoomed view shows.
  vx::display::DisplaySize ViewportSize() const;
  void UpdateScrollBars();
  bool panning_ = false;
  int pan_start_x_ = 0, pan_start_y_ = 0;             // client, at the press
  std::int16_t pan_origin_x_ = 0, pan_origin_y_ = 0;  // origin at the press
  // While DrawOutputOverlay draws: the mapping of the picture drawn into.
  std::optional<vx::display::DisplayMapping> output_mapping_;
  // Set 0 through the feature record into the analysis window; false (told)
  // when the record cannot be had. ComputePlan then saves the set.
  bool AnalyseLandmarks();
  // Drops of edit mode can no longer be taken back (set 0 replaced).
  void ForgetLandmarkDrops();
  // One drop of edit mode: which landmark, and where it was before.
  struct LandmarkDrop {
    int index;
    vx::CephMarkPoint before;
  };
  std::vector<LandmarkDrop> landmark_drops_;  // oldest first
  vx::CephMarkPoint picked_up_from_{};        // the carried landmark's place at pickup
  int wheel_travel_ = 0;                      // wheel travel not yet a whole notch
  // After the loaded phase's X-ray went to the bin: no images, no landmarks,
  // no analysis, the items of an empty window grayed.
  void ReturnToNoImage();
  // Landmark `index` of set 0 <- client (cx, cy) in image pixels; Valid kept.
  void SetPointFromClient(int index, int cx, int cy);
  // A new point-entry dialog for the state of 132, kept in PlanDlg; with
  // `with_accept` the one with ACCEPT POINT whatever 132 says.
  void OpenPlanDlg(bool with_accept = false);
  void ClosePlanDlg();
  // img_suggest.cpp: the inset for the entry that PlanDlg runs, on
  // ReferenceName or else the most similar traced phase; none without one.
  void OpenReferenceInset();
  void CloseReferenceInset();
  // The awaited landmark on the reference film, into the inset.
  void ShowReferencePoint();
  void ReactivatePlanDlg();
  // PointNames[CurrentPoint] into the dialog's text 154.
  void ShowAwaitedPoint();
  // The phase's ".ana" back into set 0 and analysed; without one (or when it
  // cannot be read) markings off and no valid landmark.
  void RestoreSavedPlan();
  void PlacingClick();
  void EditClick();
  void FopGuideLine(int x, int y);
  // A left click on the scanned photo while the alignment dialog is open:
  // the dialog's current point takes it and gets a red cross, then the
  // dialog moves on to the next point.
  void AlignClick(int x, int y);
  void StartMeasurement(vx::display::MeasureKind kind);
  void MeasureClick(int x, int y);
  // The pointer while a measurement is clicked: its guide follows it.
  void MeasureMove(int x, int y);
  std::optional<vx::display::ClientPoint> measure_pointer_;
  void UpdateMeasureDlg();
  vx::display::MeasureScale measure_scale_{};
  void CloseAlignDlg();
  // `dump state` keys image.*: title, view, zoom, origin, zoomlevel (the
  // wheel level as "1" ... "8"), hscroll and vscroll (the scroll bar's
  // position, empty while hidden), size, scan, display, menu.ID
  // (checked,grayed), measurements (the list lines joined by " | "),
  // measuring (kind and points clicked of one in progress, else empty), points0/points1 (X,Y,Valid
  // x 22), analysis, intensity, dialogs; for landmark entry and editing current (CurrentPoint),
  // editpoint (EditPoint), click (ClickX,ClickY), fopline (FopLineShown,StartX,StartY,EndX,EndY)
  // and pointname (the open point-entry dialog's text 154, empty without one); for the photo
  // alignment align (X,Y,Valid x 4 of AlignPoints), alignpoint (the open alignment dialog's current
  // point, -1 without one) and alignprompt (its text 164, newlines written as \n, empty without
  // one). Written by imagewin_dump.cpp, as are the two picture dumps.
  void PutState(const vx::platform::StatePut& put) const;
  std::string DumpDisplay(const std::string& path) const;      // "display": a PNG
  std::string DumpDisplayBits(const std::string& path) const;  // "displaybits": raw bytes
  vx::platform::StateProvider state_;
  vx::platform::DumpCommand dump_display_;
  vx::platform::DumpCommand dump_display_bits_;
};
