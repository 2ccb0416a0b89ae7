// Measurements the user clicks on the image: a distance (two points), an
// angle (three, the vertex second) and the angle between two lines (four:
// the first line from point 0 to 1, the second from 2 to 3).
//
// Points are X-ray image pixels (x right, y down). Values are computed in
// double precision in millimetres on the film, with the phase's millimetres
// per image pixel across and down (its calibration, or the film convention),
// so a non-square pixel bends angles as the film does. Nothing here fails:
// a value that does not exist (coincident points) is std::nullopt.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "display/display_mapping.h"
#include "display/overlay_geometry.h"

namespace vx::display {

enum class MeasureKind { kDistance, kAngle, kLineAngle };

// Clicks a measurement of that kind takes: 2, 3 or 4.
std::size_t ClicksFor(MeasureKind kind);

struct Measurement {
  MeasureKind kind = MeasureKind::kDistance;
  std::vector<ImagePoint> points;  // ClicksFor(kind) when complete
  bool complete() const { return points.size() == ClicksFor(kind); }
};

struct MeasureScale {
  double mm_per_pixel_x = 0;  // across
  double mm_per_pixel_y = 0;  // down
  bool film = true;           // the film convention (no calibration)
};

// Millimetres for a distance; degrees from 0 to 180 for the angles: at the
// vertex between the rays to the first and third points, or between the
// directions of the two lines as clicked (first click to second of each).
// nullopt for an incomplete measurement or one whose rays or lines have no
// length.
std::optional<double> MeasurementValue(const Measurement& m, const MeasureScale& scale);

// The value as shown beside the drawing and in the list: "23.45 mm",
// "112.3°" (UTF-8), "undefined" without one; " (film scale)" after it at
// the film convention.
std::string MeasurementLabel(const Measurement& m, const MeasureScale& scale);

// The scale the values use, for the list: "Scale: 0.1000 x 0.1000 mm/pixel
// (calibration)" or "Scale: film convention, 0.1469 x 0.1407 mm/pixel (no
// calibration)".
std::string MeasureScaleLine(const MeasureScale& scale);

// "Distance", "Angle" or "Angle between lines".
const char* MeasureKindName(MeasureKind kind);

// One line of the list and of the clipboard: "1  Distance  23.45 mm  (120,
// 344)-(410, 380)", fields separated by tabs.
std::string MeasurementListLine(std::size_t number, const Measurement& m,
                                const MeasureScale& scale);

inline constexpr OverlayColour kMeasureColour{255, 255, 255};

// What a measurement draws, in client pixels through `view`: its lines
// (distance: the segment; angle: both rays from the vertex; two lines: each
// segment), and a small cross at every clicked point (the only drawing while
// fewer points than its kind takes are clicked).
std::vector<OverlaySegment> MeasurementSegments(const Measurement& m, const OverlayView& view);

// While a measurement is being clicked, the guide from the point the next
// click joins to the pointer (client pixels): the last point of a distance
// or an angle, the first point of the line being drawn of two lines. None
// before the first click and when the next click starts the second line.
std::optional<OverlaySegment> MeasurementGuide(const Measurement& m, ClientPoint pointer,
                                               const OverlayView& view);

// Where its label goes: the cell's top-left corner kLabelGap right of and
// below the last clicked point.
ClientPoint MeasurementLabelAt(const Measurement& m, const OverlayView& view);

}  // namespace vx::display
