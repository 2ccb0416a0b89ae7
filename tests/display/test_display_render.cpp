/*
 * Checks the routine that turns X-ray, photo and scan images into one buffer of 8-bit display
 * pixels. Some tests compare hand-worked pixels; the random one compares whole buffers with
 * NaiveRender, a slow second implementation kept here as the reference. Test images are byte
 * vectors lent to RenderSources as raw pointers, so each vector has to outlive the render calls
 * that use it. Image sizes travel separately from the pointers and must match them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "display/display_mapping.h"
#include "display/display_render.h"

namespace {

using vx::display::RenderDisplayBits;
using vx::display::RenderSources;
using vx::display::RenderView;
using vx::display::ViewIsRenderable;
using vx::display::ZoomStepAfterRender;

using Bytes = std::vector<std::uint8_t>;

// Pixel value derived from the position, so a wrong sample shows up.
Bytes PatternImage(int w, int h, int seed) {
  // The cast comes before the multiplication, so the product is formed in size_t and not in int.
  Bytes b(static_cast<std::size_t>(w) * h);
  // A slip of one pixel changes the value by 7 across or 13 down, modulo 256. Values do repeat: 13
  // columns right and 7 rows up gives the same byte.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b[static_cast<std::size_t>(y) * w + x] = (x * 7 + y * 13 + seed) & 0xff;
  return b;
}

// The rendering read literally, pixel by pixel.
Bytes NaiveRender(const RenderSources& s, const RenderView& v, int width, int height) {
  // Starting from zero makes black the result for every pixel the loops skip.
  Bytes out(static_cast<std::size_t>(width) * height, 0);
  int step = v.zoom_step;
  const std::uint8_t* a = nullptr;
  const std::uint8_t* b = nullptr;
  int sw = s.image_width, sh = s.image_height;
  // Used by the single-image modes only; mode 2 adds 10 or 74 itself, per pixel.
  int add = 0;
  switch (v.view_mode) {
    case 0:
      a = s.xray;
      add = 10;
      break;
    case 1:
      a = s.photo;
      add = 74;
      break;
    case 2:
      a = s.xray;
      b = s.photo;
      break;
    // The scan has its own dimensions, which from here on serve both as the bounds and as the row
    // stride. Its step is fixed at 1 whatever the view asks for.
    case 4:
      a = s.scan;
      sw = s.scan_width;
      sh = s.scan_height;
      step = 1;
      add = 74;
      break;
    default:
      return out;
  }
  // A scale samples what a click there would place (the window's mapping).
  const bool scaled = v.view_mode != 4 && v.scale_num > 0 && v.scale_den > 0;
  // Built in every case but read only when scaled is true.
  const vx::display::DisplayMapping mapping{1, v.origin_x, v.origin_y, v.scale_num, v.scale_den};
  for (int i = 0; i < height; ++i) {
    // The source row depends on i alone, so it is found once per row. Without a scale, origin -2
    // and step 2 take display row 3 to image row -2 + 3 * 2 = 4.
    const long m = scaled ? vx::display::ClientToImage(0, i, mapping).y
                          : v.origin_y + static_cast<long>(i) * step;
    if (m < 0 || m >= sh) continue;
    for (int j = 0; j < width; ++j) {
      const long t = scaled ? vx::display::ClientToImage(j, 0, mapping).x
                            : v.origin_x + static_cast<long>(j) * step;
      if (t < 0 || t >= sw) continue;
      // One index serves both images in mode 2, which therefore must share the same width and
      // height.
      const std::size_t at = static_cast<std::size_t>(m) * sw + t;
      std::uint8_t value = 0;
      if (v.view_mode == 2) {
        if ((i + j) % 2 == 0) {
          // A missing image blanks only its own half of the pattern.
          if (a) value = static_cast<std::uint8_t>(a[at] + 10);
        } else if (b) {
          value = static_cast<std::uint8_t>(b[at] + 74);
        }
      } else if (a) {
        // The cast keeps the low eight bits: 250 + 10 = 260 is stored as 4.
        value = static_cast<std::uint8_t>(a[at] + add);
      }
      out[static_cast<std::size_t>(i) * width + j] = value;
    }
  }
  return out;
}

// Renders into a buffer full of garbage: every byte must be written.
Bytes Render(const RenderSources& s, const RenderView& v, int width, int height) {
  // The filler is not zero, so a black pixel the renderer forgot to write cannot pass as black.
  Bytes out(static_cast<std::size_t>(width) * height, 0xcd);
  RenderDisplayBits(s, v, out.data(), width, height);
  return out;
}

// Takes the column before the row, the reverse of the storage order.
std::uint8_t At(const Bytes& b, int width, int j, int i) {
  return b[static_cast<std::size_t>(i) * width + j];
}

TEST(DisplayRender, NormalViewOfLargeXRaySamplesEverySecondPixel) {
  const Bytes xray = PatternImage(1000, 800, 0);
  RenderSources s;
  s.xray = xray.data();
  s.image_width = 1000;
  s.image_height = 800;
  // The braces give mode, zoom step and origin. At step 2 the display spans 1272 x 1328 image
  // pixels, more than the 1000 x 800 image, so both the right and the lower margin are exercised.
  const Bytes out = Render(s, {0, 2, 0, 0}, 636, 664);
  for (int i = 0; i < 664; ++i) {
    for (int j = 0; j < 636; ++j) {
      std::uint8_t expected = 0;
      if (2 * i < 800 && 2 * j < 1000)
        expected =
            static_cast<std::uint8_t>(xray[static_cast<std::size_t>(2 * i) * 1000 + 2 * j] + 10);
      // Asserting stops at the first wrong pixel instead of reporting up to 422,304 of them.
      ASSERT_EQ(At(out, 636, j, i), expected) << "display (" << j << ", " << i << ")";
    }
  }
  // Columns 500 and on (image column 1000+) and rows 400 and on are black.
  EXPECT_EQ(At(out, 636, 499, 399), static_cast<std::uint8_t>(xray[798 * 1000 + 998] + 10));
  EXPECT_EQ(At(out, 636, 500, 0), 0);
  EXPECT_EQ(At(out, 636, 0, 400), 0);
}

TEST(DisplayRender, ZoomedOriginBeforeTheImageLeavesUpperLeftBlack) {
  const Bytes xray = PatternImage(1000, 800, 5);
  RenderSources s;
  s.xray = xray.data();
  s.image_width = 1000;
  s.image_height = 800;
  // At step 1 display column j shows image column j + origin, so column 118 shows column 0, and
  // row 232 shows row 0.
  const Bytes out = Render(s, {0, 1, -118, -232}, 636, 664);
  // Each of these two pixels is outside on one axis only: column 117 maps to -1 while row 300 maps
  // to 68, and row 231 maps to -1 while column 300 maps to 182.
  EXPECT_EQ(At(out, 636, 117, 300), 0);
  EXPECT_EQ(At(out, 636, 300, 231), 0);
  EXPECT_EQ(At(out, 636, 118, 232), static_cast<std::uint8_t>(xray[0] + 10));
  EXPECT_EQ(
      At(out, 636, 635, 663),
      static_cast<std::uint8_t>(xray[static_cast<std::size_t>(663 - 232) * 1000 + 635 - 118] + 10));
}

TEST(DisplayRender, IndexOffsetsWrapInEightBits) {
  struct Case {
    std::int16_t mode;
    std::uint8_t source;
    std::uint8_t shown;
  };
  // Mode 0 adds 10 and mode 1 adds 74, modulo 256: 182 + 74 = 256 gives 0, and 255 + 74 = 329
  // gives 73.
  const Case cases[] = {
      {0, 63, 73}, {0, 0, 10}, {0, 250, 4}, {1, 0, 74}, {1, 171, 245}, {1, 182, 0}, {1, 255, 73},
  };
  for (const Case& c : cases) {
    const Bytes img(4 * 4, c.source);
    RenderSources s;
    (c.mode == 0 ? s.xray : s.photo) = img.data();
    s.image_width = 4;
    s.image_height = 4;
    const Bytes out = Render(s, {c.mode, 1, 0, 0}, 2, 2);
    EXPECT_EQ(out, Bytes(4, c.shown)) << "mode " << c.mode << " value " << int(c.source);
  }
}

TEST(DisplayRender, MeldedViewInterlacesLikeAChequerboard) {
  const Bytes xray(8 * 8, 1);
  const Bytes photo(8 * 8, 2);
  RenderSources s;
  s.xray = xray.data();
  s.photo = photo.data();
  s.image_width = 8;
  s.image_height = 8;
  // With flat images the result must not change with the step. If parity came from source
  // positions, step 2 would hit even ones only and show nothing but 11.
  for (std::int16_t step : {std::int16_t{1}, std::int16_t{2}}) {
    const Bytes out = Render(s, {2, step, 0, 0}, 3, 3);
    EXPECT_EQ(At(out, 3, 0, 0), 11);
    EXPECT_EQ(At(out, 3, 1, 0), 76);
    EXPECT_EQ(At(out, 3, 0, 1), 76);
    EXPECT_EQ(At(out, 3, 1, 1), 11);
    EXPECT_EQ(At(out, 3, 2, 1), 76);
  }
  // The pattern follows display positions, not source positions: with an odd
  // origin the first visible pixel of row 0 is still X-ray when j is even.
  const Bytes shifted = Render(s, {2, 1, -3, 0}, 6, 1);
  // Columns 0 to 2 map to image columns -3 to -1 and stay black. Column 3 is odd and shows the
  // photo's 2 + 74 = 76, although it samples image column 0.
  EXPECT_EQ(shifted, (Bytes{0, 0, 0, 76, 11, 76}));
}

TEST(DisplayRender, ScannedPhotoIgnoresTheZoomStep) {
  const Bytes scan = PatternImage(50, 40, 9);
  RenderSources s;
  s.scan = scan.data();
  s.scan_width = 50;
  s.scan_height = 40;
  const Bytes normal = Render(s, {4, 2, 3, -2}, 60, 45);
  const Bytes zoomed = Render(s, {4, 1, 3, -2}, 60, 45);
  EXPECT_EQ(normal, zoomed);
  // Display (0, 2) with origin (3, -2) is scan pixel (3, 0); likewise (10, 7) below is (13, 5),
  // while row 1 maps to -1 and is black.
  EXPECT_EQ(At(normal, 60, 0, 2), static_cast<std::uint8_t>(scan[3] + 74));
  EXPECT_EQ(At(normal, 60, 10, 7), static_cast<std::uint8_t>(scan[5 * 50 + 13] + 74));
  EXPECT_EQ(At(normal, 60, 0, 1), 0);
  EXPECT_EQ(At(normal, 60, 47, 10), 0);  // column 50 lies past the scan

  // Mode 4 returns step 2 whatever it was given; the other modes tried here hand back their own
  // step.
  EXPECT_EQ(ZoomStepAfterRender(4, 1), 2);
  EXPECT_EQ(ZoomStepAfterRender(4, 2), 2);
  EXPECT_EQ(ZoomStepAfterRender(0, 1), 1);
  EXPECT_EQ(ZoomStepAfterRender(2, 2), 2);
}

TEST(DisplayRender, UnknownViewModesAndMissingImagesRenderBlack) {
  const Bytes img = PatternImage(8, 8, 1);
  RenderSources s;
  s.xray = img.data();
  s.photo = img.data();
  s.scan = img.data();
  s.image_width = s.scan_width = 8;
  s.image_height = s.scan_height = 8;
  // All three images are present, so the black result comes from the mode alone.
  for (std::int16_t mode : {std::int16_t{3}, std::int16_t{5}, std::int16_t{-1}})
    EXPECT_EQ(Render(s, {mode, 1, 0, 0}, 4, 4), Bytes(16, 0)) << "mode " << mode;

  // Melded with the photo missing keeps the X-ray half of the pattern.
  RenderSources xray_only = s;
  xray_only.photo = nullptr;
  const Bytes out = Render(xray_only, {2, 1, 0, 0}, 2, 1);
  EXPECT_EQ(out, (Bytes{static_cast<std::uint8_t>(img[0] + 10), 0}));

  RenderSources empty;
  EXPECT_EQ(Render(empty, {4, 1, 0, 0}, 3, 3), Bytes(9, 0));
}

TEST(DisplayRender, NothingToRenderWhenTheViewsImageIsMissing) {
  struct Case {
    std::int16_t mode;
    bool xray, photo, renderable;
  };
  // Only modes 0 and 1 depend on an image here, each on its own. Modes 2, 3 and 4 count as
  // renderable with neither X-ray nor photo.
  const Case cases[] = {
      {0, false, true, false}, {0, true, false, true},  {1, true, false, false},
      {1, false, true, true},  {2, false, false, true}, {4, false, false, true},
      {3, false, false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ViewIsRenderable(c.mode, c.xray, c.photo), c.renderable)
        << "mode " << c.mode << " xray " << c.xray << " photo " << c.photo;
}

TEST(DisplayRender, MatchesThePixelByPixelReadingOnRandomViews) {
  // The fixed seed repeats the same views on a given standard library. Adding or reordering a draw
  // changes all the views after it.
  std::mt19937 rng(20240611);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::int16_t modes[] = {0, 1, 2, 4, 3};
  for (int round = 0; round < 400; ++round) {
    const int iw = uniform(1, 90), ih = uniform(1, 70);
    const int sw = uniform(1, 90), sh = uniform(1, 70);
    const Bytes xray = PatternImage(iw, ih, uniform(0, 255));
    const Bytes photo = PatternImage(iw, ih, uniform(0, 255));
    const Bytes scan = PatternImage(sw, sh, uniform(0, 255));
    RenderSources s;
    s.image_width = iw;
    s.image_height = ih;
    s.scan_width = sw;
    s.scan_height = sh;
    // Zero comes up once in six draws, so each image is now and then missing.
    s.xray = uniform(0, 5) ? xray.data() : nullptr;
    s.photo = uniform(0, 5) ? photo.data() : nullptr;
    s.scan = uniform(0, 5) ? scan.data() : nullptr;
    RenderView v;
    v.view_mode = modes[uniform(0, 4)];
    v.zoom_step = static_cast<std::int16_t>(uniform(1, 3));
    // Origins well before, inside and past the end of the images.
    v.origin_x = static_cast<std::int16_t>(uniform(-150, 150));
    v.origin_y = static_cast<std::int16_t>(uniform(-120, 120));
    if (uniform(0, 2) == 0) {  // one of the wheel's finer levels
      // The index range relies on kZoomLevels having at least seven entries.
      const vx::display::ZoomScale z = vx::display::kZoomLevels[uniform(0, 6)];
      v.scale_num = z.num;
      v.scale_den = z.den;
    }
    const int width = uniform(1, 120), height = uniform(1, 100);
    // The reference takes scaled positions from ClientToImage, so this ties the renderer to that
    // mapping but does not test the mapping itself.
    ASSERT_EQ(Render(s, v, width, height), NaiveRender(s, v, width, height))
        << "round " << round << " mode " << v.view_mode << " step " << v.zoom_step << " scale "
        << v.scale_num << "/" << v.scale_den << " origin (" << v.origin_x << ", " << v.origin_y
        << ") image " << iw << "x" << ih << " scan " << sw << "x" << sh << " display " << width
        << "x" << height;
  }
}

// At 4 times full resolution (8 times the normal view) every image pixel is
// a 4 x 4 block; at 1.5 times the normal view every fourth column is left out.
TEST(DisplayRender, WheelLevelsMagnifyIntoBlocksAndSkipEvenly) {
  const Bytes img = PatternImage(10, 10, 3);
  RenderSources s;
  s.xray = img.data();
  s.image_width = s.image_height = 10;
  RenderView v;
  v.scale_num = 4;
  v.scale_den = 1;
  // With a scale set, the origin counts magnified pixels: 4 / 4 = 1.
  v.origin_x = 4;  // image column 1 at client 0
  const Bytes eight = Render(s, v, 8, 8);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      EXPECT_EQ(At(eight, 8, j, i), (img[(i / 4) * 10 + 1 + j / 4] + 10) & 0xff) << j << "," << i;
  v.scale_num = 3;
  v.scale_den = 4;
  v.origin_x = 0;
  const Bytes three_quarters = Render(s, v, 6, 1);
  // Column j falls at 4j / 3, which is 0, 1.33, 2.67, 4, 5.33 and 6.67; the expected columns are
  // these rounded up, so 1 and 5 are left out.
  const int columns[] = {0, 2, 3, 4, 6, 7};
  for (int j = 0; j < 6; ++j) EXPECT_EQ(At(three_quarters, 6, j, 0), img[columns[j]] + 10) << j;
}

TEST(DisplayRender, EmptyDisplayWritesNothing) {
  const Bytes img(4, 1);
  RenderSources s;
  s.xray = img.data();
  s.image_width = s.image_height = 2;
  Bytes guard(4, 0xcd);
  // Calls the renderer directly, because Render would turn a height of -1 into an enormous buffer
  // size.
  RenderDisplayBits(s, {0, 1, 0, 0}, guard.data(), 0, 2);
  RenderDisplayBits(s, {0, 1, 0, 0}, guard.data(), 2, -1);
  EXPECT_EQ(guard, Bytes(4, 0xcd));
}

}  // namespace
