/*
 * Checks the synthetic films and the case folders written from them. A film follows from its seed
 * and index alone, which is what lets the last test compare a file on disk with a film drawn
 * afresh.
 */
#include "demo_family.h"

#include <gtest/gtest.h>

#include <cmath>

#include "casefiles/points_file.h"
#include "support/temp_dir.h"

namespace {

using vx::demo::DrawDemoFilm;

TEST(DemoFamily, FilmsAreAFunctionOfSeedAndIndexAndDiffer) {
  const auto a = DrawDemoFilm(5, 3), b = DrawDemoFilm(5, 3);
  EXPECT_EQ(a.xray.pixels, b.xray.pixels);
  EXPECT_EQ(a.landmarks, b.landmarks);
  const auto c = DrawDemoFilm(5, 4), d = DrawDemoFilm(6, 3);
  EXPECT_NE(a.landmarks, c.landmarks);
  EXPECT_NE(a.xray.pixels, d.xray.pixels);
  // Shapes and placement vary by several millimetres (about 4 pixels a mm).
  double most = 0;
  // Takes the largest move of any one landmark between two films of the same seed; 12 pixels are
  // about 3 mm.
  for (int i = 0; i < 22; ++i)
    most = std::max(most, std::hypot(a.truth[i][0] - c.truth[i][0], a.truth[i][1] - c.truth[i][1]));
  EXPECT_GT(most, 12.0);
}

TEST(DemoFamily, LandmarksLieOnTheFilmAndPorionOnTheRingTop) {
  for (int i = 0; i < 12; ++i) {
    const auto f = DrawDemoFilm(11, i);
    ASSERT_EQ(f.xray.width, 800);
    ASSERT_EQ(f.xray.height, 880);
    for (int k = 0; k < 22; ++k) {
      EXPECT_EQ(f.landmarks[k].Valid, 1);
      EXPECT_GE(f.landmarks[k].X, 0);
      EXPECT_LT(f.landmarks[k].X, 800);
      EXPECT_GE(f.landmarks[k].Y, 0);
      EXPECT_LT(f.landmarks[k].Y, 880);
      // The stored landmark is a whole pixel and the truth is not, so rounding to the nearest may
      // move it by half a pixel at most.
      EXPECT_LE(std::fabs(f.landmarks[k].X - f.truth[k][0]), 0.5);
    }
    EXPECT_NEAR(f.truth[vx::kPorion][0], f.ring_x, 1e-9);
    EXPECT_NEAR(f.truth[vx::kPorion][1], f.ring_y - f.ring_radius, 1e-9);
    // The ring is drawn bright against the ear's darker surroundings.
    const auto grey = [&](double x, double y) {
      // 800 is the row length, asserted above.
      return f.xray.pixels[static_cast<std::size_t>(std::lround(y)) * 800 + std::lround(x)];
    };
    EXPECT_GT(grey(f.ring_x, f.ring_y - f.ring_radius),
              grey(f.ring_x, f.ring_y - f.ring_radius - 5) + 15);
  }
}

TEST(DemoFamily, WritesOneTracedCaseAFilmAndLeavesExistingOnesAlone) {
  vx::test::TempDir root;
  ASSERT_TRUE(vx::demo::WriteDemoFamily(root.path(), 3, 9).ok());
  for (const char* c : {"F001", "F002", "F003"}) {
    EXPECT_TRUE(vx::test::FileExists(root.File(std::string(c) + "/patinfo.dat")));
    EXPECT_TRUE(vx::test::FileExists(root.File(std::string(c) + "/start.kel")));
  }
  auto points = vx::ReadPointsFile(root.File("F002/start.ana"));
  ASSERT_TRUE(points.ok());
  // Folders count from 1 and films from 0, so F002 holds film 1 of seed 9.
  EXPECT_EQ(*points, DrawDemoFilm(9, 1).landmarks);
  // This text is no valid points file, yet the second run must keep it: a file that exists is left
  // alone whatever it holds.
  root.Write("F002/start.ana", std::string("kept"));
  ASSERT_TRUE(vx::demo::WriteDemoFamily(root.path(), 3, 9).ok());
  EXPECT_EQ(vx::test::ReadFile(root.File("F002/start.ana")), "kept");
}

}  // namespace
