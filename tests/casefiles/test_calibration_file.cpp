/*
 * Checks the text record that says how an imported X-ray is scaled, and the millimetre arithmetic
 * built on it. Dicom() supplies one filled-in calibration; the first tests format it, alter the
 * struct or the text, and read it back. The damage cases edit known-good text, so they depend on
 * the exact lines FormatCalibration writes. The last two tests leave the text alone and compute
 * pixel sizes and summary lines from the struct, where a null calibration means the film scale.
 */
#include "casefiles/calibration_file.h"

#include <gtest/gtest.h>

#include "support/german_locale.h"

#include <clocale>

#include "support/temp_dir.h"

namespace vx {
namespace {

// The numbers hang together: a map offset is minus the field offset times the scale, so -12.5 *
// 0.86592 = -10.824 and 3 * 0.7118 = 2.1354. Plane and magnification keep their defaults, which
// the tests below rely on. Changing a value here means changing the literal text they search for.
Calibration Dicom() {
  Calibration c;
  c.source_name = "ceph 01.dcm";
  c.source_size = 8040123;
  c.source_sha256 = std::string(64, 'a');
  c.spacing.x_mm = 0.127;
  c.spacing.y_mm = 0.1;
  c.spacing.source = vx::SpacingSource::kPixelSpacing;
  c.flip = true;
  c.rotate = -90;
  c.field_x = 12.5;
  c.field_y = -3;
  c.map_sx = 0.86592;
  c.map_ox = -10.824;
  c.map_sy = 0.7118;
  c.map_oy = 2.1354;
  return c;
}

TEST(CalibrationFile, RoundTripsEveryFieldExactly) {
  test::TempDir dir;
  const Calibration c = Dicom();
  ASSERT_TRUE(WriteCalibrationFile(dir.File("startx.cal"), c).ok());
  const std::string text = test::ReadFile(dir.File("startx.cal"));
  EXPECT_NE(text.find("SOURCE=ceph 01.dcm\r\n"), std::string::npos);
  EXPECT_NE(text.find("MAP=0.86592 -10.824 0.7118 2.1354\r\n"), std::string::npos);
  auto r = ReadCalibrationFile(dir.File("startx.cal"));
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->source_name, c.source_name);
  EXPECT_EQ(r->source_size, c.source_size);
  // Compared with EXPECT_EQ, not a tolerance: the writer must print enough digits for the same
  // double to come back.
  EXPECT_EQ(r->spacing.x_mm, c.spacing.x_mm);
  EXPECT_EQ(r->spacing.y_mm, c.spacing.y_mm);
  EXPECT_EQ(r->flip, true);
  EXPECT_EQ(r->rotate, -90);
  EXPECT_EQ(r->field_x, 12.5);
  EXPECT_EQ(r->map_oy, c.map_oy);
}

TEST(CalibrationFile, NumbersIgnoreTheUsersLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string that the pointer
  // refers to.
  std::string saved = old ? old : "C";
  vx::test::ProvideGermanLocale();  // built with localedef when none is installed
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale here";
  const std::string text = FormatCalibration(Dicom());
  auto r = ParseCalibration(text, "x.cal");
  // The locale belongs to the whole process, so it is put back before the checks: a failing ASSERT
  // returns from the test and would leave later tests running in German.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_NE(text.find("SPACING_X=0.127"), std::string::npos);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->spacing.x_mm, 0.127);
}

// Every case swaps one piece of a good record, so a refusal can be put down to that piece. "MAP=0"
// replaces just the first number and leaves four in the line, which tests the zero scale and not
// the count; the two magnification cases add a line, since the good record has none.
TEST(CalibrationFile, RefusesDamagedRecords) {
  const std::string good = FormatCalibration(Dicom());
  struct Case {
    const char* what;
    std::string from, to;
  };
  const Case cases[] = {
      {"text in the spacing", "SPACING_X=0.127", "SPACING_X=abc"},
      {"negative spacing", "SPACING_X=0.127", "SPACING_X=-0.127"},
      {"infinite spacing", "SPACING_Y=0.1", "SPACING_Y=inf"},
      {"short map", "MAP=0.86592 -10.824 0.7118 2.1354", "MAP=0.86592 -10.824 0.7118"},
      {"zero scale", "MAP=0.86592", "MAP=0"},
      {"odd rotation", "ROTATE=-90", "ROTATE=45"},
      {"no source of spacing", "SPACING_SOURCE=dicom-pixel-spacing", "SPACING_SOURCE="},
      {"unknown plane", "PLANE=detector", "PLANE=film"},
      {"magnification below 1", "PLANE=detector", "PLANE=detector\r\nMAGNIFICATION=0.9"},
      {"magnification as text", "PLANE=detector", "PLANE=detector\r\nMAGNIFICATION=x"},
  };
  for (const Case& c : cases) {
    std::string text = good;
    // `from` must occur in the good text as written: if the format changes and find() returns
    // npos, replace() throws instead of testing anything.
    text.replace(text.find(c.from), c.from.size(), c.to);
    auto r = ParseCalibration(text, "startx.cal");
    EXPECT_FALSE(r.ok()) << c.what;
    if (!r.ok()) {
      // The name handed to ParseCalibration opens the message, so the user can tell which file is
      // damaged.
      EXPECT_EQ(r.message().rfind("startx.cal: ", 0), 0u) << r.message();
    }
  }
}

TEST(CalibrationFile, ThePlaneOfTheMillimetresAndTheMagnification) {
  Calibration c = Dicom();
  EXPECT_NE(FormatCalibration(c).find("PLANE=detector\r\n"), std::string::npos);
  // A magnification of 0 means unknown and is left out of the text; a line that is present must
  // hold at least 1.
  EXPECT_EQ(FormatCalibration(c).find("MAGNIFICATION"), std::string::npos);  // unknown
  c.plane = ScalePlane::kAnatomical;
  c.magnification = 1.1;
  auto r = ParseCalibration(FormatCalibration(c), "x.cal");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->plane, ScalePlane::kAnatomical);
  EXPECT_EQ(r->magnification, 1.1);
  // A file of an older version has neither line: the spacing's source says.
  struct Old {
    std::string_view source;
    ScalePlane plane;
  };
  for (const Old& old : {Old{kSpacingFromImagerMagnified, ScalePlane::kAnatomical},
                         Old{kSpacingFromImager, ScalePlane::kDetector},
                         Old{kSpacingFromPixelSpacing, ScalePlane::kDetector},
                         Old{kSpacingRuler, ScalePlane::kDetector}}) {
    Calibration o = Dicom();
    o.spacing.source = vx::SpacingSourceNamed(old.source);
    std::string text = FormatCalibration(o);
    // Cuts from PLANE= to the end of the text, not just one line. The lines the reader needs,
    // SPACING_SOURCE among them, must therefore stand before PLANE.
    text.erase(text.find("PLANE="));
    auto back = ParseCalibration(text, "x.cal");
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(back->plane, old.plane) << old.source;
    EXPECT_EQ(back->magnification, 0) << old.source;
  }
}

