// The scanned-photo view of the image window under the offscreen platform: no
// menu leads to it yet (photo alignment opens it), so the test reads a scan
// with GetNewPhoto and shows it with ViewPhotoScan directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "image/phase_image.h"
#include "imagewin.h"
#include "platform/application.h"
#include "platform/internal.h"
#include "support/temp_dir.h"
#include "vorantix.h"

namespace {

TApplication& App() {
  static char arg0[] = "test_image_scan";
  static char* argv[] = {arg0, nullptr};
  static TApplication* app = new TApplication("VORANTIX", 1, argv);
  return *app;
}

constexpr int kScanW = 900;  // wider and taller than the window
constexpr int kScanH = 700;

std::uint8_t ScanValue(int x, int y) { return static_cast<std::uint8_t>((x + 2 * y) % 3); }

TEST(ImageScanView, ScanIsShownAtFullResolutionAndRightClicksAreIgnored) {
  App();
  TWindow* parent = App().MakeWindow(new TWindow(nullptr, "Parent"));
  ASSERT_NE(parent, nullptr);
  auto* image = static_cast<TImageWindow*>(App().MakeWindow(new TImageWindow(parent, "Image")));
  ASSERT_NE(image, nullptr);
  ptImageWindow = image;

  vx::PhaseImage scan;
  scan.width = kScanW;
  scan.height = kScanH;
  scan.pixels.resize(static_cast<std::size_t>(kScanW) * kScanH);
  for (int y = 0; y < kScanH; ++y)
    for (int x = 0; x < kScanW; ++x)
      scan.pixels[static_cast<std::size_t>(y) * kScanW + x] = ScanValue(x, y);
  scan.colours = {{9, 8, 7}, {60, 50, 40}, {250, 240, 230}};
  vx::test::TempDir dir;
  const std::vector<std::uint8_t> bytes = vx::EncodePhaseImage(scan, true);
  dir.Write("startp.tif", bytes);
  ASSERT_EQ(image->GetNewPhoto(dir.File("startp.tif").c_str()), 1);
  EXPECT_EQ(image->ScanWidth, kScanW);
  EXPECT_EQ(image->ScanHeight, kScanH);
  EXPECT_EQ(image->Display.BasePalette[vx::kPhotoPaletteFirst + 2].red, 250);
  EXPECT_EQ(image->Display.DisplayPalette[vx::kPhotoPaletteFirst + 1].green, 50);

  const auto at = [&](int j, int i) {
    return image->Display.DisplayBits.at(static_cast<std::size_t>(i) * 636 +
                                         static_cast<std::size_t>(j));
  };
  // The normal view's step 2 does not apply to the scan.
  image->ViewPhotoScan();
  ASSERT_EQ(image->Display.DisplayWidth, 636);
  for (const auto& [j, i] : std::vector<std::pair<int, int>>{{7, 5}, {300, 200}, {301, 200}})
    EXPECT_EQ(at(j, i), ScanValue(j, i) + 74) << j << "," << i;

  // Zoomed with an origin: the scan still renders at step 1 from that origin
  // and leaves the normal step behind.
  TMenu* m = image->GetMenu();
  ASSERT_NE(m, nullptr);
  m->CheckMenuItem(CM_TOGGLE_MARKINGS, MF_CHECKED);
  m->CheckMenuItem(CM_VIEW_MELD, MF_CHECKED);
  image->Display.ZoomStep = 1;
  image->Display.OriginX = 10;
  image->Display.OriginY = -4;
  image->ViewPhotoScan();
  EXPECT_EQ(image->Display.ViewMode, ViewMode::kScan);
  EXPECT_EQ(image->Display.ZoomStep, 2);
  for (int id : {CM_VIEW_XRAY, CM_VIEW_PHOTO, CM_VIEW_MELD, CM_TOGGLE_MARKINGS})
    EXPECT_FALSE(m->IsChecked(id)) << id;
  EXPECT_EQ(at(5, 3), 0);  // row -1 of the scan
  for (const auto& [j, i] :
       std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {300, 200}, {635, 663}})
    EXPECT_EQ(at(j, i), ScanValue(j + 10, i - 4) + 74) << j << "," << i;

  const std::vector<std::uint8_t> before = image->Display.DisplayBits;
  image->SendMessage(WM_RBUTTONDOWN, 2, MAKELONG(100, 50));
  EXPECT_EQ(image->Display.ZoomStep, 2);
  EXPECT_EQ(image->Display.OriginX, 10);
  EXPECT_EQ(image->Display.DisplayBits, before);

  delete parent;
  vx::platform::RunIdle();
  ptImageWindow = nullptr;
}

}  // namespace
