/*
 * Pins down the arithmetic between image pixels and display positions. A mapping holds a zoom step
 * and an origin: the client position is (image - origin) / step, and the image position is client
 * * step + origin. The tests fix the rounding, the way back, the scaled variant, the conversion
 * from float and the origin chosen when zooming in on a click.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "display/display_mapping.h"

namespace {

using vx::display::ClientPoint;
using vx::display::ClientToImage;
using vx::display::DisplayMapping;
using vx::display::DisplaySize;
using vx::display::DisplaySizeFor;
using vx::display::ImagePoint;
using vx::display::ImageToClient;
using vx::display::ImageToClientScaled;
using vx::display::TruncateToInt32;
using vx::display::ZoomInAtPoint;

TEST(DisplayMapping, ImageToClientTruncatesTowardZero) {
  struct Case {
    DisplayMapping m;
    std::int32_t x, y;
    ClientPoint expected;
  };
  // With step 2, -3 gives -1 and -1 gives 0; an arithmetic shift would give -2 and -1.
  const Case cases[] = {
      {{2, 0, 0}, 301, 199, {150, 99}},    {{2, 0, 0}, -3, -1, {-1, 0}},  // toward zero, not down
      {{1, -118, -232}, 0, 0, {118, 232}}, {{1, 50, 20}, 301, 199, {251, 179}},
      {{1, 0, 0}, -7, 7, {-7, 7}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ImageToClient(c.x, c.y, c.m), c.expected)
        << "(" << c.x << ", " << c.y << ") step " << c.m.zoom_step;
}

TEST(DisplayMapping, ClientToImageAndBack) {
  EXPECT_EQ(ClientToImage(150, 99, {2, 0, 0}), (ImagePoint{300, 198}));
  EXPECT_EQ(ClientToImage(118, 232, {1, -118, -232}), (ImagePoint{0, 0}));
  EXPECT_EQ(ClientToImage(10, 0, {1, 40, -5}), (ImagePoint{50, -5}));
  // Round trip from the client side is exact at both steps.
  for (const DisplayMapping m : {DisplayMapping{2, 0, 0}, DisplayMapping{1, -37, 91}}) {
    // The other direction loses the remainder at step 2: image 301 goes to client 150 and returns
    // as 300.
    for (std::int32_t c : {-5, 0, 1, 317, 635}) {
      const ImagePoint p = ClientToImage(c, c + 3, m);
      EXPECT_EQ(ImageToClient(p.x, p.y, m), (ClientPoint{c, c + 3}));
    }
  }
}

TEST(DisplayMapping, ScaledMappingTruncatesTheProduct) {
  struct Case {
    DisplayMapping m;
    float scale;
    std::int32_t x, y;
    ClientPoint expected;
  };
  // The last case fixes the order of steps: 3 / 2 is cut to 1 before scaling, and 1.61 becomes 1.
  // Scaling 1.5 first would give 2.415 and so 2.
  const Case cases[] = {
      {{2, 0, 0}, 1.0f, 301, 199, {150, 99}},
      {{2, 0, 0}, 0.5f, 301, 199, {75, 49}},
      {{1, 10, 10}, 0.5f, 7, 0, {-1, -5}},  // -1.5 -> -1, toward zero
      {{2, 0, 0}, 1.61f, 1000, 3, {805, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ImageToClientScaled(c.x, c.y, c.m, c.scale), c.expected) << "scale " << c.scale;
}

TEST(DisplayMapping, TruncationIsDefinedForEveryFloat) {
  EXPECT_EQ(TruncateToInt32(-2.75f), -2);
  EXPECT_EQ(TruncateToInt32(2.75f), 2);
  // A plain cast of NaN or of a value beyond the integer range is undefined in C++, so these
  // results need explicit handling.
  EXPECT_EQ(TruncateToInt32(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(TruncateToInt32(std::numeric_limits<float>::infinity()), INT32_MAX);
  EXPECT_EQ(TruncateToInt32(-3e10f), INT32_MIN);
}

TEST(DisplayMapping, ZoomInBringsTheClickToTheMiddle) {
  const DisplaySize window{636, 664};
  const DisplayMapping m = ZoomInAtPoint(100, 50, false, window);
  EXPECT_EQ(m.zoom_step, 1);
  // The click at 100 is image column 200 at step 2, and half of the width 636 is 318: 200 - 318 =
  // -118. Likewise 100 - 332 = -232.
  EXPECT_EQ(m.origin_x, -118);
  EXPECT_EQ(m.origin_y, -232);
  // The image point under the click in the normal view (200, 100) now shows
  // at the middle of the display.
  EXPECT_EQ(ImageToClient(200, 100, m), (ClientPoint{318, 332}));

  // Maximized, the halves come from 1024 x 720 and the window size passed in has no effect.
  const DisplayMapping max = ZoomInAtPoint(100, 50, true, window);
  EXPECT_EQ(max.origin_x, 200 - 512);
  EXPECT_EQ(max.origin_y, 100 - 360);

  // A resized window uses its recorded size; odd sizes halve toward zero.
  const DisplayMapping resized = ZoomInAtPoint(300, 200, false, {501, 333});
  EXPECT_EQ(resized.origin_x, 600 - 250);
  EXPECT_EQ(resized.origin_y, 400 - 166);
}

TEST(DisplayMapping, DisplaySizeFollowsMaximizedState) {
  EXPECT_EQ(DisplaySizeFor(true, {636, 664}), (DisplaySize{1024, 720}));
  EXPECT_EQ(DisplaySizeFor(false, {636, 664}), (DisplaySize{636, 664}));
  EXPECT_EQ(DisplaySizeFor(false, {800, 500}), (DisplaySize{800, 500}));
}

}  // namespace
