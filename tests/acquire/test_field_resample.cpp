#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "acquire/field_resample.h"

namespace {

using vx::acquire::AxisMap;
using vx::acquire::GreyImage;
using vx::acquire::GreyWindow;

GreyImage Image(int w, int h, std::uint16_t (*f)(int, int)) {
  GreyImage g;
  g.width = w;
  g.height = h;
  g.pixels.resize(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g.pixels[static_cast<std::size_t>(y) * w + x] = f(x, y);
  return g;
}

TEST(AxisTaps, ShrinkingWeighsTheCoveredSourceAreaAndSumsToOneInside) {
  // 2.5 source pixels per image pixel, starting at source 0.
  const auto t = vx::acquire::BuildAxisTaps(AxisMap{0.4, 0}, 10, 4);
  ASSERT_EQ(t.first.size(), 4u);
  EXPECT_EQ(t.first[0], 0);
  EXPECT_EQ(t.first[1], 2);
  // Image pixel 1 covers source [2.5, 5): half of pixel 2, all of 3 and 4.
  ASSERT_EQ(t.start[2] - t.start[1], 3);
  EXPECT_FLOAT_EQ(t.weights[static_cast<std::size_t>(t.start[1])], 0.2f);
  EXPECT_FLOAT_EQ(t.weights[static_cast<std::size_t>(t.start[1]) + 1], 0.4f);
  for (int o = 0; o < 4; ++o) {
    float sum = 0;
    for (int k = t.start[o]; k < t.start[o + 1]; ++k) sum += t.weights[static_cast<std::size_t>(k)];
    EXPECT_NEAR(sum, 1.0f, 1e-6f) << o;
  }
}

TEST(AxisTaps, PartsOutsideTheSourceWeighNothing) {
  // The first image pixel covers source [-2, 0): nothing; the second [0, 2).
  const auto t = vx::acquire::BuildAxisTaps(AxisMap{0.5, 1.0}, 4, 4);
  EXPECT_EQ(t.start[1] - t.start[0], 0);
  EXPECT_EQ(t.start[2] - t.start[1], 2);
  // The last covers [4, 6): beyond the source's end.
  EXPECT_EQ(t.start[4] - t.start[3], 0);
}

TEST(ResampleGrey, ShrinkingAFinePatternAveragesInsteadOfAliasing) {
  // A one-pixel checkerboard of 0 and 1000, shrunk by a factor of 2.37: any
  // point sampler shows stripes of 0 and 1000; the area average is ~500.
  const GreyImage src =
      Image(948, 711, [](int x, int y) -> std::uint16_t { return ((x + y) & 1) ? 1000 : 0; });
  const double s = 1 / 2.37;
  const auto out = vx::acquire::ResampleGrey(src, {s, 0}, {s, 0}, 400, 300);
  for (int y = 1; y < 299; ++y)
    for (int x = 1; x < 399; ++x)
      ASSERT_NEAR(out[static_cast<std::size_t>(y) * 400 + x], 500.0f, 110.0f) << x << "," << y;
}

TEST(ResampleGrey, ShrinkingKeepsTheMeanOfAConstantAndFieldOutsideIsBlack) {
  const GreyImage src = Image(300, 200, [](int, int) -> std::uint16_t { return 4000; });
  // Scale 1/3, the source placed 10 image pixels in from the left and top.
  const auto out = vx::acquire::ResampleGrey(src, {1.0 / 3, 10}, {1.0 / 3, 10}, 120, 90);
  EXPECT_FLOAT_EQ(out[0], 0.0f);  // left of and above the source
  EXPECT_NEAR(out[static_cast<std::size_t>(40) * 120 + 50], 4000.0f, 0.05f);
  EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(40) * 120 + 115], 0.0f);  // beyond x = 110
  EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(80) * 120 + 50], 0.0f);   // beyond y = 76.7
}

