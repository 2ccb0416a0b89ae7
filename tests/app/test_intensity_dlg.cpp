// The intensity dialog on an image window under the offscreen platform: what
// each scroll code does to each bar in each view, the palette it leaves on the
// device, RESET, DONE and the commands it ignores.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "imagewin.h"
#include "intendlg.h"
#include "platform/application.h"
#include "platform/internal.h"
#include "vorantix.h"

namespace {

TApplication& App() {
  static char arg0[] = "test_intensity_dlg";
  static char* argv[] = {arg0, nullptr};
  static TApplication* app = new TApplication("VORANTIX", 1, argv);
  return *app;
}

// Counts renders: palette changes must never cause one.
class CountingImageWindow : public TImageWindow {
 public:
  using TImageWindow::TImageWindow;
  int renders = 0;
  void UpdateDisplayBitmap() override { ++renders; }
};

constexpr vx::PaletteEntry kPhotoColours[] = {{10, 100, 200, vx::kPcReserved},
                                              {255, 0, 60, vx::kPcReserved}};

class IntensityDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    parent_ = App().MakeWindow(new TWindow(nullptr, "Parent"));
    ASSERT_NE(parent_, nullptr);
    image_ = static_cast<CountingImageWindow*>(
        App().MakeWindow(new CountingImageWindow(parent_, "Image")));
    ASSERT_NE(image_, nullptr);
    ptImageWindow = image_;
    // A photo's colours as loaded, realized as a render would leave them.
    for (int i = 0; i < 2; ++i) {
      image_->Display.BasePalette[vx::kPhotoPaletteFirst + i] = kPhotoColours[i];
      image_->Display.DisplayPalette[vx::kPhotoPaletteFirst + i] = kPhotoColours[i];
    }
    image_->Display.Palette = std::make_unique<TPalette>(image_->Display.DisplayPalette);
    TWindowDC dc(*image_);
    dc.SelectPalette(image_->Display.Palette.get(), false);
    dc.RealizePalette();
    image_->renders = 0;
  }
  void TearDown() override {
    if (dlg_ != nullptr && vx::platform::IsAlive(dlg_)) delete dlg_;
    delete parent_;
    vx::platform::RunIdle();
    ptImageWindow = nullptr;
  }
  TIntensityDlg* Open() {
    dlg_ = static_cast<TIntensityDlg*>(App().MakeWindow(new TIntensityDlg(image_, "Intnsity")));
    image_->IntensityDlg = dlg_;
    return dlg_;
  }
  std::array<int, 6> Settings() const {
    return {image_->Intensities.XRayScale,   image_->Intensities.XRayOffset,
            image_->Intensities.XRayLimit,   image_->Intensities.PhotoScale,
            image_->Intensities.PhotoOffset, image_->Intensities.PhotoLimit};
  }
  // The device's colour for logical entry k (device entries carry no flags).
  static vx::PaletteEntry Device(int logical) { return GetSystemPaletteEntries()[logical + 10]; }
  static vx::PaletteEntry Colour(vx::PaletteEntry e) {
    e.flags = 0;
    return e;
  }
  static vx::PaletteEntry Grey(int g) {
    return {static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(g),
            static_cast<std::uint8_t>(g), vx::kPcReserved};
  }

  TWindow* parent_ = nullptr;
  CountingImageWindow* image_ = nullptr;
  TIntensityDlg* dlg_ = nullptr;
};

constexpr int kBars[] = {110, 111, 112, 120, 121, 122};

TEST_F(IntensityDlgTest, OpensShowingTheSettingsWithBarsAtMaximumMinusValue) {
  image_->Intensities.XRayScale = 150;
  image_->Intensities.XRayOffset = 20;
  image_->Intensities.XRayLimit = 256;
  image_->Intensities.PhotoScale = 0;
  image_->Intensities.PhotoOffset = -1;  // any 16-bit value may come from a settings file
  image_->Intensities.PhotoLimit = 255;
  TIntensityDlg* d = Open();
  ASSERT_NE(d, nullptr);
  const char* texts[] = {"150", "20", "256", "0", "65535", "255"};
  const int positions[] = {50,  235, 0,
                           200, 255, 0};  // out-of-range positions sit at the bar's ends
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(d->GetDlgItemText(kBars[i] + 5), texts[i]) << kBars[i];
    EXPECT_EQ(d->GetScrollPos(kBars[i]), positions[i]) << kBars[i];
  }
}

