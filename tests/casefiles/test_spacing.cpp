/*
 * Pins how a pixel spacing keeps its origin and its axes. A source converts to a name and back,
 * and a quarter turn swaps the two spacings while the frame records that it was done. The last
 * test takes a source through calibration text: parsed, written out again and shown in a summary.
 */
#include "casefiles/spacing.h"

#include <gtest/gtest.h>

#include <string>

#include "casefiles/calibration_file.h"

namespace vx {
namespace {

TEST(Spacing, EverySourceNameReadsBackAsItsSource) {
  for (SpacingSource s :
       {SpacingSource::kPixelSpacing, SpacingSource::kImagerMagnified, SpacingSource::kImager,
        SpacingSource::kNominalScanned, SpacingSource::kFileResolution, SpacingSource::kTyped,
        SpacingSource::kRuler, SpacingSource::kFilm}) {
    // An empty name reads back as kNone, so a source without a name of its own would be lost on
    // the way.
    EXPECT_FALSE(SpacingSourceName(s).empty());
    EXPECT_EQ(SpacingSourceNamed(SpacingSourceName(s)), s) << SpacingSourceName(s);
  }
  EXPECT_EQ(SpacingSourceName(SpacingSource::kPixelSpacing), "dicom-pixel-spacing");
  EXPECT_EQ(SpacingSourceName(SpacingSource::kNone), "");
  EXPECT_EQ(SpacingSourceNamed(""), SpacingSource::kNone);
  EXPECT_EQ(SpacingSourceNamed("laser-ruler"), SpacingSource::kOther);
}

TEST(Spacing, AQuarterTurnSwapsAcrossAndDownOnce) {
  const Spacing file{0.1, 0.2, PixelFrame::kFile, SpacingSource::kTyped};
  for (int rotate : {90, -90}) {
    const Spacing t = TurnedSpacing(file, rotate);
    EXPECT_EQ(t.frame, PixelFrame::kTurned);
    EXPECT_EQ(t.x_mm, 0.2);
    EXPECT_EQ(t.y_mm, 0.1);
    EXPECT_EQ(t.source, SpacingSource::kTyped);
    // Already turned: not swapped back.
    EXPECT_EQ(TurnedSpacing(t, rotate).x_mm, 0.2);
  }
  // No turn and a half turn leave each axis along itself, so 0.1 stays across and 0.2 down.
  for (int rotate : {0, 180}) {
    const Spacing t = TurnedSpacing(file, rotate);
    EXPECT_EQ(t.x_mm, 0.1);
    EXPECT_EQ(t.y_mm, 0.2);
  }
}

// A source a later version names is kept and written back as it was read.
TEST(Spacing, ACalibrationWithAnUnknownSourceWritesItBackUnchanged) {
  const std::string text =
      "SOURCE=a.dcm\r\nSOURCE_SIZE=1\r\nSOURCE_SHA256=\r\nSPACING_X=0.1\r\nSPACING_Y=0.1\r\n"
      "SPACING_SOURCE=laser-ruler\r\nFLIP=0\r\nROTATE=0\r\nFIELD_X=0\r\nFIELD_Y=0\r\n"
      "MAP=1 0 1 0\r\n";
  auto c = ParseCalibration(text, "startx.cal");
  ASSERT_TRUE(c.ok()) << c.message();
  // kOther alone cannot say which name was read, so the text has to be carried beside it for the
  // write below.
  EXPECT_EQ(c->spacing.source, SpacingSource::kOther);
  EXPECT_EQ(c->spacing_source_name(), "laser-ruler");
  EXPECT_NE(FormatCalibration(*c).find("SPACING_SOURCE=laser-ruler\r\n"), std::string::npos);
  EXPECT_EQ(CalibrationSummary(&*c), "0.1 x 0.1 mm/pixel (laser-ruler)");
}

}  // namespace
}  // namespace vx
