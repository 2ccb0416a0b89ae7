/*
 * Checks the segments and labels laid over the displayed image: landmark crosses, comparison
 * vectors, analysis lines, the edit box and the rectangle for erasing a marker, then the list that
 * combines them for painting. Landmarks are held in image pixels and mapped to client pixels by
 * the view; cross arms and boxes are added after the mapping and so keep their size at every zoom.
 * Segment lists are compared element by element, which makes drawing order part of what is tested.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/overlay_geometry.h"

namespace {

using vx::CephPointSet;
using vx::display::CephMarkerSegments;
using vx::display::CephMarkerSegmentsForFilePrint;
using vx::display::CephVectorSegments;
using vx::display::ClientRect;
using vx::display::ComputePlanOffsets;
using vx::display::MarkerEraseRect;
using vx::display::OverlayColour;
using vx::display::OverlaySegment;
using vx::display::OverlayView;
using vx::display::PixelVector;
using vx::display::PlanLineSegments;
using vx::display::ScaleVectorToLength;
namespace d = vx::display;

// Landmark i at a position of its own, all valid.
CephPointSet DistinctSet() {
  // Landmark 0 is at (40, 30) and landmark 19 at (230, 410), so no two share an x or a y and a
  // mixed-up index shows.
  CephPointSet s{};
  for (int i = 0; i < vx::kLandmarkCount; ++i)
    s[i] = {static_cast<std::int16_t>(40 + 10 * i), static_cast<std::int16_t>(30 + 20 * i), 1};
  return s;
}

// Fixes the pen width at 2, so every comparison with a Seg checks the width as well.
OverlaySegment Seg(int x1, int y1, int x2, int y2, OverlayColour c) {
  return {x1, y1, x2, y2, c, 2};
}

// The inner braces hold the step and the origin, followed by a scale factor. Full size leaves
// coordinates as they are; the normal view halves them, dropping the fraction.
const OverlayView kFullSize{{1, 0, 0}, 1.0f};
const OverlayView kNormalView{{2, 0, 0}, 1.0f};

TEST(OverlayMarkers, CrossesStopAtTheFirstInvalidLandmark) {
  CephPointSet s = DistinctSet();
  s[6].Valid = 0;
  const auto segs = CephMarkerSegments(s, kFullSize, -1, false);
  ASSERT_EQ(segs.size(), 12u);  // six crosses, landmarks 7-19 never reached
  // Each cross is two consecutive segments, the horizontal arm first, so landmark i owns entries
  // 2i and 2i + 1.
  for (int i = 0; i < 6; ++i) {
    const int x = s[i].X, y = s[i].Y;
    EXPECT_EQ(segs[2 * i], Seg(x - 5, y, x + 5, y, d::kOverlayRed)) << i;
    EXPECT_EQ(segs[2 * i + 1], Seg(x, y - 5, x, y + 5, d::kOverlayRed)) << i;
  }
}

// Gnathion and Gonion follow a complete run of 0-19, each where it is valid.
TEST(OverlayMarkers, MandibularPlanePointsFollowACompletePlan) {
  CephPointSet s = DistinctSet();
  auto segs = CephMarkerSegments(s, kFullSize, -1, false);
  // All 22 landmarks are crossed, two segments each.
  ASSERT_EQ(segs.size(), 44u);
  EXPECT_EQ(segs[39], Seg(s[19].X, s[19].Y - 5, s[19].X, s[19].Y + 5, d::kOverlayRed));
  EXPECT_EQ(segs[40], Seg(s[20].X - 5, s[20].Y, s[20].X + 5, s[20].Y, d::kOverlayRed));
  EXPECT_EQ(segs[43], Seg(s[21].X, s[21].Y - 5, s[21].X, s[21].Y + 5, d::kOverlayRed));
  s[vx::kGnathion].Valid = 0;
  segs = CephMarkerSegments(s, kFullSize, 21, true);
  // Twenty crosses make 40 segments, then Gonion's cross adds 2 and its box 4. The missing
  // Gnathion leaves no gap, so Gonion starts at 40.
  ASSERT_EQ(segs.size(), 46u);  // Gonion alone, with the edit box
  EXPECT_EQ(segs[40], Seg(s[21].X - 5, s[21].Y, s[21].X + 5, s[21].Y, d::kOverlayRed));
  EXPECT_EQ(segs[42], Seg(s[21].X - 5, s[21].Y - 5, s[21].X + 5, s[21].Y - 5, d::kOverlayRed));
  EXPECT_EQ(CephMarkerSegmentsForFilePrint(DistinctSet(), kFullSize).size(), 44u);
  // Without Menton the run stops at 19 crosses, and so do the last two.
  s = DistinctSet();
  s[vx::kMenton].Valid = 0;
  EXPECT_EQ(CephMarkerSegments(s, kFullSize, -1, false).size(), 38u);
  CephPointSet none = DistinctSet();
  // With the first landmark invalid the run has no length, however many valid ones follow.
  none[0].Valid = 0;
  EXPECT_TRUE(CephMarkerSegments(none, kFullSize, -1, false).empty());
}

TEST(OverlayMarkers, MarkerUsesTheDisplayMapping) {
  // Zeroed landmarks are invalid, so the run ends after landmark 0.
  CephPointSet s{};
  s[0] = {301, 199, 1};
  const auto segs = CephMarkerSegments(s, kNormalView, -1, false);
  ASSERT_EQ(segs.size(), 2u);
  // 301 / 2 gives 150 and 199 / 2 gives 99. The arms then reach 5 client pixels either way, not 5
  // image pixels.
  EXPECT_EQ(segs[0], Seg(145, 99, 155, 99, d::kOverlayRed));
  EXPECT_EQ(segs[1], Seg(150, 94, 150, 104, d::kOverlayRed));
  // Zoomed with an origin, then scaled: trunc(0.5 * (301 - 101)) = 100.
  const auto scaled = CephMarkerSegments(s, {{1, 101, 99}, 0.5f}, -1, false);
  EXPECT_EQ(scaled[0], Seg(95, 50, 105, 50, d::kOverlayRed));
}

TEST(OverlayMarkers, EditSquareOnlyInEditModeAtTheEditPoint) {
  CephPointSet s = DistinctSet();
  s[5].Valid = 0;  // run of five
  const int x = s[3].X, y = s[3].Y;
  const auto with_box = CephMarkerSegments(s, kFullSize, 3, true);
  // Five crosses make 10 segments and the box adds 4.
  ASSERT_EQ(with_box.size(), 14u);
  // The box comes straight after its own landmark's cross: landmarks 0 to 3 fill entries 0 to 7,
  // so it takes 8 to 11.
  const std::vector<OverlaySegment> box(with_box.begin() + 8, with_box.begin() + 12);
  // The sides form a closed path, each starting where the one before ended, clockwise on screen
  // from the upper left corner.
  EXPECT_EQ(box, (std::vector<OverlaySegment>{
                     Seg(x - 5, y - 5, x + 5, y - 5, d::kOverlayRed),
                     Seg(x + 5, y - 5, x + 5, y + 5, d::kOverlayRed),
                     Seg(x + 5, y + 5, x - 5, y + 5, d::kOverlayRed),
                     Seg(x - 5, y + 5, x - 5, y - 5, d::kOverlayRed),
                 }));
  EXPECT_EQ(with_box[12].x1, s[4].X - 5);  // the next cross follows the box

  // The edit point alone is not enough; outside edit mode it draws no box.
  EXPECT_EQ(CephMarkerSegments(s, kFullSize, 3, false).size(), 10u);
  // An edit point past the run of valid landmarks gets no box.
  EXPECT_EQ(CephMarkerSegments(s, kFullSize, 7, true).size(), 10u);
}

// Names go right of the cross, centred on it, for the same landmarks the
// crosses mark, wherever the mapping puts them.
TEST(OverlayMarkers, LabelsNameTheCrossedLandmarksClearOfTheirCrosses) {
  CephPointSet s = DistinctSet();
  s[3].Valid = 0;
  const auto labels = d::CephMarkerLabels(s, kNormalView, 14);
  ASSERT_EQ(labels.size(), 3u);
  // Landmark 0 maps to (20, 15). The text starts 10 to the right and half the text height of 14
  // above, which centres it on the cross.
  EXPECT_EQ(labels[0], (d::OverlayLabel{20 + 10, 15 - 7, "Prn", d::kOverlayRed}));
  EXPECT_STREQ(labels[1].text, "Sn");
  EXPECT_STREQ(labels[2].text, "UL");
  // Clear of the cross: the arm reaches x + 5 and the pen one more pixel.
  const auto cross = CephMarkerSegments(s, kNormalView, -1, false);
  for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_GT(labels[i].x, cross[2 * i].x2 + 1) << i;

  const OverlayView zoomed{{1, -118, -232}, 1.0f};
  const auto z = d::CephMarkerLabels(DistinctSet(), zoomed, 10);
  ASSERT_EQ(z.size(), 22u);  // a whole plan: Gnathion and Gonion too
  // Subtracting an origin of -118 adds 118, so landmark 7 at x = 110 lands at 228, and its label
  // at 238.
  EXPECT_EQ(z[7].x, 40 + 70 + 118 + 10);
  EXPECT_EQ(z[7].y, 30 + 140 + 232 - 5);
  EXPECT_STREQ(z[7].text, "S");
  EXPECT_STREQ(z[19].text, "Me");
  EXPECT_STREQ(z[20].text, "Gn");
  EXPECT_EQ(z[21].x, 40 + 210 + 118 + 10);
  EXPECT_STREQ(z[21].text, "Go");
}

// The further landmarks: a cross for every placed one whatever comes
// before it, the square round the one carried (by its table index), the
// short name right of the cross, the file-print size by request.
TEST(OverlayMarkers, FurtherLandmarksAreCrossedBoxedAndNamedWherePlaced) {
  vx::ExtraPointSet extra{};
  // The set holds only the further landmarks, counted from zero, so the table index is reduced by
  // kLandmarkCount.
  extra[vx::kArticulare - vx::kLandmarkCount] = {100, 60, 1};
  extra[vx::kSoftTissueB - vx::kLandmarkCount] = {200, 80, 1};
  extra[vx::kBasion - vx::kLandmarkCount] = {300, 90, 0};  // not placed
  const auto plain = d::ExtraMarkerSegments(extra, kNormalView, -1, false);
  // Two placed landmarks give two crosses even though unplaced entries surround them, unlike the
  // run of the main set, which ends at the first gap.
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_EQ(plain[0], Seg(50 - 5, 30, 50 + 5, 30, d::kOverlayRed));
  EXPECT_EQ(plain[3], Seg(100, 40 - 5, 100, 40 + 5, d::kOverlayRed));
  // The carried landmark is given by its table index, not by its position in the set.
  const auto boxed = d::ExtraMarkerSegments(extra, kNormalView, vx::kSoftTissueB, true);
  ASSERT_EQ(boxed.size(), 8u);
  EXPECT_EQ(boxed[4], Seg(100 - 5, 40 - 5, 100 + 5, 40 - 5, d::kOverlayRed));
  // Sella, one of the 22, boxes none of these.
  EXPECT_EQ(d::ExtraMarkerSegments(extra, kNormalView, vx::kSella, true).size(), 4u);
  // The last argument is the arm length, here 6 instead of 5.
  EXPECT_EQ(d::ExtraMarkerSegments(extra, kNormalView, -1, false, 6)[0],
            Seg(50 - 6, 30, 50 + 6, 30, d::kOverlayRed));
  const auto labels = d::ExtraMarkerLabels(extra, kNormalView, 14);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0], (d::OverlayLabel{50 + 10, 30 - 7, "Ar", d::kOverlayRed}));
  EXPECT_STREQ(labels[1].text, "B'");
}

TEST(OverlayMarkers, FilePrintCrossesAreLargerAndNeverBoxed) {
  CephPointSet s = DistinctSet();
  s[2].Valid = 0;
  const auto segs = CephMarkerSegmentsForFilePrint(s, kFullSize);
  ASSERT_EQ(segs.size(), 4u);
  EXPECT_EQ(segs[2], Seg(s[1].X - 6, s[1].Y, s[1].X + 6, s[1].Y, d::kOverlayRed));
  EXPECT_EQ(segs[3], Seg(s[1].X, s[1].Y - 6, s[1].X, s[1].Y + 6, d::kOverlayRed));
}

TEST(OverlayVectors, JoinMatchingLandmarksWhileBothAreValid) {
  const CephPointSet s0 = DistinctSet();
  CephPointSet s1 = DistinctSet();
  for (auto& p : s1) {
    // The sum is computed as int and has to be cast back to the 16-bit field.
    p.X = static_cast<std::int16_t>(p.X + 7);
    p.Y = static_cast<std::int16_t>(p.Y - 3);
  }
  // One invalid end is enough to stop the vectors, although s0 is valid throughout.
  s1[4].Valid = 0;
  const auto segs = CephVectorSegments(s0, s1, kNormalView);
  ASSERT_EQ(segs.size(), 4u);
  // Integer division by 2 matches the view's truncation because all these coordinates are
  // positive: s1[0] is (47, 27) and maps to (23, 13).
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(segs[i], Seg(s0[i].X / 2, s0[i].Y / 2, s1[i].X / 2, s1[i].Y / 2, d::kOverlayYellow));
  // Landmarks 20 and 21 are valid in both sets here and still get no vector.
  EXPECT_EQ(CephVectorSegments(s0, s0, kFullSize).size(), 20u);  // never past 19
}

TEST(OverlayPlanLines, ScaleVectorToLength) {
  struct Case {
    std::int32_t a, b, length;
    PixelVector expected;
  };
  // The vector (3, 4) has length 5, so a length of 350 multiplies it by 70 to give (210, 280).
  // Rounding down instead of toward zero would turn -565.685 into -566.
  const Case cases[] = {
      {300, 0, 800, {800, 0}},
      {0, -300, 400, {0, -400}},
      {3, 4, 350, {210, 280}},
      {1, 1, 800, {565, 565}},          // 565.685..., truncated
      {-1, -1, 800, {-565, -565}},      // toward zero
      {0, 0, 800, {0, 0}},              // a zero vector stays zero
      {60000, 60000, 800, {565, 565}},  // squares beyond 32 bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScaleVectorToLength(c.a, c.b, c.length), c.expected)
        << "(" << c.a << ", " << c.b << ") to " << c.length;
}

// Makes Porion to Orbitale and the line from kFopRear to kFopFront horizontal, so the
// perpendicular offsets are purely vertical and easy to read. Landmarks not set here keep their
// DistinctSet positions.
CephPointSet PlanSet() {
  CephPointSet s = DistinctSet();
  s[vx::kPorion] = {100, 300, 1};
  s[vx::kOrbitale] = {400, 300, 1};
  s[vx::kFopRear] = {200, 500, 1};
  s[vx::kFopFront] = {500, 500, 1};
  s[vx::kPointA] = {450, 420, 1};
  s[vx::kPointB] = {430, 600, 1};
  return s;
}

TEST(OverlayPlanLines, FrankfortPerpendicularAndOcclusalOffsets) {
  const CephPointSet s = PlanSet();
  const auto o = ComputePlanOffsets(s);
  // The vector f runs from Porion toward Orbitale with length 800; p is perpendicular to it with
  // length 400, and q is perpendicular to the occlusal line with length 350.
  EXPECT_EQ(o.f, (PixelVector{800, 0}));
  EXPECT_EQ(o.p, (PixelVector{0, -400}));
  EXPECT_EQ(o.q, (PixelVector{0, 350}));

  const auto segs = PlanLineSegments(s, kFullSize);
  // Eight lines between landmarks come first, then four built from the offsets.
  ASSERT_EQ(segs.size(), 12u);
  EXPECT_EQ(segs[8], Seg(100, 300, 900, 300, d::kOverlayYellow));
  // Point A gets p added here and subtracted in the next line: 420 - 400 = 20 and 420 + 400 = 820.
  EXPECT_EQ(segs[9], Seg(450, 420, 450, 20, d::kOverlayGreen));
  EXPECT_EQ(segs[10], Seg(450, 420, 450, 820, d::kOverlayGreen));
  // The offset q is subtracted from Point B: 600 - 350 = 250.
  EXPECT_EQ(segs[11], Seg(430, 600, 430, 250, d::kOverlayCyan));  // upward, toward smaller y
}

TEST(OverlayPlanLines, TiltedFrankfortAndOcclusalPlane) {
  CephPointSet s = PlanSet();
  s[vx::kOrbitale] = {400, 700, 1};  // Po->Or = (300, 400)
  s[vx::kFopFront] = {380, 740, 1};  // Rear->Front = (180, 240)
  const auto o = ComputePlanOffsets(s);
  // (300, 400) has length 500, so f is scaled by 800 / 500. Turning it to (400, -300) and scaling
  // to 400 gives p.
  EXPECT_EQ(o.f, (PixelVector{480, 640}));
  EXPECT_EQ(o.p, (PixelVector{320, -240}));
  // (180, 240) has length 300; turned the other way from p, to (-240, 180), and scaled to 350 it
  // gives (-280, 210).
  EXPECT_EQ(o.q, (PixelVector{-280, 210}));
  // Line 10 and 11 are perpendicular to their reference lines.
  EXPECT_EQ(o.p.x * 300 + o.p.y * 400, 0);
  // A dot product of zero proves the right angle: -280 * 180 + 210 * 240 = 0. It comes out exact
  // because these offsets needed no truncation.
  EXPECT_EQ(o.q.x * 180 + o.q.y * 240, 0);
}

TEST(OverlayPlanLines, LandmarkLinesInOrderWithTheirColours) {
  const CephPointSet s = PlanSet();
  const auto segs = PlanLineSegments(s, kNormalView);
  struct Line {
    int from, to;
    OverlayColour colour;
  };
  // Each segment must run from the first landmark to the second; the same line with its ends
  // swapped would fail the comparison.
  const Line expected[] = {
      {vx::kSella, vx::kNasion, d::kOverlayMagenta},
      {vx::kPorion, vx::kNasion, d::kOverlayBlue},
      {vx::kPorion, vx::kPointA, d::kOverlayBlue},
      {vx::kPorion, vx::kPointB, d::kOverlayBlue},
      {vx::kLowerIncisorTip, vx::kLowerIncisorApex, d::kOverlayRed},
      {vx::kUpperIncisorApex, vx::kUpperIncisorTip, d::kOverlayRed},
      {vx::kTipOfNose, vx::kSoftTissuePogonion, d::kOverlayRed},
      {vx::kFopRear, vx::kFopFront, d::kOverlayMagenta},
  };
  for (int k = 0; k < 8; ++k) {
    const auto& l = expected[k];
    EXPECT_EQ(segs[k],
              Seg(s[l.from].X / 2, s[l.from].Y / 2, s[l.to].X / 2, s[l.to].Y / 2, l.colour))
        << "line " << k + 1;
  }
  // Offsets are added in image pixels before the mapping: (100 + 800) / 2.
  EXPECT_EQ(segs[8], Seg(50, 150, 450, 150, d::kOverlayYellow));
  for (const auto& seg : segs) EXPECT_EQ(seg.pen_width, 2);
}

TEST(OverlayEraseRect, AroundValidLandmarkElseTheOrigin) {
  CephPointSet s{};
  s[3] = {301, 199, 1};
  s[4] = {301, 199, 0};
  // The landmark maps to (150, 99), and the rectangle reaches 6 to each side, one more than the
  // cross and box.
  EXPECT_EQ(MarkerEraseRect(s, 3, {2, 0, 0}), (ClientRect{144, 93, 156, 105}));
  // With this origin the landmark maps to (1, -1); the rectangle keeps its negative corner and is
  // not clipped to the window.
  EXPECT_EQ(MarkerEraseRect(s, 3, {1, 300, 200}), (ClientRect{-5, -7, 7, 5}));
  // Landmark 4 is invalid, and -1 and 22 lie just outside the set's range; all three give a
  // one-pixel rectangle at the origin.
  for (int index : {4, -1, 22})
    EXPECT_EQ(MarkerEraseRect(s, index, {2, 0, 0}), (ClientRect{0, 0, 1, 1})) << index;
}

}  // namespace

namespace {

using vx::display::PaintOverlaySegments;
using vx::display::PaintOverlayState;

TEST(OverlayPaint, MarkersThenExactlyOneOfVectorsGuideLineOrAnalysisLines) {
  const CephPointSet s0 = PlanSet();
  CephPointSet s1 = PlanSet();
  s1[2].Valid = 0;  // two comparison vectors
  const auto markers = CephMarkerSegments(s0, kNormalView, -1, false);
  const auto vectors = CephVectorSegments(s0, s1, kNormalView);
  const auto plan = PlanLineSegments(s0, kNormalView);
  // The compared phase's own tracing goes before the vectors. With s1[2] invalid it consists of
  // two crosses and no analysis lines.
  auto compared = vx::display::ComparisonTracingSegments(s1, kNormalView);
  compared.insert(compared.end(), vectors.begin(), vectors.end());
  const OverlaySegment guide = Seg(10, 20, 30, 40, d::kOverlayRed);

  auto with = [&](std::vector<OverlaySegment> tail) {
    std::vector<OverlaySegment> all = markers;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  struct Case {
    bool markings, comparison, fop, analysis;
    std::vector<OverlaySegment> expected;
  };
  // Hidden markings suppress everything. Otherwise the comparison wins over the guide line, and
  // the guide line over the analysis lines, even when several flags are set.
  const Case cases[] = {
      {false, true, true, true, {}},
      {true, false, false, false, markers},
      {true, false, false, true, with(plan)},
      {true, true, true, true, with(compared)},
      {true, false, true, true, with({guide})},
  };
  for (const Case& c : cases) {
    // A fresh state for each case keeps flags from carrying over.
    PaintOverlayState st;
    st.markings_shown = c.markings;
    st.comparison_shown = c.comparison;
    st.fop_line_shown = c.fop;
    st.analysis_computed = c.analysis;
    // These ends appear unchanged in the expected guide although the view halves image
    // coordinates, so they are client positions.
    st.fop_start_x = 10;
    st.fop_start_y = 20;
    st.fop_end_x = 30;
    st.fop_end_y = 40;
    EXPECT_EQ(PaintOverlaySegments(s0, s1, kNormalView, st), c.expected)
        << c.markings << c.comparison << c.fop << c.analysis;
  }
}

// The compared phase's tracing: its crosses and, once complete, its analysis
// lines, as this phase's are drawn but all in the comparison colour; the
// mandibular plane points, which the superimposition leaves where they were,
// are not drawn.
TEST(OverlayPaint, TheComparedPhasesTracingInItsOwnColour) {
  CephPointSet s1 = PlanSet();
  // Both points are valid and lie at (5, 5), so crosses drawn for them by mistake would show up in
  // the comparison.
  for (int i : {20, 21}) s1[static_cast<std::size_t>(i)] = vx::CephMarkPoint{5, 5, 1};
  CephPointSet entered = s1;
  // Marking them invalid in a copy makes CephMarkerSegments leave them out of the expected list,
  // while the function under test still receives them as valid.
  entered[20].Valid = entered[21].Valid = 0;
  auto expected = CephMarkerSegments(entered, kNormalView, -1, false);
  const auto plan = PlanLineSegments(s1, kNormalView);
  expected.insert(expected.end(), plan.begin(), plan.end());
  for (OverlaySegment& s : expected) s.colour = vx::display::kComparisonColour;
  EXPECT_EQ(vx::display::ComparisonTracingSegments(s1, kNormalView), expected);
  // A landmark missing: its cross goes, and the lines, which would need it.
  s1[3].Valid = 0;
  // The run now ends after landmarks 0 to 2, so three crosses are expected and no lines.
  entered[3].Valid = 0;
  auto crosses = CephMarkerSegments(entered, kNormalView, -1, false);
  for (OverlaySegment& s : crosses) s.colour = vx::display::kComparisonColour;
  EXPECT_EQ(vx::display::ComparisonTracingSegments(s1, kNormalView), crosses);
}

TEST(OverlayPaint, EditBoxFollowsTheWindowState) {
  const CephPointSet s0 = PlanSet();
  PaintOverlayState st;
  st.markings_shown = true;
  st.edit_mode = true;
  // Zero is a real landmark index, so the box must appear for it and not be taken as no selection.
  st.edit_point = 0;
  EXPECT_EQ(PaintOverlaySegments(s0, s0, kFullSize, st),
            CephMarkerSegments(s0, kFullSize, 0, true));
}

}  // namespace
