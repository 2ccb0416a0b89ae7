// What the image window draws over its picture, as line segments in client
// pixels. The platform draws each segment with a solid pen of `pen_width`
// pixels from (x1, y1) to (x2, y2), leaving out the end pixel itself.
//
// Landmarks are read in X-ray image pixels and placed through the display
// mapping, then multiplied by the overlay scale (1.0 on the screen):
// trunc(scale * (v div step - origin)).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ceph/landmarks.h"
#include "display/display_mapping.h"

namespace vx::display {

struct OverlayColour {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const OverlayColour&, const OverlayColour&) = default;
};

inline constexpr OverlayColour kOverlayRed{255, 0, 0};
inline constexpr OverlayColour kOverlayBlue{0, 0, 255};
inline constexpr OverlayColour kOverlayMagenta{255, 0, 255};
inline constexpr OverlayColour kOverlayYellow{255, 255, 0};
inline constexpr OverlayColour kOverlayGreen{0, 255, 0};
inline constexpr OverlayColour kOverlayCyan{0, 255, 255};

inline constexpr int kOverlayPenWidth = 2;

struct OverlaySegment {
  std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  OverlayColour colour;
  int pen_width = kOverlayPenWidth;
  friend bool operator==(const OverlaySegment&, const OverlaySegment&) = default;
};

// The window's mapping plus the overlay scale.
struct OverlayView {
  DisplayMapping mapping;
  float scale = 1.0f;
};

// Half the length of a marker stroke on the screen and in file prints.
inline constexpr int kMarkerHalfSize = 5;
inline constexpr int kFilePrintMarkerHalfSize = 6;

// Red crosses at the leading run of valid landmarks among indices 0-19 of
// `set0` (the first invalid landmark ends the run) and, once that run holds
// all 20, at Gnathion and Gonion where they are valid: per landmark a
// horizontal then a vertical stroke of +-5 client pixels. When `edit_mode` is on and the
// landmark's index equals `edit_point`, its cross is followed by the four
// sides of the square (x-5, y-5), (x+5, y-5), (x+5, y+5), (x-5, y+5).
std::vector<OverlaySegment> CephMarkerSegments(const CephPointSet& set0, const OverlayView& view,
                                               int edit_point, bool edit_mode);

// A text drawn over the picture: `text` with its cell's top-left corner at
// (x, y), client pixels.
struct OverlayLabel {
  std::int32_t x = 0, y = 0;
  const char* text = "";
  OverlayColour colour;
  // By the text, not the pointer: equal literals need not share an address.
  friend bool operator==(const OverlayLabel& a, const OverlayLabel& b) {
    return a.x == b.x && a.y == b.y && std::string_view(a.text) == std::string_view(b.text) &&
           a.colour == b.colour;
  }
};

// The short name (kLandmarkShortNames) of every landmark CephMarkerSegments
// crosses, in the marker's red: the text cell starts kLabelGap pixels right of
// the cross's arm (clear of the 2-pixel pen) and is centred on the cross
// vertically, for text cells `text_height` pixels high.
inline constexpr int kLabelGap = 4;
std::vector<OverlayLabel> CephMarkerLabels(const CephPointSet& set0, const OverlayView& view,
                                           int text_height);

// The further landmarks (stem + ".lmk") that are placed, as the crosses of
// CephMarkerSegments with arms of `half` pixels; `edit_point` is a
// kLandmarkTable index (the square goes round the one carried in edit mode).
// Their short names as CephMarkerLabels places them.
std::vector<OverlaySegment> ExtraMarkerSegments(const ExtraPointSet& extra, const OverlayView& view,
                                                int edit_point, bool edit_mode,
                                                int half = kMarkerHalfSize);
std::vector<OverlayLabel> ExtraMarkerLabels(const ExtraPointSet& extra, const OverlayView& view,
                                            int text_height);

// The landmarks suggested and not yet accepted: from index `first` to the
// last entered landmark, every valid one of set 0 with `suggested` set gets
// a cyan diagonal cross of +-kMarkerHalfSize, and those with `check` set
// also a yellow square of +-kCheckHalfSize around it.
inline constexpr int kCheckHalfSize = 9;
std::vector<OverlaySegment> SuggestedMarkerSegments(
    const CephPointSet& set0, const std::array<bool, kLandmarkCount>& suggested,
    const std::array<bool, kLandmarkCount>& check, int first, const OverlayView& view);

