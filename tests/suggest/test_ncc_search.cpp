/*
 * Checks a normalised cross-correlation search against the same score worked out directly in
 * double precision, then checks the sub-pixel peak read from its map. Planes are made in memory, a
 * patch is cut from one, and the patch is searched for in the same plane or in a shifted one.
 */
#include "suggest/ncc_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using vx::suggest::FindPeak;
using vx::suggest::NccSearch;
using vx::suggest::Patch;
using vx::suggest::PlaneView;

// view() hands out a pointer into px, so the plane must outlive its view and px must not grow
// meanwhile.
struct Plane {
  int w, h;
  std::vector<float> px;
  PlaneView view() const { return {px.data(), w, h, w}; }
  float at(int x, int y) const {
    // Beyond the edge the nearest edge pixel repeats: x = -3 reads column 0 and x = w reads column
    // w - 1. The search has to follow the same rule for its scores to agree.
    x = x < 0 ? 0 : (x >= w ? w - 1 : x);
    y = y < 0 ? 0 : (y >= h ? h - 1 : y);
    return px[static_cast<std::size_t>(y) * w + x];
  }
};

// A smooth pattern of blobs: a peak that a parabola fits well.
float Blobs(double x, double y) {
  const double a = std::exp(-((x - 20.3) * (x - 20.3) + (y - 15.6) * (y - 15.6)) / 18.0);
  const double b = std::exp(-((x - 27.0) * (x - 27.0) + (y - 11.0) * (y - 11.0)) / 8.0);
  return static_cast<float>(200 * a + 90 * b + 10);
}

// Subtracting the shift moves the pattern the positive way: with dx = 2.25 the blob at 20.3 lies
// at 22.55.
Plane BlobPlane(double dx, double dy) {
  Plane p{48, 40, {}};
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) p.px.push_back(Blobs(x - dx, y - dy));
  return p;
}

Patch Cut(const Plane& p, int cx, int cy, int half) {
  Patch patch;
  patch.half = half;
  for (int y = -half; y <= half; ++y)
    for (int x = -half; x <= half; ++x)
      patch.pixels.push_back(static_cast<std::uint8_t>(std::lround(p.at(cx + x, cy + y))));
  return patch;
}

// The score straight from its definition, in double.
double DirectNcc(const Plane& p, const Patch& t, int cx, int cy) {
  const int side = t.side(), n = side * side;
  double tm = 0, im = 0;
  for (int i = 0; i < n; ++i) tm += t.pixels[static_cast<std::size_t>(i)];
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) im += p.at(cx - t.half + x, cy - t.half + y);
  tm /= n;
  im /= n;
  double st = 0, si = 0, sti = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double a = t.pixels[static_cast<std::size_t>(y) * side + x] - tm;
      const double b = p.at(cx - t.half + x, cy - t.half + y) - im;
      st += a * a;
      si += b * b;
      sti += a * b;
    }
  // A flat patch or window has no variance and would give 0 / 0, so its score is set to 0.
  return st > 0 && si > 0 ? sti / std::sqrt(st * si) : 0;
}

TEST(NccSearch, ScoresMatchTheDefinitionIncludingBeyondThePlaneEdge) {
  Plane p{30, 26, {}};
  unsigned s = 12345;
  for (int i = 0; i < p.w * p.h; ++i) {
    // A fixed seed and wrapping unsigned arithmetic repeat the same noise on each run. The upper
    // bits are used because the low bits of such a generator repeat quickly.
    s = s * 1103515245u + 12345u;
    p.px.push_back(static_cast<float>((s >> 16) % 256));
  }
  const Patch t = Cut(p, 10, 9, 4);
  // Centres from outside the left and top edges to inside.
  const auto map = NccSearch(p.view(), t, -3, 14, -2, 12);
  // Both ends of a range count: -3 to 14 makes 18 columns and -2 to 12 makes 15 rows.
  ASSERT_EQ(map.w, 18);
  ASSERT_EQ(map.h, 15);
  for (int y = -2; y <= 12; ++y)
    for (int x = -3; x <= 14; ++x)
      EXPECT_NEAR(map.at(x, y), DirectNcc(p, t, x, y), 2e-4) << x << "," << y;
  EXPECT_NEAR(map.at(10, 9), 1.0, 1e-5);
}

TEST(NccSearch, FlatPatchOrFlatPlaneScoresZero) {
  Plane flat{20, 20, std::vector<float>(400, 7.0f)};
  const Patch t = Cut(BlobPlane(0, 0), 20, 15, 3);
  const auto map = NccSearch(flat.view(), t, 5, 10, 5, 10);
  for (float v : map.score) EXPECT_EQ(v, 0.0f);
  Patch level;
  level.half = 2;
  level.pixels.assign(25, 9);
  const auto map2 = NccSearch(BlobPlane(0, 0).view(), level, 10, 12, 10, 12);
  for (float v : map2.score) EXPECT_EQ(v, 0.0f);
}

TEST(NccSearch, ParabolicPeakFindsAFractionalShift) {
  const Plane base = BlobPlane(0, 0);
  const Patch t = Cut(base, 20, 16, 7);
  for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {0.4, -0.3}, {-1.35, 0.8}, {2.25, 1.6}}) {
    const Plane moved = BlobPlane(dx, dy);
    // The range leaves room around the largest shift, so the peak has neighbours on both sides for
    // the parabola.
    const auto peak = FindPeak(NccSearch(moved.view(), t, 14, 26, 10, 22));
    EXPECT_NEAR(peak.x, 20 + dx, 0.15) << dx;
    EXPECT_NEAR(peak.y, 16 + dy, 0.15) << dy;
    EXPECT_GT(peak.score, 0.98f);
  }
}

TEST(NccSearch, PeakAtTheMapEdgeIsTheWholePixel) {
  const Plane base = BlobPlane(0, 0);
  const Patch t = Cut(base, 20, 16, 6);
  // The true centre (20, 16) lies left of the searched range: the best is at its edge.
  const auto peak = FindPeak(NccSearch(base.view(), t, 23, 27, 16, 16));
  // Exact comparison is right here: without a neighbour on each side there is no fraction to add.
  EXPECT_EQ(peak.x, 23.0);
  EXPECT_EQ(peak.y, 16.0);
}

}  // namespace
