/*
 * Checks the analysis of one phase from its X-ray and landmark files: the image size is read from
 * the X-ray's header, then the landmarks are scaled by it and measured. The whole-millimetre
 * analysis is compared with the fixture's expected values, the precise one with distances worked
 * out from the image width or from a calibration. Tests that expect a failure also check that the
 * message names the file at fault.
 */
#include "casefiles/phase_analysis.h"

#include <gtest/gtest.h>

#include "casefiles/case_fixture.h"
#include "casefiles/points_file.h"
#include "ceph/kel_ceph.h"

namespace {

using vx::test::TempDir;

// Builds the first 22 bytes of an X-ray file, all zero except the width at offset 18 and the
// height at offset 20, each a little-endian 16-bit value. Width 512 is 0x0200, so byte 18 is 0 and
// byte 19 is 2. Negative sizes keep their two's complement bytes, which the rejection cases rely
// on.
std::string Header(std::int16_t width, std::int16_t height) {
  std::string h(22, '\0');
  h[18] = static_cast<char>(width & 0xff);
  h[19] = static_cast<char>((width >> 8) & 0xff);
  h[20] = static_cast<char>(height & 0xff);
  h[21] = static_cast<char>((height >> 8) & 0xff);
  return h;
}

// Only the header is read, but the file must hold the pixels it claims.
TEST(PhaseAnalysis, XRaySizeComesFromTheHeaderOfAWholeFile) {
  TempDir dir;
  dir.Write("start.kel", vx::test::XRayFile(640, 480));
  auto full = vx::ReadXRaySize(dir.File("start.kel"));
  ASSERT_TRUE(full.ok()) << full.message();
  EXPECT_EQ(full->width, 640);
  EXPECT_EQ(full->height, 480);
  // Pixels start at offset 256 and take one byte each, so the 22 header bytes are followed by 234
  // of padding and 512 * 300 = 153600 of pixels. The file ends exactly with its last pixel and
  // must still be accepted.
  dir.Write("intr1.kel", Header(512, 300) + std::string(256 - 22 + 512 * 300, '\0'));
  auto exact = vx::ReadXRaySize(dir.File("intr1.kel"));
  ASSERT_TRUE(exact.ok()) << exact.message();
  EXPECT_EQ(exact->height, 300);
  dir.Write("intr2.kel", Header(512, 300));
  auto header_only = vx::ReadXRaySize(dir.File("intr2.kel"));
  ASSERT_FALSE(header_only.ok());
  EXPECT_NE(header_only.message().find("intr2.kel: pixel data is cut short"), std::string::npos)
      << header_only.message();
}

TEST(PhaseAnalysis, BadXRayHeadersAreRejectedNamingTheFile) {
  TempDir dir;
  // The first case lacks the last header byte, so no height can be read. The others have a whole
  // header and no pixels, yet must fail on the size, which means the size is checked before the
  // file's length.
  const std::pair<std::string, std::string> cases[] = {
      {Header(512, 512).substr(0, 21), "cut short"},
      {Header(0, 512), "0 x 512 is not valid"},
      {Header(512, -3), "512 x -3 is not valid"},
      {Header(-32768, 10), "-32768 x 10 is not valid"},
  };
  for (const auto& [bytes, why] : cases) {
    dir.Write("final.kel", bytes);
    auto r = vx::ReadXRaySize(dir.File("final.kel"));
    ASSERT_FALSE(r.ok()) << why;
    // A reverse search limited to position 0 can match only at the start, so the message must
    // begin with the path.
    EXPECT_EQ(r.message().rfind(dir.File("final.kel") + ": ", 0), 0u) << r.message();
    EXPECT_NE(r.message().find(why), std::string::npos) << r.message();
  }
  EXPECT_FALSE(vx::ReadXRaySize(dir.File("absent.kel")).ok());
}

TEST(PhaseAnalysis, StoredPhaseGivesTheExampleMeasurements) {
  TempDir dir;
  dir.Write("start.kel",
            vx::test::XRayFile(vx::test::kFixtureXRaySize, vx::test::kFixtureXRaySize));
  ASSERT_TRUE(vx::WritePointsFile(dir.File("start.ana"), vx::test::ExampleLandmarks()).ok());
  auto analysis = vx::AnalysePhaseFiles(dir.File("start.kel"), dir.File("start.ana"));
  ASSERT_TRUE(analysis.ok()) << analysis.message();
  for (int slot = 0; slot < vx::kMeasurementCount; ++slot) {
    EXPECT_EQ(analysis->Slot(slot).Valid, 1) << vx::kMeasurementNames[slot];
    EXPECT_NEAR(analysis->Slot(slot).Value, vx::test::kExampleMeasurements[slot], 0.006)
        << vx::kMeasurementNames[slot];
  }
  for (int slot = vx::kMeasurementCount; slot < vx::kAnalysisSlotCount; ++slot)
    EXPECT_EQ(analysis->Slot(slot).Valid, 0);
}

TEST(PhaseAnalysis, UnusableLandmarksGiveInvalidSlotsHoldingZero) {
  // Only Sella and Nasion placed: every other landmark converts to the
  // image's bottom-left corner, so the lines built from them collapse.
  vx::CephPointSet set{};
  set[vx::kSella] = {256, 256, 1};
  set[vx::kNasion] = {512, 256, 1};
  auto analysis = vx::AnalyseLandmarks(set, {512, 512});
  EXPECT_EQ(analysis.SellaNasion.Valid, 1);
  // The image width stands for 25.4 * 7.345 = 186.563 mm, so column 256 of 512 lies at 93.28 mm
  // and column 512 at 186.56 mm. Both are cut to whole millimetres before the distance is taken:
  // 186 - 93 = 93.
  EXPECT_FLOAT_EQ(analysis.SellaNasion.Value, 93.0f);  // (93, 93) to (186, 93) mm
  EXPECT_EQ(analysis.SnFop.Valid, 0);
  EXPECT_EQ(analysis.SnFop.Value, 0.0f);
}

TEST(PhaseAnalysis, FirstUnusableFileIsReported) {
  TempDir dir;
  dir.Write("start.kel", vx::test::XRayFile(8, 8));
  dir.Write("start.ana", "1 2\r\n");
  auto short_points = vx::AnalysePhaseFiles(dir.File("start.kel"), dir.File("start.ana"));
  ASSERT_FALSE(short_points.ok());
  EXPECT_NE(short_points.message().find("start.ana: line 2"), std::string::npos);
  // The points file is still the bad one here, so naming the absent X-ray shows that the X-ray is
  // read first.
  auto no_xray = vx::AnalysePhaseFiles(dir.File("intr1.kel"), dir.File("start.ana"));
  ASSERT_FALSE(no_xray.ok());
  EXPECT_NE(no_xray.message().find("intr1.kel"), std::string::npos);
}

}  // namespace