// The same crosses with +-6 strokes and never a square, for drawing into a
// pixel buffer.
std::vector<OverlaySegment> CephMarkerSegmentsForFilePrint(const CephPointSet& set0,
                                                           const OverlayView& view);

// Yellow lines from each landmark of set 0 to the same landmark of set 1, for
// indices 0, 1, ... while both are valid, at most up to 19.
std::vector<OverlaySegment> CephVectorSegments(const CephPointSet& set0, const CephPointSet& set1,
                                               const OverlayView& view);

// The analysis lines of set 0, in drawing order (12 segments: line 10 is two):
//   S-N magenta; Po-N, Po-A, Po-B blue; lower incisor, upper incisor and
//   E-line red; occlusal plane magenta; Frankfort Po -> Po + F yellow;
//   A -> A + P and A -> A - P green; B -> B - Q cyan.
// F, P and Q are worked out in image pixels by ScaleVectorToLength. The same
// end points serve the file-print variant.
std::vector<OverlaySegment> PlanLineSegments(const CephPointSet& set0, const OverlayView& view);

// The compared phase's tracing in a phase comparison, in its own colour:
// the crosses of its landmarks 0-19 (20 and 21 are not superimposed) and,
// when all of them are placed, its analysis lines as PlanLineSegments
// draws this phase's. Every segment in kComparisonColour.
inline constexpr OverlayColour kComparisonColour{255, 255, 255};
std::vector<OverlaySegment> ComparisonTracingSegments(const CephPointSet& set1,
                                                      const OverlayView& view);

// What a paint draws over the picture, from the window's state.
struct PaintOverlayState {
  bool markings_shown = false;     // Toggle Markings checked
  bool comparison_shown = false;   // Phase Comparison checked
  bool analysis_computed = false;  // CephAnalysisComputed
  bool edit_mode = false;          // Edit Ceph Points checked
  int edit_point = -1;             // EditPoint
  bool fop_line_shown = false;     // FopLineShown
  // The FOP guide line, already in client pixels (drawn as it stands).
  std::int32_t fop_start_x = 0, fop_start_y = 0, fop_end_x = 0, fop_end_y = 0;
};

// The paint overlay: nothing unless the markings are shown; then the markers,
// followed by exactly one of the comparison vectors (comparison shown), the
// red FOP guide line (guide line shown) or the analysis lines (analysis
// computed).
std::vector<OverlaySegment> PaintOverlaySegments(const CephPointSet& set0, const CephPointSet& set1,
                                                 const OverlayView& view,
                                                 const PaintOverlayState& state);

// An integer vector in image pixels.
struct PixelVector {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PixelVector&, const PixelVector&) = default;
};

// (a, b) scaled to `length`: each component times the single-precision factor
// length / sqrt(a*a + b*b) (square root in double), truncated toward zero. A
// zero vector stays zero. The sum of squares is formed in 64 bits.
PixelVector ScaleVectorToLength(std::int32_t a, std::int32_t b, std::int32_t length);

// The offsets of the constructed analysis lines, in image pixels.
struct PlanOffsets {
  PixelVector f;  // Porion -> Orbitale scaled to 800: the Frankfort horizontal
  PixelVector p;  // the Frankfort direction turned a right angle, scaled to 400
  PixelVector q;  // FOP Rear -> FOP Front turned a right angle, scaled to 350
  friend bool operator==(const PlanOffsets&, const PlanOffsets&) = default;
};
PlanOffsets ComputePlanOffsets(const CephPointSet& set0);

// Client rectangle to invalidate around landmark `index` of set 0: from
// (x-6, y-6) to (x+6, y+6) around its client position (no scale), or
// (0, 0)-(1, 1) when the landmark is not valid or the index is outside 0-21.
struct ClientRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const ClientRect&, const ClientRect&) = default;
};
ClientRect MarkerEraseRect(const CephPointSet& set0, int index, const DisplayMapping& mapping);

}  // namespace vx::display