// Each row starts from the construction values 100/0/255 for both images
// (bar positions 100, 255, 0).
struct ScrollCase {
  int view;
  int bar;
  unsigned code;
  int pos;
  int value;     // the bar's setting afterwards
  int position;  // the bar's position afterwards
};

TEST_F(IntensityDlgTest, ScrollCodesMoveActiveBarsOnlyAndClampToTheRange) {
  const ScrollCase cases[] = {
      {0, 110, SB_LINEUP, 0, 101, 99},
      {0, 110, SB_LINEDOWN, 0, 99, 101},
      {0, 110, SB_PAGEUP, 0, 110, 90},
      {0, 110, SB_PAGEDOWN, 0, 90, 110},
      {0, 110, SB_THUMBTRACK, 20, 180, 20},
      {0, 110, SB_THUMBPOSITION, 250, 0, 200},
      {0, 110, SB_THUMBPOSITION, -5, 200, 0},
      {0, 110, SB_TOP, 0, 200, 0},
      {0, 110, SB_BOTTOM, 0, 0, 200},
      {0, 110, SB_ENDSCROLL, 0, 100, 100},
      {0, 111, SB_LINEUP, 0, 1, 254},
      {0, 111, SB_PAGEDOWN, 0, 0, 255},
      {0, 112, SB_LINEUP, 0, 255, 0},
      {0, 112, SB_LINEDOWN, 0, 254, 1},
      {0, 112, SB_BOTTOM, 0, 0, 255},
      {0, 120, SB_LINEUP, 0, 100, 100},
      {0, 121, SB_TOP, 0, 0, 255},
      {1, 110, SB_PAGEUP, 0, 100, 100},
      {1, 112, SB_BOTTOM, 0, 255, 0},
      {1, 121, SB_PAGEUP, 0, 10, 245},
      {1, 120, SB_THUMBTRACK, 0, 200, 0},
      {2, 110, SB_LINEUP, 0, 101, 99},
      {2, 122, SB_LINEDOWN, 0, 254, 1},
      {4, 111, SB_THUMBPOSITION, 55, 200, 55},
      {4, 120, SB_BOTTOM, 0, 0, 200},
  };
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "view " << c.view << " bar " << c.bar << " code " << c.code);
    image_->Intensities.XRayScale = image_->Intensities.PhotoScale = 100;
    image_->Intensities.XRayOffset = image_->Intensities.PhotoOffset = 0;
    image_->Intensities.XRayLimit = image_->Intensities.PhotoLimit = 255;
    image_->Display.ViewMode = static_cast<ViewMode>(c.view);
    TIntensityDlg* d = Open();
    ASSERT_NE(d, nullptr);
    const std::array<int, 6> before = Settings();
    ASSERT_TRUE(d->ScrollControl(c.bar, c.code, c.pos));
    const std::array<int, 6> after = Settings();
    for (int i = 0; i < 6; ++i) {
      if (kBars[i] == c.bar) {
        EXPECT_EQ(after[i], c.value);
        EXPECT_EQ(d->GetDlgItemText(c.bar + 5), std::to_string(c.value));
        EXPECT_EQ(d->GetScrollPos(c.bar), c.position);
      } else {
        EXPECT_EQ(after[i], before[i]) << "bar " << kBars[i] << " changed";
      }
    }
    delete d;
    EXPECT_EQ(image_->IntensityDlg, nullptr);  // the dialog clears its owner's pointer
    dlg_ = nullptr;
  }
  EXPECT_EQ(image_->renders, 0);
}

