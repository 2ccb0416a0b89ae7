/*
 * Turns clicked image points into a distance or angle, its text, and the overlay lines that show
 * it. Values are computed from the image points in millimetres, while drawing maps the same points
 * through ImageToClientScaled, so zooming or panning changes the picture but not the number. Label
 * and list text both go through MeasurementValue, whose empty result becomes "undefined". Nothing
 * is kept between calls; the kind and the number of points clicked so far decide what each
 * function returns.
 */
#include "display/measurement.h"

#include <cmath>
#include <cstdio>

namespace vx::display {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPointCross = 4;

struct Vec {
  double x = 0, y = 0;
};

// Each axis is scaled before any length or angle is taken, since non-square pixels would otherwise
// distort both. At 0.1 x 0.2 mm, a move of (3, 4) pixels becomes (0.3, 0.8).
Vec Millimetres(const ImagePoint& from, const ImagePoint& to, const MeasureScale& s) {
  return {(to.x - from.x) * s.mm_per_pixel_x, (to.y - from.y) * s.mm_per_pixel_y};
}

// Using atan2 avoids normalising the vectors and needs no clamp, as acos would. The absolute cross
// product drops the turning direction, keeping the result within 0 to 180: (1, 0) and (-1, 1) give
// cross 1, dot -1, so 135 degrees. Zero vectors are rejected first because atan2(0, 0) would pass
// as a real 0.
std::optional<double> AngleBetween(const Vec& a, const Vec& b) {
  if ((a.x == 0 && a.y == 0) || (b.x == 0 && b.y == 0)) return std::nullopt;
  const double cross = a.x * b.y - a.y * b.x;
  const double dot = a.x * b.x + a.y * b.y;
  return std::atan2(std::fabs(cross), dot) * 180.0 / kPi;
}

}  // namespace

std::size_t ClicksFor(MeasureKind kind) {
  switch (kind) {
    case MeasureKind::kDistance:
      return 2;
    case MeasureKind::kAngle:
      return 3;
    case MeasureKind::kLineAngle:
      return 4;
  }
  return 2;
}

std::optional<double> MeasurementValue(const Measurement& m, const MeasureScale& scale) {
  // Guards the fixed indices below: a complete measurement has exactly the points its kind reads.
  if (!m.complete()) return std::nullopt;
  const std::vector<ImagePoint>& p = m.points;
  switch (m.kind) {
    case MeasureKind::kDistance: {
      const Vec d = Millimetres(p[0], p[1], scale);
      return std::hypot(d.x, d.y);
    }
    case MeasureKind::kAngle:
      return AngleBetween(Millimetres(p[1], p[0], scale), Millimetres(p[1], p[2], scale));
    case MeasureKind::kLineAngle:
      // Click order matters: reversing one line turns 30 degrees into 150.
      return AngleBetween(Millimetres(p[0], p[1], scale), Millimetres(p[2], p[3], scale));
  }
  return std::nullopt;
}

std::string MeasurementLabel(const Measurement& m, const MeasureScale& scale) {
  const std::optional<double> v = MeasurementValue(m, scale);
  char text[64];
  if (!v) {
    std::snprintf(text, sizeof text, "undefined");
  } else if (m.kind == MeasureKind::kDistance) {
    std::snprintf(text, sizeof text, "%.2f mm", *v);
  } else {
    std::snprintf(text, sizeof text, "%.1f\u00b0", *v);
  }
  std::string label = text;
  // The C locale's point whatever the user's locale.
  for (char& c : label)
    if (c == ',') c = '.';
  if (scale.film) label += " (film scale)";
  return label;
}

std::string MeasureScaleLine(const MeasureScale& scale) {
  char text[128];
  std::snprintf(text, sizeof text,
                scale.film ? "Scale: film convention, %.4f x %.4f mm/pixel (no calibration)"
                           : "Scale: %.4f x %.4f mm/pixel (calibration)",
                scale.mm_per_pixel_x, scale.mm_per_pixel_y);
  return text;
}

const char* MeasureKindName(MeasureKind kind) {
  switch (kind) {
    case MeasureKind::kDistance:
      return "Distance";
    case MeasureKind::kAngle:
      return "Angle";
    case MeasureKind::kLineAngle:
      return "Angle between lines";
  }
  return "";
}

std::string MeasurementListLine(std::size_t number, const Measurement& m,
                                const MeasureScale& scale) {
  std::string line = std::to_string(number) + "\t" + MeasureKindName(m.kind) + "\t" +
                     MeasurementLabel(m, scale) + "\t";
  for (std::size_t i = 0; i < m.points.size(); ++i) {
    if (i > 0) line += "-";
    line += "(" + std::to_string(m.points[i].x) + ", " + std::to_string(m.points[i].y) + ")";
  }
  return line;
}

std::vector<OverlaySegment> MeasurementSegments(const Measurement& m, const OverlayView& view) {
  std::vector<OverlaySegment> out;
  std::vector<ClientPoint> c;
  for (const ImagePoint& p : m.points)
    c.push_back(ImageToClientScaled(p.x, p.y, view.mapping, view.scale));
  // Skips a line whose end is not clicked yet, so an angle with two points already shows its first
  // ray.
  const auto line = [&](std::size_t a, std::size_t b) {
    if (a < c.size() && b < c.size())
      out.push_back({c[a].x, c[a].y, c[b].x, c[b].y, kMeasureColour});
  };
  switch (m.kind) {
    case MeasureKind::kDistance:
      line(0, 1);
      break;
    case MeasureKind::kAngle:
      line(1, 0);
      line(1, 2);
      break;
    case MeasureKind::kLineAngle:
      line(0, 1);
      line(2, 3);
      break;
  }
  for (const ClientPoint& p : c) {
    // The far end is one further out: around x = 100 the arm runs from 96 to 105, which is
    // symmetric when the end pixel is left undrawn.
    out.push_back({p.x - kPointCross, p.y, p.x + kPointCross + 1, p.y, kMeasureColour});
    out.push_back({p.x, p.y - kPointCross, p.x, p.y + kPointCross + 1, kMeasureColour});
  }
  return out;
}

std::optional<OverlaySegment> MeasurementGuide(const Measurement& m, ClientPoint pointer,
                                               const OverlayView& view) {
  const std::size_t n = m.points.size();
  if (n == 0 || m.complete()) return std::nullopt;
  // The third click starts a new line, so nothing joins it to point 1.
  if (m.kind == MeasureKind::kLineAngle && n == 2) return std::nullopt;
  const ImagePoint& from = m.points[n - 1];
  const ClientPoint c = ImageToClientScaled(from.x, from.y, view.mapping, view.scale);
  return OverlaySegment{c.x, c.y, pointer.x, pointer.y, kMeasureColour, 1};
}

ClientPoint MeasurementLabelAt(const Measurement& m, const OverlayView& view) {
  if (m.points.empty()) return {};
  const ImagePoint& last = m.points.back();
  const ClientPoint c = ImageToClientScaled(last.x, last.y, view.mapping, view.scale);
  // The extra kPointCross moves the label past the cross's right arm.
  return {c.x + kLabelGap + kPointCross, c.y + kLabelGap};
}

}  // namespace vx::display
