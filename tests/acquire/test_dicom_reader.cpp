#include <gtest/gtest.h>

#include "acquire/dicom_reader.h"
#include "acquire/field_resample.h"
#include "casefiles/calibration_file.h"
#include "mem/atomic_file.h"
#include "support/source_images.h"
#include "support/temp_dir.h"

namespace {

using vx::test::DicomOptions;
using vx::test::GreySource;
using vx::test::TempDir;

// 64 x 48, background 1000, a patch of 3000 at x 10..19, y 10..19.
GreySource Patch() {
  GreySource s;
  s.width = 64;
  s.height = 48;
  s.pixels.assign(64 * 48, 1000);
  for (int y = 10; y < 20; ++y)
    for (int x = 10; x < 20; ++x) s.at(x, y) = 3000;
  return s;
}

vx::Result<vx::acquire::Radiograph> Decode(const TempDir& dir, const GreySource& src,
                                           const DicomOptions& o) {
  const std::string path = dir.File("x.dcm");
  const std::string why = vx::test::WriteDicom(path, src, o);
  EXPECT_EQ(why, "");
  auto bytes = vx::ReadWholeFile(path);
  EXPECT_TRUE(bytes.ok());
  return vx::acquire::DecodeDicom(*bytes, "x.dcm");
}

int Level(const vx::acquire::Radiograph& r, int x, int y) {
  return vx::acquire::GreyLevel(
      static_cast<float>(r.grey.pixels[static_cast<std::size_t>(y) * r.grey.width + x]), r.window);
}

TEST(DecodeDicom, PixelSpacingAndTheVoiWindow) {
  TempDir dir;
  DicomOptions o;
  o.bits_stored = 12;
  o.pixel_spacing = {{0.125, 0.1}};
  o.imager_spacing = {{0.2, 0.2}};  // ignored: Pixel Spacing comes first
  o.window = {{2000, 2000}};        // 1000 .. 3000
  auto r = Decode(dir, Patch(), o);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->grey.width, 64);
  EXPECT_EQ(r->grey.height, 48);
  EXPECT_DOUBLE_EQ(r->spacing.x_mm, 0.1);
  EXPECT_DOUBLE_EQ(r->spacing.y_mm, 0.125);
  EXPECT_EQ(r->spacing.source, vx::kSpacingFromPixelSpacing);
  EXPECT_FALSE(r->spacing.at_detector);
  EXPECT_EQ(Level(*r, 15, 15), 63);
  EXPECT_EQ(Level(*r, 40, 30), 0);
}

TEST(DecodeDicom, ImagerSpacingWithAndWithoutMagnification) {
  TempDir dir;
  DicomOptions o;
  o.imager_spacing = {{0.15, 0.15}};
  o.magnification = 1.1;
  auto r = Decode(dir, Patch(), o);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_NEAR(r->spacing.x_mm, 0.15 / 1.1, 1e-12);
  EXPECT_EQ(r->spacing.source, vx::kSpacingFromImagerMagnified);
  EXPECT_FALSE(r->spacing.at_detector);

  o.magnification.reset();
  r = Decode(dir, Patch(), o);
  ASSERT_TRUE(r.ok());
  EXPECT_DOUBLE_EQ(r->spacing.x_mm, 0.15);
  EXPECT_EQ(r->spacing.source, vx::kSpacingFromImager);
  EXPECT_TRUE(r->spacing.at_detector);

  o.imager_spacing.reset();
  r = Decode(dir, Patch(), o);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->spacing.known());
}

TEST(DecodeDicom, AVoiLutIsAppliedWhenThereIsNoWindow) {
  TempDir dir;
  DicomOptions o;
  o.bits_stored = 12;
  o.inverting_voi_lut = true;
  auto r = Decode(dir, Patch(), o);
  ASSERT_TRUE(r.ok()) << r.message();
  // The table turns the greys round: the bright patch comes out dark.
  EXPECT_LT(Level(*r, 15, 15), Level(*r, 40, 30));
  EXPECT_NEAR(Level(*r, 15, 15), (4095 - 3000) * 64 / 4096, 1);
}

TEST(DecodeDicom, MonochromeOneShowsBoneBright) {
  TempDir dir;
  DicomOptions o;
  o.photometric = "MONOCHROME1";
  auto r = Decode(dir, Patch(), o);
  ASSERT_TRUE(r.ok()) << r.message();
  // High stored values are dark in MONOCHROME1: the patch is darker.
  EXPECT_LT(Level(*r, 15, 15), Level(*r, 40, 30));
  o.photometric = "MONOCHROME2";
  r = Decode(dir, Patch(), o);
  ASSERT_TRUE(r.ok());
  EXPECT_GT(Level(*r, 15, 15), Level(*r, 40, 30));
}

TEST(DecodeDicom, CompressedTransferSyntaxesDecodeToTheSamePixels) {
  TempDir dir;
  DicomOptions o;
  o.window = {{2000, 4000}};
  auto plain = Decode(dir, Patch(), o);
  ASSERT_TRUE(plain.ok()) << plain.message();
  struct Case {
    const char* name;
    bool DicomOptions::*flag;
    const char* uid;
  };
  for (const Case& c :
       {Case{"JPEG lossless", &DicomOptions::jpeg_lossless, "1.2.840.10008.1.2.4.70"},
        Case{"JPEG-LS", &DicomOptions::jpeg_ls, "1.2.840.10008.1.2.4.80"},
        Case{"RLE", &DicomOptions::rle, "1.2.840.10008.1.2.5"}}) {
    DicomOptions compressed = o;
    compressed.*c.flag = true;
    auto r = Decode(dir, Patch(), compressed);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.message();
    // The file really carries that transfer syntax.
    EXPECT_NE(vx::test::ReadFile(dir.File("x.dcm")).find(c.uid), std::string::npos) << c.name;
    EXPECT_EQ(r->grey.pixels, plain->grey.pixels) << c.name;
  }
}

TEST(DecodeDicom, RefusesWhatIsNotOneGreyImage) {
  TempDir dir;
  DicomOptions multi;
  multi.frames = 3;
  auto r = Decode(dir, Patch(), multi);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("multi-frame"), std::string::npos) << r.message();

  DicomOptions rgb;
  rgb.rgb = true;
  rgb.bits_stored = 8;
  GreySource small = Patch();
  for (auto& v : small.pixels) v = static_cast<std::uint16_t>(v / 16);
  r = Decode(dir, small, rgb);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("colour"), std::string::npos) << r.message();

  const std::string text = "this is a letter, not a radiograph";
  r = vx::acquire::DecodeDicom(std::vector<std::uint8_t>(text.begin(), text.end()), "letter.dcm");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message().rfind("letter.dcm: ", 0), 0u) << r.message();

  // Cut in the middle of the pixel data.
  ASSERT_EQ(vx::test::WriteDicom(dir.File("cut.dcm"), Patch(), DicomOptions{}), "");
  auto bytes = vx::ReadWholeFile(dir.File("cut.dcm"));
  ASSERT_TRUE(bytes.ok());
  bytes->resize(bytes->size() - 2000);
  EXPECT_FALSE(vx::acquire::DecodeDicom(*bytes, "cut.dcm").ok());
  EXPECT_FALSE(vx::acquire::DecodeDicom({}, "empty.dcm").ok());
}

}  // namespace
