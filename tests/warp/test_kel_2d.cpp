/*
 * Checks the routines that move, turn and scale points and polygons in place, with y growing
 * downward. The polygon forms of turning and scaling work about a centroid in whole pixels, so its
 * truncation decides where the points land. Results are compared exactly except after
 * rotate_polygon, which takes degrees and gets a small tolerance.
 */
#include <gtest/gtest.h>

#include <array>

#include "warp/kel_2d.h"

namespace vx {
namespace {

TEST(Transform2d, TranslatePointAddsWholePixels) {
  point_type p{1.5f, 2.25f};
  translate_point(3, -4, p);
  EXPECT_EQ(p.x, 4.5f);
  EXPECT_EQ(p.y, -1.75f);
}

// The caller passes sine and cosine, so quarter and half turns come out exact. About (10, 20), the
// offset (1, 0) becomes (0, 1), giving (10, 21).
TEST(Transform2d, RotatePointBySineAndCosine) {
  struct Case {
    std::int16_t cx, cy;
    float s, c;
    point_type in, out;
  };
  const Case cases[] = {
      {0, 0, 0.0f, 1.0f, {3.25f, -7.5f}, {3.25f, -7.5f}},  // no turn
      {0, 0, 1.0f, 0.0f, {1.0f, 0.0f}, {0.0f, 1.0f}},      // quarter turn, clockwise on screen
      {10, 20, 1.0f, 0.0f, {11.0f, 20.0f}, {10.0f, 21.0f}},
      {10, 20, 0.0f, -1.0f, {13.0f, 24.0f}, {7.0f, 16.0f}},  // half turn
  };
  for (const Case& k : cases) {
    point_type p = k.in;
    rotate_point(k.cx, k.cy, k.s, k.c, p);
    EXPECT_EQ(p.x, k.out.x) << k.in.x << "," << k.in.y;
    EXPECT_EQ(p.y, k.out.y) << k.in.x << "," << k.in.y;
  }
}

// A positive angle turns the opposite way from a positive sine in rotate_point: about (5, 5), the
// top left corner (0, 0) goes to the bottom left (0, 10).
TEST(Transform2d, RotatePolygonQuarterTurnIsCounterClockwiseOnScreen) {
  std::array<point_type, 4> square = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
  rotate_polygon(4, square.data(), 90.0f);
  const std::array<point_type, 4> expected = {{{0, 10}, {0, 0}, {10, 0}, {10, 10}}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(square[i].x, expected[i].x, 1e-5) << i;
    EXPECT_NEAR(square[i].y, expected[i].y, 1e-5) << i;
  }
}

TEST(Transform2d, ScalePolygonAboutCentroid) {
  std::array<point_type, 4> square = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
  // The centroid is (5, 5), so corner (0, 0) has offset -5, doubled to -10, and lands at -5.
  scale_polygon(4, square.data(), 2.0f);
  EXPECT_EQ(square[0].x, -5.0f);
  EXPECT_EQ(square[0].y, -5.0f);
  EXPECT_EQ(square[2].x, 15.0f);
  EXPECT_EQ(square[2].y, 15.0f);
  point_type p{7.0f, 1.0f};
  scale_point(5, 5, 0.5f, p);
  EXPECT_EQ(p.x, 6.0f);
  EXPECT_EQ(p.y, 3.0f);
}

TEST(Transform2d, CentroidTruncatesTheRunningSums) {
  struct Case {
    std::vector<point_type> points;
    std::int16_t cx, cy;
  };
  const Case cases[] = {
      // 0.9 three times: every partial sum truncates back to 0, not 2.7.
      {{{0.9f, 0.9f}, {0.9f, 0.9f}, {0.9f, 0.9f}}, 0, 0},
      {{{0.9f, 5.5f}, {1.9f, 5.5f}}, 0, 5},        // x: 0, 1 -> 0 (an exact sum 2.8 gives 1)
      {{{-1.5f, -0.5f}, {-1.5f, -2.5f}}, -1, -1},  // -1, -2 | 0, -2 -> toward zero
      {{{3.0f, 7.0f}, {4.0f, 0.0f}}, 3, 3},        // 7/2 and 7/2 truncate
  };
  for (const Case& k : cases) {
    const centroid_type c =
        polygon_centroid(static_cast<std::int16_t>(k.points.size()), k.points.data());
    EXPECT_EQ(c.x, k.cx);
    EXPECT_EQ(c.y, k.cy);
  }
}

TEST(Transform2d, RotatePolygonTurnsAboutTheWholePixelCentroid) {
  // Centroid of these is (1, 1) after truncation, not (1.5, 1.5).
  std::array<point_type, 2> pts = {{{1.0f, 1.0f}, {2.0f, 2.0f}}};
  // The first point is the pivot and stays; the second goes to (0, 0). About (1.5, 1.5) the two
  // would swap places.
  rotate_polygon(2, pts.data(), 180.0f);
  EXPECT_NEAR(pts[0].x, 1.0f, 1e-5);
  EXPECT_NEAR(pts[0].y, 1.0f, 1e-5);
  EXPECT_NEAR(pts[1].x, 0.0f, 1e-5);
  EXPECT_NEAR(pts[1].y, 0.0f, 1e-5);
}

// With a count of 0 there is no centroid to average, and the point behind the pointer must not
// change.
TEST(Transform2d, PolygonRoutinesIgnoreAnEmptyList) {
  point_type p{1.0f, 2.0f};
  translate_polygon(0, &p, 5, 5);
  rotate_polygon(0, &p, 30.0f);
  scale_polygon(0, &p, 3.0f);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 2.0f);
  translate_polygon(1, &p, 5, -5);
  EXPECT_EQ(p.x, 6.0f);
  EXPECT_EQ(p.y, -3.0f);
}

}  // namespace
}  // namespace vx
