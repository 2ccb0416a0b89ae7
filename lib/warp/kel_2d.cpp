/*
 * Moves float points in place by whole-pixel offsets or about whole-pixel centres. The polygon
 * functions fix the centre once from the unmoved points, then apply the single-point step to each.
 */
#include "warp/kel_2d.h"

#include <cmath>

namespace vx {
namespace {

// trunc toward zero into int16; out-of-range values saturate instead of
// being undefined.
std::int16_t TruncToInt16(float v) {
  // Only NaN differs from itself; it would pass both range checks and reach an undefined cast.
  if (!(v == v)) return 0;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(v);
}

}  // namespace

void translate_point(std::int16_t dx, std::int16_t dy, point_type& p) {
  p.x = p.x + static_cast<float>(dx);
  p.y = p.y + static_cast<float>(dy);
}

void rotate_point(std::int16_t cx, std::int16_t cy, float s, float c, point_type& p) {
  const float fcx = static_cast<float>(cx);
  const float fcy = static_cast<float>(cy);
  const float u = p.x - fcx;
  const float v = p.y - fcy;
  const float ru = u * c - v * s;
  const float rv = v * c + u * s;
  // Written only after both results exist, as each needs the old x and y.
  p.x = ru + fcx;
  p.y = rv + fcy;
}

void scale_point(std::int16_t cx, std::int16_t cy, float k, point_type& p) {
  const float fcx = static_cast<float>(cx);
  const float fcy = static_cast<float>(cy);
  const float u = p.x - fcx;
  const float v = p.y - fcy;
  const float su = u * k;
  const float sv = v * k;
  p.x = su + fcx;
  p.y = sv + fcy;
}

void translate_polygon(std::int16_t n, point_type* points, std::int16_t dx, std::int16_t dy) {
  for (int i = 0; i < n; ++i) translate_point(dx, dy, points[i]);
}

centroid_type polygon_centroid(std::int16_t n, const point_type* points) {
  std::int16_t sx = 0, sy = 0;
  for (int i = 0; i < n; ++i) {
    // Truncating at every step loses fractions: three points at x = 1.6 give sums 1, 2 and 3,
    // hence a centroid of 1.
    sx = TruncToInt16(static_cast<float>(sx) + points[i].x);
    sy = TruncToInt16(static_cast<float>(sy) + points[i].y);
  }
  centroid_type c;
  if (n > 0) {
    c.x = static_cast<std::int16_t>(sx / n);
    c.y = static_cast<std::int16_t>(sy / n);
  }
  return c;
}

void rotate_polygon(std::int16_t n, point_type* points, float degrees) {
  if (n <= 0) return;
  // Taken before any point moves; recomputing it in the loop would shift the centre.
  const centroid_type centre = polygon_centroid(n, points);
  // The minus makes positive angles counter-clockwise: 90 degrees gives s = -1, so a point one
  // pixel right of the centre lands one pixel above it.
  const float theta = static_cast<float>(-degrees * 0.0174532925199433);
  const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
  const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
  for (int i = 0; i < n; ++i) rotate_point(centre.x, centre.y, s, c, points[i]);
}

void scale_polygon(std::int16_t n, point_type* points, float k) {
  if (n <= 0) return;
  const centroid_type centre = polygon_centroid(n, points);
  for (int i = 0; i < n; ++i) scale_point(centre.x, centre.y, k, points[i]);
}

}  // namespace vx
