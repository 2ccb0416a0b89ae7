/*
 * Lays a second landmark set over a first one by their Sella-Nasion lines. Set 1 is changed in
 * place: it is shifted until the Sellas meet, then turned about that common point by the
 * difference of the two line angles. Coordinates go through float and are truncated back to 16
 * bits after each of the two passes.
 */
#include "display/phase_comparison.h"

#include <cmath>

#include "warp/kel_2d.h"

namespace vx::display {
namespace {

std::int16_t TruncToInt16(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(v);
}

std::int16_t ClampToInt16(std::int32_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<std::int16_t>(v);
}

bool SellaNasionCoincide(const CephPointSet& set) {
  return set[kSella].X == set[kNasion].X && set[kSella].Y == set[kNasion].Y;
}

point_type ToPoint(const CephMarkPoint& p) {
  return {static_cast<float>(p.X), static_cast<float>(p.Y)};
}

void StoreBack(const point_type& p, CephMarkPoint& m) {
  m.X = TruncToInt16(p.x);
  m.Y = TruncToInt16(p.y);
}

}  // namespace

// The result lies above -pi/2 and up to pi/2. A vertical line is answered before the division and
// gives pi/2 whether Nasion is above or below Sella.
float SellaNasionAngle(const CephPointSet& set) {
  const float dx = static_cast<float>(set[kNasion].X - set[kSella].X);
  const float dy = static_cast<float>(set[kNasion].Y - set[kSella].Y);
  if (dx == 0.0f) return 1.5707964f;
  return static_cast<float>(std::atan(static_cast<double>(dy) / static_cast<double>(dx)));
}

SuperimposeOutcome SuperimposeOnSellaNasion(const CephPointSet& set0, CephPointSet& set1) {
  SuperimposeOutcome out;
  // With Sella at 500 in set 0 and 460 in set 1, dx is 40.
  out.dx = ClampToInt16(set0[kSella].X - set1[kSella].X);
  out.dy = ClampToInt16(set0[kSella].Y - set1[kSella].Y);
  // The shift has to precede the turn, because the turn uses set 0's Sella as its centre.
  // Landmarks from kEnteredLandmarkCount on are not moved.
  for (int i = 0; i < kEnteredLandmarkCount; ++i) {
    point_type p = ToPoint(set1[i]);
    translate_point(out.dx, out.dy, p);
    StoreBack(p, set1[i]);
  }

  // With Sella on Nasion the quotient is 0/0 (or a vertical line by
  // convention); turning set 1 by such an angle would be arbitrary.
  if (SellaNasionCoincide(set0) || SellaNasionCoincide(set1)) {
    // The shift made above stays in set 1; only the turn is left out.
    out.direction_defined = false;
    return out;
  }
  const float alpha0 = SellaNasionAngle(set0);
  const float alpha1 = SellaNasionAngle(set1);
  out.theta = alpha0 - alpha1;
  // Equal angles need no turn, so the shifted coordinates stand and rotated is not set.
  if (out.theta == 0.0f) return out;
  const float s = static_cast<float>(std::sin(static_cast<double>(out.theta)));
  const float c = static_cast<float>(std::cos(static_cast<double>(out.theta)));
  const std::int16_t cx = set0[kSella].X;
  const std::int16_t cy = set0[kSella].Y;
  for (int i = 0; i < kEnteredLandmarkCount; ++i) {
    point_type p = ToPoint(set1[i]);
    rotate_point(cx, cy, s, c, p);
    StoreBack(p, set1[i]);
  }
  out.rotated = true;
  return out;
}

}  // namespace vx::display
