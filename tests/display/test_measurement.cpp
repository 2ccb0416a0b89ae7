/*
 * Checks measurements made from clicked points: their value in millimetres or degrees, their text,
 * and the lines that draw them. The points stay in image pixels throughout; values and labels
 * apply a MeasureScale to them, while drawing applies an OverlayView and yields client pixels.
 */
#include "display/measurement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using vx::display::ImagePoint;
using vx::display::MeasureKind;
using vx::display::Measurement;
using vx::display::MeasurementLabel;
using vx::display::MeasurementValue;
using vx::display::MeasureScale;

// 0.1 mm across, 0.2 mm down: angles and distances are taken on the film,
// not in pixels.
constexpr MeasureScale kCalibrated{0.1, 0.2, false};

TEST(Measurement, ValuesInMillimetresAndDegreesOnTheFilm) {
  struct Case {
    MeasureKind kind;
    std::vector<ImagePoint> points;
    double expected;
  };
  // For the first case 30 px across is 3 mm and 40 px down is 8 mm, so the distance is about 8.54
  // mm. An angle has its vertex at the middle point; a line angle takes the points in pairs.
  const Case cases[] = {
      {MeasureKind::kDistance, {{10, 10}, {40, 50}}, std::hypot(3.0, 8.0)},
      {MeasureKind::kDistance, {{7, 7}, {7, 7}}, 0.0},
      // 100 px right is 10 mm, 50 px down is 10 mm: 45 degrees at the vertex.
      {MeasureKind::kAngle, {{100, 0}, {0, 0}, {0, 50}}, 90.0},
      {MeasureKind::kAngle, {{100, 0}, {0, 0}, {100, 50}}, 45.0},
      {MeasureKind::kAngle, {{100, 0}, {0, 0}, {-100, 0}}, 180.0},
      // The lines as clicked: the same direction is 0, reversed is 180.
      {MeasureKind::kLineAngle, {{0, 0}, {100, 0}, {5, 5}, {105, 55}}, 45.0},
      {MeasureKind::kLineAngle, {{0, 0}, {100, 0}, {100, 9}, {0, 9}}, 180.0},
  };
  for (const Case& c : cases) {
    const std::optional<double> v = MeasurementValue({c.kind, c.points}, kCalibrated);
    // Must stop the test here, since the next line dereferences the optional.
    ASSERT_TRUE(v.has_value()) << vx::display::MeasureKindName(c.kind);
    EXPECT_NEAR(*v, c.expected, 1e-12) << vx::display::MeasureKindName(c.kind);
  }
}

TEST(Measurement, IncompleteOrDegenerateHasNoValue) {
  EXPECT_FALSE(MeasurementValue({MeasureKind::kAngle, {{1, 1}, {2, 2}}}, kCalibrated));
  // A vertex on top of another point leaves a ray without direction, so there is no angle, whereas
  // a distance between equal points is a valid 0.
  EXPECT_FALSE(MeasurementValue({MeasureKind::kAngle, {{1, 1}, {1, 1}, {5, 2}}}, kCalibrated));
  EXPECT_FALSE(
      MeasurementValue({MeasureKind::kLineAngle, {{1, 1}, {4, 4}, {3, 3}, {3, 3}}}, kCalibrated));
  EXPECT_EQ(MeasurementLabel({MeasureKind::kAngle, {{1, 1}, {1, 1}, {5, 2}}}, kCalibrated),
            "undefined");
}

TEST(Measurement, LabelsSayMillimetresDegreesAndTheFilmConvention) {
  const Measurement d{MeasureKind::kDistance, {{0, 0}, {30, 40}}};
  EXPECT_EQ(MeasurementLabel(d, {0.1, 0.1, false}), "5.00 mm");
  // The flag only adds the suffix; the number stays 5.00.
  EXPECT_EQ(MeasurementLabel(d, {0.1, 0.1, true}), "5.00 mm (film scale)");
  const Measurement a{MeasureKind::kAngle, {{10, 0}, {0, 0}, {10, 10}}};
  EXPECT_EQ(MeasurementLabel(a, {1, 1, false}), "45.0\u00b0");
  // Tabs separate the number, kind, value and points.
  EXPECT_EQ(vx::display::MeasurementListLine(2, d, {0.1, 0.1, false}),
            "2\tDistance\t5.00 mm\t(0, 0)-(30, 40)");
}

TEST(Measurement, DrawnThroughTheMappingWithACrossAtEveryPoint) {
  const vx::display::OverlayView view{{2, 0, 0}, 1.0f};
  const Measurement partial{MeasureKind::kAngle, {{100, 60}, {300, 60}}};
  // Two points of an angle: the ray from the vertex so far, two crosses.
  const auto segments = vx::display::MeasurementSegments(partial, view);
  // One ray plus two crosses of two segments each.
  ASSERT_EQ(segments.size(), 5u);
  // The ray starts at the vertex, the second point: 300 / 2 = 150, running to 100 / 2 = 50.
  EXPECT_EQ(segments[0].x1, 150);
  EXPECT_EQ(segments[0].x2, 50);
  EXPECT_EQ(segments[0].y1, 30);
  const Measurement lines{MeasureKind::kLineAngle, {{0, 0}, {20, 0}, {0, 10}, {20, 10}}};
  EXPECT_EQ(vx::display::MeasurementSegments(lines, view).size(), 2u + 8u);
  // The last point maps to (10, 5), and the label sits 8 right and 4 down from it.
  EXPECT_EQ(vx::display::MeasurementLabelAt(lines, view), (vx::display::ClientPoint{18, 9}));
}

TEST(Measurement, GuideRunsFromThePointTheNextClickJoins) {
  const vx::display::OverlayView view{{1, 0, 0}, 1.0f};
  const vx::display::ClientPoint pointer{50, 60};
  using vx::display::MeasurementGuide;
  EXPECT_FALSE(MeasurementGuide({MeasureKind::kDistance, {}}, pointer, view));
  const auto d = MeasurementGuide({MeasureKind::kDistance, {{3, 4}}}, pointer, view);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->x1, 3);
  EXPECT_EQ(d->x2, 50);
  // The third click of an angle joins the vertex (9, 9), not the first point.
  const auto vertex = MeasurementGuide({MeasureKind::kAngle, {{3, 4}, {9, 9}}}, pointer, view);
  ASSERT_TRUE(vertex);
  EXPECT_EQ(vertex->x1, 9);
  // The third click starts a second line, so there is nothing to join yet; the distance below is
  // already complete.
  EXPECT_FALSE(MeasurementGuide({MeasureKind::kLineAngle, {{3, 4}, {9, 9}}}, pointer, view));
  EXPECT_FALSE(MeasurementGuide({MeasureKind::kDistance, {{3, 4}, {9, 9}}}, pointer, view));
}

}  // namespace
