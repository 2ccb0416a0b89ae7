/*
 * Takes a radiograph through the import: turning the source, placing the field on it, and
 * producing the level image with the calibration that describes the map. The steps are tested
 * singly first, then together through ImportXRay. Settings flow into PlaceField, whose result maps
 * source to image as scale * source + offset on each axis; the checks push known source points
 * through that map and see where they land. Ruler measurement, one way to get a spacing, is tested
 * on its own at the end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "acquire/xray_import.h"

namespace {

using vx::acquire::GreyImage;
using vx::acquire::ImportSettings;
using vx::acquire::kFieldMillimetres;
using vx::acquire::kImportHeight;
using vx::acquire::kImportWidth;

// Width and height differ and no value repeats, so each turn or flip gives its own result and a
// forgotten swap of the sides shows.
GreyImage Small() {
  // 3 x 2:  1 2 3
  //         4 5 6
  GreyImage g;
  g.width = 3;
  g.height = 2;
  g.pixels = {1, 2, 3, 4, 5, 6};
  return g;
}

TEST(TurnSource, FlipsThenRotates) {
  struct Case {
    bool flip;
    int rotate;
    int w, h;
    std::vector<std::uint16_t> pixels;
  };
  // Flip mirrors left to right and positive angles turn counter-clockwise. The order matters in
  // the last case: flipping first gives 3 2 1 over 6 5 4, and the left turn then brings the column
  // 1 4 to the top. Turning first would give 6 3 in the top row.
  const Case cases[] = {
      {false, 0, 3, 2, {1, 2, 3, 4, 5, 6}},   {true, 0, 3, 2, {3, 2, 1, 6, 5, 4}},
      {false, 90, 2, 3, {3, 6, 2, 5, 1, 4}},   // left: the right edge comes to the top
      {false, -90, 2, 3, {4, 1, 5, 2, 6, 3}},  // right: the left edge comes to the top
      {false, 180, 3, 2, {6, 5, 4, 3, 2, 1}}, {true, 90, 2, 3, {1, 4, 2, 5, 3, 6}},
  };
  for (const Case& c : cases) {
    const GreyImage t = vx::acquire::TurnSource(Small(), c.flip, c.rotate);
    EXPECT_EQ(t.width, c.w);
    EXPECT_EQ(t.height, c.h);
    EXPECT_EQ(t.pixels, c.pixels) << c.flip << " " << c.rotate;
  }
}

TEST(PlaceField, TheFieldIs186MillimetresAtTheSpacingCentredByDefault) {
  ImportSettings st;
  st.spacing.x_mm = st.spacing.y_mm = 0.1;
  auto p = vx::acquire::PlaceField(2400, 3000, st);
  ASSERT_TRUE(p.ok()) << p.message();
  // At 0.1 mm the field spans about 1866 source pixels, so on a source 2400 wide it starts near
  // 1200 - 933 = 267.
  EXPECT_NEAR(p->field_w, kFieldMillimetres / 0.1, 1e-9);
  EXPECT_NEAR(p->field_x, 1200 - p->field_w / 2, 1e-9);
  EXPECT_NEAR(p->field_y, 1500 - p->field_h / 2, 1e-9);
  // The field's corners land on the image's corners.
  EXPECT_NEAR(p->x.scale * p->field_x + p->x.offset, 0, 1e-9);
  EXPECT_NEAR(p->x.scale * (p->field_x + p->field_w) + p->x.offset, kImportWidth, 1e-9);
  EXPECT_NEAR(p->y.scale * (p->field_y + p->field_h) + p->y.offset, kImportHeight, 1e-9);

  // The centre is given in source pixels, and that point must land in the middle of the image on
  // both axes.
  st.centred = false;
  st.centre_x = 900;
  st.centre_y = 1000;
  p = vx::acquire::PlaceField(2400, 3000, st);
  ASSERT_TRUE(p.ok());
  EXPECT_NEAR(p->x.scale * 900 + p->x.offset, kImportWidth / 2.0, 1e-9);
  EXPECT_NEAR(p->y.scale * 1000 + p->y.offset, kImportHeight / 2.0, 1e-9);
}

// What the field leaves out of the radiograph on each side, in millimetres:
// centred on a taller source it leaves out the same above and below; moved,
// one side grows and a side past the edge leaves nothing out.
TEST(PlaceField, TheFieldNamesWhatItLeavesOutOnEachSide) {
  ImportSettings st;
  st.spacing.x_mm = 0.1;
  st.spacing.y_mm = 0.125;
  const int w = 1800, h = 2000;  // 180 x 250 mm
  auto p = vx::acquire::PlaceField(w, h, st);
  ASSERT_TRUE(p.ok());
  vx::acquire::LeftOut out = vx::acquire::FieldLeavesOut(*p, w, h, false);
  EXPECT_DOUBLE_EQ(out.left, 0);  // 186.6 mm across a 180 mm source
  EXPECT_DOUBLE_EQ(out.right, 0);
  // The two spacings differ, so millimetres must be worked out per axis: 2000 rows of 0.125 mm
  // make 250 mm, leaving about 31.7 mm above and below the field.
  EXPECT_NEAR(out.top, (250 - kFieldMillimetres) / 2, 1e-9);
  EXPECT_NEAR(out.bottom, (250 - kFieldMillimetres) / 2, 1e-9);
  EXPECT_TRUE(out.any());
  st.centred = false;
  st.centre_x = 900;
  st.centre_y = 700;  // 87.5 mm down: the field's top lies above the source
  p = vx::acquire::PlaceField(w, h, st);
  ASSERT_TRUE(p.ok());
  out = vx::acquire::FieldLeavesOut(*p, w, h, false);
  // The field's top is at about 87.5 - 93.3 = -5.8 mm, which counts as 0 and not as a negative
  // amount.
  EXPECT_DOUBLE_EQ(out.top, 0);
  EXPECT_NEAR(out.bottom, 250 - (87.5 + kFieldMillimetres / 2), 1e-9);
  st.film = true;
  p = vx::acquire::PlaceField(w, h, st);
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(vx::acquire::FieldLeavesOut(*p, w, h, true).any());
}

TEST(PlaceField, FilmScaleFitsTheWholeSourceCentred) {
  ImportSettings st;
  st.film = true;
  auto p = vx::acquire::PlaceField(1000, 500, st);
  ASSERT_TRUE(p.ok());
  // The tighter side sets one scale for both axes: 1272 / 1000 = 1.272 against 1328 / 500 = 2.656.
  // The source then fills 636 of the 1328 rows, and the rest is split evenly above and below.
  EXPECT_DOUBLE_EQ(p->x.scale, 1.272);
  EXPECT_DOUBLE_EQ(p->x.offset, 0);
  EXPECT_DOUBLE_EQ(p->y.offset, (1328 - 636) / 2.0);
  // Film scale is accepted without a spacing and reports 0, where the same settings without film
  // are refused.
  EXPECT_EQ(p->spacing.x_mm, 0);
}

TEST(PlaceField, RefusesWithoutSpacingOrWithAnAbsurdOne) {
  ImportSettings st;
  auto p = vx::acquire::PlaceField(100, 100, st);
  ASSERT_FALSE(p.ok());
  EXPECT_NE(p.message().find("no pixel spacing"), std::string::npos);
  // NaN compares false with every bound, so a range check must be written to accept what lies
  // inside, not to reject what lies outside.
  for (double bad : {-0.1, 1e-6, 1e6, static_cast<double>(NAN)}) {
    st.spacing.x_mm = st.spacing.y_mm = bad;
    EXPECT_FALSE(vx::acquire::PlaceField(100, 100, st).ok()) << bad;
  }
  // With a good spacing put back, the angle is the one thing left to refuse.
  st.spacing.x_mm = st.spacing.y_mm = 0.1;
  st.rotate = 45;
  EXPECT_FALSE(vx::acquire::PlaceField(100, 100, st).ok());
}

TEST(ImportXRay, APatchKeepsItsLevelAndTheCalibrationDescribesTheMap) {
  // 2000 x 2000 at 0.1 mm: 200 mm across, a little more than the field.
  vx::acquire::Radiograph src;
  src.grey.width = src.grey.height = 2000;
  src.grey.pixels.assign(2000u * 2000u, 100);
  // The patch is centred on source pixel (600, 1000) and comes out over 130 image pixels wide, so
  // its middle is clear of the blended edges.
  for (int y = 900; y < 1100; ++y)
    for (int x = 500; x < 700; ++x) src.grey.pixels[static_cast<std::size_t>(y) * 2000 + x] = 3000;
  src.window = {0, 4096};
  ImportSettings st;
  st.spacing.x_mm = st.spacing.y_mm = 0.1;
  st.spacing.source = vx::SpacingSource::kTyped;
  auto r = vx::acquire::ImportXRay(src, st);
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_EQ(r->image.width, kImportWidth);
  ASSERT_EQ(r->image.height, kImportHeight);
  const vx::Calibration& c = r->calibration;
  // Going through the calibration's own map ties it to the pixels: source x 600 lands near column
  // 363, and a wrong scale or offset would miss the patch.
  const int px = static_cast<int>(c.map_sx * 600 + c.map_ox),
            py = static_cast<int>(c.map_sy * 1000 + c.map_oy);
  // Levels are cut down to whole numbers: 3000 gives 46.875 and so 46, and the background's 100
  // gives 1. Column 1200 comes from about source x 1827, well right of the patch.
  EXPECT_EQ(r->image.pixels[static_cast<std::size_t>(py) * kImportWidth + px], 3000 * 64 / 4096);
  EXPECT_EQ(r->image.pixels[static_cast<std::size_t>(py) * kImportWidth + 1200], 100 * 64 / 4096);
  EXPECT_EQ(c.spacing_source_name(), "typed");
  EXPECT_NEAR(vx::ImageMillimetresPerPixelX(&c, kImportWidth), kFieldMillimetres / kImportWidth,
              1e-12);
  EXPECT_NEAR(vx::ImageMillimetresPerPixelY(&c, kImportHeight), kFieldMillimetres / kImportHeight,
              1e-12);
}

TEST(ImportXRay, AQuarterTurnSwapsTheSpacingAndWidensTheSource) {
  vx::acquire::Radiograph src;
  src.grey.width = 1000;
  src.grey.height = 2000;
  src.grey.pixels.assign(2000000u, 50);
  src.window = {0, 256};
  ImportSettings st;
  st.spacing.x_mm = 0.1;
  st.spacing.y_mm = 0.2;
  st.rotate = -90;
  auto r = vx::acquire::ImportXRay(src, st);
  ASSERT_TRUE(r.ok());
  // With the spacings left unswapped, the turned source would measure 200 x 200 mm and cover the
  // whole field, and the corner below would not be black.
  EXPECT_EQ(r->calibration.spacing.x_mm, 0.2);
  EXPECT_EQ(r->calibration.spacing.y_mm, 0.1);
  EXPECT_EQ(r->calibration.rotate, -90);
  // Turned: 2000 x 1000 pixels of 0.2 x 0.1 mm = 400 x 100 mm: the field's
  // top and bottom lie beyond the source and are black.
  EXPECT_EQ(r->image.pixels[0], 0);
  EXPECT_EQ(r->image.pixels[static_cast<std::size_t>(664) * kImportWidth + 636], 50 / 4);
}

TEST(RulerSpacing, KnownLengthOverThePointsDistance) {
  // The points are 300 and 400 pixels apart along the axes, so 500 in a straight line, and 50 mm
  // over that gives 0.1 mm per pixel.
  auto s = vx::acquire::RulerSpacing(10, 20, 310, 420, 50);
  ASSERT_TRUE(s.ok());
  EXPECT_DOUBLE_EQ(*s, 0.1);
  // Coinciding points would mean dividing by zero, and a length of zero would give a spacing of
  // zero, so both are refused.
  EXPECT_FALSE(vx::acquire::RulerSpacing(5, 5, 5, 5, 10).ok());
  EXPECT_FALSE(vx::acquire::RulerSpacing(0, 0, 5, 5, 0).ok());
}

}  // namespace