namespace {

// Both landmarks lie on row 200, so their distance is dx times the millimetres per pixel, with no
// vertical part. The rest come from the example set.
vx::CephPointSet SellaNasionApart(int dx) {
  vx::CephPointSet set = vx::test::ExampleLandmarks();
  set[vx::kSella] = {100, 200, 1};
  set[vx::kNasion] = {static_cast<std::int16_t>(100 + dx), 200, 1};
  return set;
}

TEST(PhaseAnalysisPrecise, WithoutACalibrationTheFilmConventionInDouble) {
  TempDir dir;
  dir.Write("start.kel",
            vx::test::XRayFile(vx::test::kFixtureXRaySize, vx::test::kFixtureXRaySize));
  ASSERT_TRUE(vx::WritePointsFile(dir.File("start.ana"), SellaNasionApart(300)).ok());
  auto r = vx::AnalysePhaseFilesPrecise(dir.File("start.kel"), dir.File("start.ana"),
                                        dir.File("startx.cal"));
  ASSERT_TRUE(r.ok()) << r.message();
  // Slot 5 is the Sella to Nasion distance. With no startx.cal the image width again stands for
  // 25.4 * 7.345 mm, but nothing is truncated, which is why the tolerance can be this tight.
  EXPECT_NEAR((*r)[5].value, 300 * 25.4 * 7.345 / vx::test::kFixtureXRaySize, 1e-9);
  // The whole-millimetre analysis of the same files differs by less than its
  // truncation of each coordinate.
  auto whole = vx::AnalysePhaseFiles(dir.File("start.kel"), dir.File("start.ana"));
  ASSERT_TRUE(whole.ok());
  EXPECT_NEAR((*r)[5].value, whole->SellaNasion.Value, 1.0);
}

TEST(PhaseAnalysisPrecise, TheCalibrationGivesTheMillimetresPerImagePixel) {
  TempDir dir;
  dir.Write("start.kel",
            vx::test::XRayFile(vx::test::kFixtureXRaySize, vx::test::kFixtureXRaySize));
  ASSERT_TRUE(vx::WritePointsFile(dir.File("start.ana"), SellaNasionApart(300)).ok());
  vx::Calibration cal;
  cal.spacing.x_mm = cal.spacing.y_mm = 0.1;
  cal.spacing.source = vx::SpacingSource::kTyped;
  cal.map_sx = cal.map_sy = 0.5;  // an image pixel is two source pixels: 0.2 mm
  ASSERT_TRUE(vx::WriteCalibrationFile(dir.File("startx.cal"), cal).ok());
  auto r = vx::AnalysePhaseFilesPrecise(dir.File("start.kel"), dir.File("start.ana"),
                                        dir.File("startx.cal"));
  ASSERT_TRUE(r.ok()) << r.message();
  // 0.1 mm per source pixel divided by the map factor 0.5 gives 0.2 mm per image pixel, and 300 *
  // 0.2 = 60.
  EXPECT_NEAR((*r)[5].value, 60.0, 1e-9);

  // A calibration that exists but cannot be parsed must be an error: falling back to the film
  // convention would return believable millimetres on the wrong scale.
  dir.Write("startx.cal", "SPACING_SOURCE=typed\r\nSPACING_X=zero\r\n");
  r = vx::AnalysePhaseFilesPrecise(dir.File("start.kel"), dir.File("start.ana"),
                                   dir.File("startx.cal"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("startx.cal"), std::string::npos) << r.message();
}

}  // namespace