TEST_F(IntensityDlgTest, ScrollingRecoloursTheDevicePaletteWithoutRendering) {
  image_->Display.ViewMode = ViewMode::kMeld;
  TIntensityDlg* d = Open();
  ASSERT_TRUE(d->ScrollControl(110, SB_THUMBTRACK, 50));   // X-ray scale 150
  ASSERT_TRUE(d->ScrollControl(121, SB_THUMBTRACK, 225));  // photo offset 30
  EXPECT_EQ(image_->Intensities.XRayScale, 150);
  EXPECT_EQ(image_->Intensities.PhotoOffset, 30);

  // Grey entry k has input 4k: 150% of 80 is 120, of 4 is 6; 150% of 200
  // clamps to 255.
  EXPECT_EQ(image_->Display.DisplayPalette[20], Grey(120));
  EXPECT_EQ(image_->Display.DisplayPalette[50], Grey(255));
  EXPECT_EQ(image_->Display.DisplayPalette[1], Grey(6));
  EXPECT_EQ(image_->Display.DisplayPalette[64], (vx::PaletteEntry{40, 130, 230, vx::kPcReserved}));
  // 255 is at the limit and stays; 0 + 30 and 60 + 30.
  EXPECT_EQ(image_->Display.DisplayPalette[65], (vx::PaletteEntry{255, 30, 90, vx::kPcReserved}));
  // The device shows the recomputed colours at 10 + k.
  EXPECT_EQ(Device(20), Colour(Grey(120)));
  EXPECT_EQ(Device(64), Colour({40, 130, 230, vx::kPcReserved}));
  EXPECT_EQ(Device(65), Colour({255, 30, 90, vx::kPcReserved}));
  // The colours as loaded are left alone.
  EXPECT_EQ(image_->Display.BasePalette[64], kPhotoColours[0]);

  // Scale bar at the bottom: 0% makes every grey below the limit black.
  ASSERT_TRUE(d->ScrollControl(110, SB_THUMBPOSITION, 200));
  ASSERT_TRUE(d->ScrollControl(112, SB_TOP, 0));  // limit 255
  for (int k = 0; k < 64; ++k) EXPECT_EQ(Device(k), Colour(Grey(0))) << k;
  EXPECT_EQ(image_->renders, 0);
}

TEST_F(IntensityDlgTest, InactiveBarStillLeavesThePaletteMatchingTheSettings) {
  // Settings changed behind the dialog's back (as a loaded file does) are
  // applied by the next scroll message even when that bar does nothing.
  image_->Display.ViewMode = ViewMode::kXRay;
  TIntensityDlg* d = Open();
  image_->Intensities.XRayOffset = 40;
  ASSERT_TRUE(d->ScrollControl(120, SB_LINEUP, 0));
  EXPECT_EQ(image_->Intensities.PhotoScale, 100);
  EXPECT_EQ(Device(0), Colour(Grey(40)));
  EXPECT_EQ(Device(64), Colour(kPhotoColours[0]));
}

TEST_F(IntensityDlgTest, ResetRestoresDefaultsWithLimit256AndTheLoadedColours) {
  image_->Display.ViewMode = ViewMode::kMeld;
  TIntensityDlg* d = Open();
  ASSERT_TRUE(d->ScrollControl(110, SB_TOP, 0));
  ASSERT_TRUE(d->ScrollControl(122, SB_PAGEDOWN, 0));
  ASSERT_TRUE(d->ScrollControl(121, SB_PAGEUP, 0));
  ASSERT_NE(Device(64), Colour(kPhotoColours[0]));
  ASSERT_TRUE(d->ClickControl(102));
  EXPECT_EQ(Settings(), (std::array<int, 6>{100, 0, 256, 100, 0, 256}));
  const char* texts[] = {"100", "0", "256", "100", "0", "256"};
  const int positions[] = {100, 255, 0, 100, 255, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(d->GetDlgItemText(kBars[i] + 5), texts[i]) << kBars[i];
    EXPECT_EQ(d->GetScrollPos(kBars[i]), positions[i]) << kBars[i];
  }
  for (int k = 0; k < 64; ++k) EXPECT_EQ(Device(k), Colour(Grey(4 * k))) << k;
  EXPECT_EQ(Device(64), Colour(kPhotoColours[0]));
  EXPECT_EQ(Device(65), Colour(kPhotoColours[1]));
  vx::platform::RunIdle();
  EXPECT_TRUE(vx::platform::IsAlive(d));  // RESET does not close
  EXPECT_EQ(image_->IntensityDlg, d);
}

TEST_F(IntensityDlgTest, DoneClosesAndClearsThePointerOtherCommandsDoNothing) {
  TIntensityDlg* d = Open();
  d->PressEnter();
  d->PressEscape();
  d->SendCommand(103);
  vx::platform::RunIdle();
  ASSERT_TRUE(vx::platform::IsAlive(d));
  EXPECT_EQ(Settings(), (std::array<int, 6>{100, 0, 255, 100, 0, 255}));
  // Without a case window there is no file to write; the dialog closes anyway.
  ASSERT_TRUE(d->ClickControl(101));
  EXPECT_EQ(image_->IntensityDlg, nullptr);
  vx::platform::RunIdle();
  EXPECT_FALSE(vx::platform::IsAlive(d));
  dlg_ = nullptr;
}

}  // namespace
