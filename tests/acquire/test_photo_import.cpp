/*
 * Checks how an RGBA photo becomes a palette image: it is shrunk to fit 636 x 664, laid on white
 * where transparent, mirrored on request and reduced to at most 172 colours. Photos are built in
 * memory, and results are judged by size, by palette and by the colour a pixel's index leads to.
 */
#include <gtest/gtest.h>

#include "acquire/photo_import.h"

namespace {

using vx::acquire::RgbaImage;

// Red grows with x, green with y and blue varies with their product, so a large photo holds far
// more than 172 different colours. Each pixel is opaque.
RgbaImage Photo(int w, int h) {
  RgbaImage p;
  p.width = w;
  p.height = h;
  p.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* q = p.rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      q[0] = static_cast<std::uint8_t>(x * 255 / w);
      q[1] = static_cast<std::uint8_t>(y * 255 / h);
      q[2] = static_cast<std::uint8_t>((x * y) % 256);
      q[3] = 255;
    }
  }
  return p;
}

TEST(ImportPhoto, ALargeColourfulPhotoFitsTheWindowWithAtMost172Colours) {
  auto r = vx::acquire::ImportPhoto(Photo(1000, 800), false);
  ASSERT_TRUE(r.ok()) << r.message();
  // The width is the tighter limit: 636 / 1000 = 0.636, and 800 * 0.636 = 508.8 rounds to 509.
  EXPECT_EQ(r->width, 636);
  EXPECT_EQ(r->height, 509);
  ASSERT_LE(r->colours.size(), 172u);
  EXPECT_GT(r->colours.size(), 100u);  // a gradient this rich uses most of them
  for (std::uint8_t v : r->pixels) ASSERT_LT(v, r->colours.size());
}

TEST(ImportPhoto, FittingKeepsTheAspectAndLeavesSmallPhotosAlone) {
  struct Case {
    int w, h, fw, fh;
  };
  // In 600 x 3000 the height decides: 600 * 664 / 3000 = 132.8 gives 133. For 100000 x 1 the
  // scaled height would be about 0.006, and it is held at 1 so the image never vanishes.
  for (const Case& c :
       {Case{1000, 800, 636, 509}, Case{600, 3000, 133, 664}, Case{636, 664, 636, 664},
        Case{200, 100, 200, 100}, Case{100000, 1, 636, 1}}) {
    int fw = 0, fh = 0;
    vx::acquire::FitPhotoSize(c.w, c.h, fw, fh);
    EXPECT_EQ(fw, c.fw) << c.w << "x" << c.h;
    EXPECT_EQ(fh, c.fh) << c.w << "x" << c.h;
  }
}

// At 40 x 10 the photo is below the limits and is not scaled, so columns 0 and 39 stay pure. The
// transparent half has black colour bytes: ignoring alpha would give black there instead of white.
TEST(ImportPhoto, FlipMirrorsAndTransparencyLiesOnWhite) {
  RgbaImage p;
  p.width = 40;
  p.height = 10;
  p.rgba.resize(40 * 10 * 4);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 40; ++x) {
      std::uint8_t* q = p.rgba.data() + (static_cast<std::size_t>(y) * 40 + x) * 4;
      if (x < 20) {
        q[0] = 255, q[1] = 0, q[2] = 0, q[3] = 255;  // red
      } else {
        q[0] = 0, q[1] = 0, q[2] = 0, q[3] = 0;  // transparent
      }
    }
  }
  auto plain = vx::acquire::ImportPhoto(p, false);
  auto flipped = vx::acquire::ImportPhoto(p, true);
  ASSERT_TRUE(plain.ok() && flipped.ok());
  auto colour = [](const vx::PhaseImage& img, int x) {
    return img.colours[img.pixels[static_cast<std::size_t>(x)]];
  };
  EXPECT_EQ(colour(*plain, 0), (vx::Rgb{255, 0, 0}));
  EXPECT_EQ(colour(*plain, 39), (vx::Rgb{255, 255, 255}));
  EXPECT_EQ(colour(*flipped, 0), (vx::Rgb{255, 255, 255}));
  EXPECT_EQ(colour(*flipped, 39), (vx::Rgb{255, 0, 0}));
}

TEST(ImportPhoto, RefusesAnEmptyOrCutShortImage) {
  RgbaImage p;
  EXPECT_FALSE(vx::acquire::ImportPhoto(p, false).ok());
  // A 10 x 10 photo needs 400 bytes; with 100 the size and the data disagree.
  p = Photo(10, 10);
  p.rgba.resize(100);
  EXPECT_FALSE(vx::acquire::ImportPhoto(p, false).ok());
}

}  // namespace
