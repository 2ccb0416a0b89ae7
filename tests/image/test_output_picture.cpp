#include <gtest/gtest.h>

#include "image/output_picture.h"
#include "image/system_palette.h"

namespace vx {
namespace {

// 2 x 2 images, top row first.
const std::vector<std::uint8_t> kXRay = {1, 2, 3, 4};
const std::vector<std::uint8_t> kPhoto = {0, 5, 171, 172};
const std::vector<std::uint8_t> kScan = {7, 8, 9};  // 3 x 1

OutputSources Sources() {
  OutputSources s;
  s.xray = kXRay.data();
  s.photo = kPhoto.data();
  s.width = 2;
  s.height = 2;
  s.scan = kScan.data();
  s.scan_width = 3;
  s.scan_height = 1;
  return s;
}

TEST(OutputPicture, EachViewAtFullResolutionRowsBottomUp) {
  struct Case {
    int view;
    std::vector<std::uint8_t> bottom_up;
  };
  for (const Case& c : std::vector<Case>{
           {0, {3, 4, 1, 2}},
           {1, {235, 235, 64, 69}},  // photo 171 is logical 235; 172 has no entry of its own
           {2, {235, 4, 1, 69}},     // X-ray where x + y is even
           {4, {71, 72, 73}},
       }) {
    const OutputPicture p = RenderOutputPicture(Sources(), c.view);
    EXPECT_EQ(p.indices, c.bottom_up) << c.view;
  }
  EXPECT_EQ(RenderOutputPicture(Sources(), 4).width, 3);
}

TEST(OutputPicture, MissingImagesAndUnknownViewsGiveNothing) {
  OutputSources s = Sources();
  s.photo = nullptr;
  EXPECT_TRUE(RenderOutputPicture(s, 1).empty());
  EXPECT_TRUE(RenderOutputPicture(s, 2).empty());
  EXPECT_FALSE(RenderOutputPicture(s, 0).empty());
  EXPECT_TRUE(RenderOutputPicture(Sources(), 3).empty());
  s = Sources();
  s.scan = nullptr;
  EXPECT_TRUE(RenderOutputPicture(s, 4).empty());
}

TEST(OutputPicture, DisplayBytesBecomeLogicalEntriesAndStaticColours) {
  // One row of device indices: static 0 and 9, window 10 and 245, static 246 and 255.
  const std::vector<std::uint8_t> display = {0, 9, 10, 245, 246, 255};
  const OutputPicture p = OutputPictureFromDisplay(display, 6, 1);
  EXPECT_EQ(p.indices, (std::vector<std::uint8_t>{236, 245, 0, 235, 246, 255}));
  std::vector<PaletteEntry> window(236, PaletteEntry{9, 9, 9, 1});
  const ColourTable t = OutputColourTable(window);
  EXPECT_EQ(t[235], (PaletteEntry{9, 9, 9, 0}));
  // The same static colour wherever the display had it.
  EXPECT_EQ(t[236], kSystemStaticColours[0]);
  EXPECT_EQ(t[245], kSystemStaticColours[9]);
  EXPECT_EQ(t[249], (PaletteEntry{255, 0, 0, 0}));
  EXPECT_EQ(t[255], (PaletteEntry{255, 255, 255, 0}));
  EXPECT_TRUE(OutputPictureFromDisplay(display, 7, 1).empty());  // too few bytes
}

}  // namespace
}  // namespace vx