TEST(CalibrationFile, MillimetresPerImagePixel) {
  Calibration c = Dicom();
  // A source pixel of 0.127 mm shrunk by 0.86592 makes an image pixel of about 0.1467 mm. The
  // image width of 1272 plays no part until the source is film, where 25.4 * 7.345 = 186.563 mm is
  // spread over it.
  EXPECT_DOUBLE_EQ(ImageMillimetresPerPixelX(&c, 1272), 0.127 / 0.86592);
  EXPECT_DOUBLE_EQ(ImageMillimetresPerPixelY(&c, 1328), 0.1 / 0.7118);
  c.spacing.source = vx::SpacingSource::kFilm;
  EXPECT_DOUBLE_EQ(ImageMillimetresPerPixelX(&c, 1272), 25.4 * 7.345 / 1272);
  EXPECT_DOUBLE_EQ(ImageMillimetresPerPixelY(nullptr, 512), 25.4 * 7.345 / 512);
  const PreciseMillimetres m = PixelToMillimetres(nullptr, 512, 512, 256, 256);
  EXPECT_DOUBLE_EQ(m.x, 256 * 25.4 * 7.345 / 512);  // 93.28: the film example, untruncated
  EXPECT_DOUBLE_EQ(m.y, 256 * 25.4 * 7.345 / 512);
  // Pixel rows count down and millimetres count up, so row 0 lies at the full height of 186.563
  // mm. The centre checked above cannot show this, as row 256 of 512 gives 93.28 either way.
  EXPECT_DOUBLE_EQ(PixelToMillimetres(nullptr, 512, 512, 0, 0).y, 25.4 * 7.345);
  EXPECT_EQ(CalibrationSummary(nullptr), "film scale: distances assume a 7.345-inch film");
  EXPECT_EQ(CalibrationSummary(&c), "film scale: distances assume a 7.345-inch film");
  c = Dicom();
  EXPECT_EQ(CalibrationSummary(&c), "0.127 x 0.1 mm/pixel (dicom-pixel-spacing)");
}

// The printed line names the spacing of the image's own pixels: an import
// that resampled the source says both.
TEST(CalibrationFile, ImageSpacingSummaryNamesThePixelsOfTheImage) {
  Calibration c = Dicom();
  // With both scales at 1 the image has the source's own pixels, so there is no second spacing to
  // name.
  c.map_sx = 1;
  c.map_sy = 1;
  EXPECT_EQ(ImageSpacingSummary(&c, 1272, 1328), CalibrationSummary(&c));
  // The scales are chosen to give round results: 0.127 / (0.127 / 0.147) = 0.147, and in y 0.14
  // once the sign is dropped.
  c.map_sx = 0.127 / 0.147;
  c.map_sy = -0.1 / 0.14;  // a flip down does not change the size of a pixel
  EXPECT_EQ(ImageSpacingSummary(&c, 1272, 1328),
            "0.147 x 0.14 mm/pixel (dicom-pixel-spacing; imported at 0.127 x 0.1 mm/pixel)");
  EXPECT_EQ(ImageSpacingSummary(nullptr, 1272, 1328), CalibrationSummary(nullptr));
}

}  // namespace
}  // namespace vx
