// The drawn anatomy of the synthetic cephalograms: a lateral skull facing
// right, laid out in an 800 x 880 design frame (x right, y down). Shared by
// the demonstration case and the family of varied films, so that both show
// the same head.
#pragma once

#include <cmath>
#include <vector>

namespace vx::demo {

inline constexpr int kDesignWidth = 800;
inline constexpr int kDesignHeight = 880;

struct Pt {
  double x, y;
};

// The soft-tissue profile, facing right, from the crown round to the neck.
inline const std::vector<Pt> kProfile = {
    {360, 40},  {470, 55},  {575, 110}, {640, 200}, {652, 290}, {650, 330}, {690, 385},
    {732, 430}, {712, 462}, {672, 480}, {684, 505}, {692, 540}, {676, 568}, {688, 600},
    {678, 632}, {660, 660}, {672, 700}, {650, 752}, {600, 778}, {520, 800}, {470, 880},
    {130, 880}, {90, 640},  {70, 420},  {110, 220}, {210, 90},
};
inline const std::vector<Pt> kMaxilla = {{470, 450}, {600, 430}, {640, 470},
                                         {648, 560}, {600, 575}, {480, 560}};
inline const std::vector<Pt> kMandible = {{420, 560}, {480, 610}, {600, 595},
                                          {640, 600}, {648, 700}, {620, 760},
                                          {560, 765}, {430, 700}, {390, 640}};

inline bool Inside(const std::vector<Pt>& poly, double x, double y) {
  bool in = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    if ((poly[i].y > y) != (poly[j].y > y) &&
        x < (poly[j].x - poly[i].x) * (y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
      in = !in;
  }
  return in;
}

inline double Ellipse(double x, double y, double cx, double cy, double rx, double ry) {
  double dx = (x - cx) / rx, dy = (y - cy) / ry;
  return dx * dx + dy * dy;
}

inline double Segment(double x, double y, Pt a, Pt b) {
  double vx = b.x - a.x, vy = b.y - a.y;
  double t = ((x - a.x) * vx + (y - a.y) * vy) / (vx * vx + vy * vy);
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  double dx = x - (a.x + t * vx), dy = y - (a.y + t * vy);
  return std::sqrt(dx * dx + dy * dy);
}

// The grey (0..63, before film grain) of design point `d`; the upper incisor
// is tested at `t` (it moves on its own in a treated phase) up to `upper_tip`.
inline double AnatomyGrey(Pt d, Pt t, Pt upper_tip) {
  const double x = d.x, y = d.y;
  double v = 3;
  if (Inside(kProfile, x, y)) v = 13;
  double skull = Ellipse(x, y, 345, 300, 285, 250);
  if (skull < 1.0) v = 20 + 8 * (1 - skull);
  if (skull >= 0.86 && skull < 1.0) v = 52;
  if (Ellipse(x, y, 360, 330, 32, 24) < 1.0) v = 12;  // sella turcica
  if (Ellipse(x, y, 565, 345, 48, 40) < 1.0) v = 15;  // orbit
  if (Ellipse(x, y, 255, 410, 16, 14) < 1.0) v = 8;   // ear canal
  if (Inside(kMaxilla, x, y)) v = 36;
  if (Inside(kMandible, x, y)) v = 40;
  if (Segment(t.x, t.y, {605, 480}, upper_tip) < 7) v = 60;  // upper incisor
  if (Segment(x, y, {600, 660}, {632, 575}) < 7) v = 58;     // lower incisor
  for (int m = 0; m < 3; ++m)                                // molars
    if (Ellipse(x, y, 500 + 38 * m, 585, 16, 22) < 1.0) v = 55;
  return v;
}

// Design positions of the landmarks in table order for the first 22 (the
// untreated face); Gnathion and Gonion on the mandible's contour.
inline constexpr double kDesignLandmarks[22][2] = {
    {732, 430}, {672, 480}, {692, 540}, {688, 600}, {672, 700}, {255, 410}, {248, 396}, {360, 330},
    {620, 300}, {560, 388}, {626, 492}, {605, 480}, {640, 584}, {470, 556}, {642, 582}, {632, 578},
    {600, 660}, {618, 648}, {628, 702}, {602, 748}, {632, 735}, {406, 664},
};

}  // namespace vx::demo
