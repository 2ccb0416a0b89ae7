/*
 * Encodes tiny pictures as BMP and PNG and checks headers, padding, colours and row order, either
 * byte by byte or by decoding them again. Pixel input is bottom-up throughout, while parsed BMP
 * indices and decoded PNG rows are top-down, so each test also checks whether rows are flipped
 * where they should be.
 */
#include <gtest/gtest.h>
#include <png.h>

#include "image/bitmap_file.h"
#include "image/kel_bmp.h"

namespace vx {
namespace {

// Reads a little-endian value. The top byte is cast first because it would otherwise be promoted
// to int, where a shift by 24 can reach the sign bit.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The three channels differ for nearly every index, so swapped channels show up: entry 200 is
// (200, 55, 100).
ColourTable Ramp() {
  ColourTable t{};
  for (int k = 0; k < 256; ++k)
    t[k] = PaletteEntry{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k),
                        static_cast<std::uint8_t>(k / 2), 7};
  return t;
}

// Width 3 needs a byte of row padding; rows are given bottom-up.
const std::vector<std::uint8_t> kBottomUp = {10, 11, 12, 20, 21, 22};

TEST(BitmapFile, IndexedBmpReadsBackWithItsColoursAndRows) {
  const std::vector<std::uint8_t> file = EncodeIndexedBmp(3, 2, kBottomUp, Ramp());
  // File header, info header, 256 palette entries of 4 bytes, and two rows of 3 pixels padded to
  // 4.
  EXPECT_EQ(file.size(), 14u + 40 + 1024 + 2 * 4);
  EXPECT_EQ(U32(file, 2), file.size());
  const Result<BmpImage> img = ParseBmpImage(file, "t.bmp");
  ASSERT_TRUE(img.ok()) << img.message();
  EXPECT_EQ(img->width, 3);
  EXPECT_EQ(img->height, 2);
  EXPECT_EQ(img->bit_count, 8u);
  EXPECT_EQ(img->indices, (std::vector<std::uint8_t>{20, 21, 22, 10, 11, 12}));  // top row first
  EXPECT_EQ(img->palette[200].red, 200);
  EXPECT_EQ(img->palette[200].green, 55);
  EXPECT_EQ(img->palette[200].blue, 100);
}

TEST(BitmapFile, RgbBmpStoresBlueGreenRedBottomUpPaddedToFourBytes) {
  const std::vector<std::uint8_t> rgb = {1, 2, 3, 4,  5,  6,
                                         7, 8, 9, 10, 11, 12};  // 2 x 2, bottom-up
  const std::vector<std::uint8_t> file = EncodeRgbBmp(2, 2, rgb);
  EXPECT_EQ(file[28], 24);
  // Pixels start right after the two headers, 14 + 40, because a 24-bit file has no palette here.
  EXPECT_EQ(U32(file, 10), 54u);
  ASSERT_EQ(file.size(), 54u + 2 * 8);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 54, file.end()),
            (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0}));
}

TEST(BitmapFile, PngHoldsTheSamePictureTopRowFirst) {
  const Result<std::vector<std::uint8_t>> png = EncodeIndexedPng(3, 2, kBottomUp, Ramp(), "t.png");
  ASSERT_TRUE(png.ok()) << png.message();
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&img, png->data(), png->size()));
  // Set between the two calls: beginning the read fills in the file's own format, and finishing it
  // converts to the one requested here.
  img.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
  ASSERT_EQ(px.size(), 18u);
  EXPECT_EQ(px[0], 20);  // top-left is index 20
  EXPECT_EQ(px[1], 235);
  // Three pixels of three bytes make a row of 9, so byte 9 starts the second row.
  EXPECT_EQ(px[9], 10);  // bottom-left is index 10
  EXPECT_EQ(IndexedToRgbTopDown(3, 2, kBottomUp, Ramp()), px);
}

TEST(BitmapFile, PngSuffixIgnoresCase) {
  // The dot is required and the suffix must come last, which "png" and "a.png.bmp" check.
  for (const auto& [name, png] : std::vector<std::pair<std::string, bool>>{{"a.png", true},
                                                                           {"A.PNG", true},
                                                                           {"x.Png", true},
                                                                           {"a.bmp", false},
                                                                           {"png", false},
                                                                           {"a.png.bmp", false}})
    EXPECT_EQ(HasPngSuffix(name), png) << name;
}

}  // namespace
}  // namespace vx