TEST(ResampleGrey, EnlargingInterpolatesBilinearly) {
  const GreyImage src = Image(20, 20, [](int x, int y) -> std::uint16_t {
    return static_cast<std::uint16_t>(100 * x + 10 * y);
  });
  const auto out = vx::acquire::ResampleGrey(src, {4, 0}, {4, 0}, 80, 80);
  for (int o : {6, 13, 37, 70}) {
    const double u = (o + 0.5) / 4 - 0.5;
    EXPECT_NEAR(out[static_cast<std::size_t>(o) * 80 + o], 100 * u + 10 * u, 1e-3) << o;
  }
}

TEST(GreyLevel, WindowMapsOntoTheSixtyFourLevels) {
  struct Case {
    GreyWindow w;
    float v;
    int level;
  };
  const Case cases[] = {
      {{0, 256}, 0, 0},      {{0, 256}, 3, 0},        {{0, 256}, 4, 1},
      {{0, 256}, 255, 63},   {{100, 200}, 50, 0},     {{100, 200}, 150, 32},
      {{100, 200}, 250, 63}, {{0, 65536}, 65535, 63}, {{0, 256}, NAN, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vx::acquire::GreyLevel(c.v, c.w), c.level) << c.v;
    EXPECT_EQ(vx::acquire::MapToLevels({c.v}, c.w)[0], c.level) << c.v;
  }
}

TEST(PercentileWindow, OutliersDoNotStretchTheWindow) {
  GreyImage g;
  g.width = 10000;
  g.height = 1;
  for (int i = 0; i < 10000; ++i) g.pixels.push_back(static_cast<std::uint16_t>(1000 + i % 1000));
  for (int i = 0; i < 20; ++i) g.pixels[static_cast<std::size_t>(i)] = i < 10 ? 0 : 65535;
  const GreyWindow w = vx::acquire::PercentileWindow(g);
  EXPECT_GE(w.low, 1000);
  EXPECT_LE(w.low, 1010);
  EXPECT_GE(w.high, 1990);
  EXPECT_LE(w.high, 2000);
}

}  // namespace

namespace {

// The import's resampling straight to levels, a row at a time and in bands
// on several threads, against resampling to values and then mapping them:
// the same bytes for maps that shrink, enlarge, lie partly or wholly off the
// source, and for windows that start below 0 (outside greys are not level
// 0 then) or have no width.
TEST(ResampleToLevels, GivesTheLevelsOfResamplingThenMappingToTheBit) {
  GreyImage big;
  big.width = 2400;
  big.height = 1800;  // large enough to be cut into bands
  big.pixels.resize(2400u * 1800u);
  std::uint32_t v = 9;
  for (auto& p : big.pixels) {
    v = v * 1664525u + 1013904223u;
    p = static_cast<std::uint16_t>(v >> 20);
  }
  struct Case {
    const char* name;
    AxisMap x, y;
    int width, height;
    GreyWindow window;
  };
  const Case cases[] = {
      {"field shrinking", {0.68, -150.3}, {0.71, -90.7}, 1272, 1328, {100, 3900}},
      {"film scale", {0.53, 0}, {0.53, 187.5}, 1272, 1328, {0, 4096}},
      {"enlarging", {2.3, -2000.1}, {1.7, -1000.4}, 1272, 1328, {500, 3000}},
      {"partly off", {0.9, 400.2}, {0.8, -1200.9}, 1272, 1328, {0, 4096}},
      {"wholly off", {1.0, 5000}, {1.0, 0}, 300, 200, {0, 4096}},
      {"window below 0", {0.68, -150.3}, {0.71, 500.5}, 1272, 1328, {-300, 2000}},
      {"flat window", {0.68, 0}, {0.71, 0}, 1272, 1328, {7, 7}},
      {"one row", {0.5, 0}, {0.5, 0}, 1272, 1, {0, 4096}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> expected = vx::acquire::MapToLevels(
        vx::acquire::ResampleGrey(big, c.x, c.y, c.width, c.height), c.window);
    EXPECT_EQ(vx::acquire::ResampleToLevels(big, c.x, c.y, c.width, c.height, c.window), expected);
  }
}

}  // namespace
