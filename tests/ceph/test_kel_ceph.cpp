/*
 * Covers the path from digitised landmarks to cephalometric measurements. A landmark set in image
 * pixels is converted to a record of feature points in film millimetres with y pointing up, and
 * the analysis turns that record into slots that each hold a value and a valid flag. The tests
 * start the analysis from a record filled with sentinels, so they can tell a slot that was
 * computed from one that was left alone. Further tests cover the record functions: creating,
 * copying, deleting, and running out of memory.
 */
#include "ceph/kel_ceph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

void Put(CephFeaturePoint& p, int x, int y) {
  p.Valid = 1;
  p.X = x;
  p.Y = y;
}

// A complete tracing, coordinates in film millimetres.
KelCeph_CephFeatures Example() {
  // Gonion and Gnathion stay zero and invalid. The worked example still expects all measurements
  // to be valid, so none of them may come to depend on these two points.
  KelCeph_CephFeatures f{};
  Put(f.FopRear, 50, 60);
  Put(f.FopFront, 105, 52);
  Put(f.PointA, 100, 70);
  Put(f.PointB, 95, 35);
  Put(f.Sella, 20, 100);
  Put(f.Nasion, 90, 102);
  Put(f.Porion, 10, 110);
  Put(f.Orbitale, 80, 105);
  Put(f.Menton, 85, 0);
  Put(f.Pogonion, 92, 12);
  Put(f.LowerIncisorTip, 104, 55);
  Put(f.LowerIncisorApex, 90, 30);
  Put(f.UpperIncisorTip, 106, 54);
  Put(f.UpperIncisorApex, 95, 80);
  Put(f.NoseTip, 130, 95);
  Put(f.SoftTissuePogonion, 105, 10);
  Put(f.LowerLip, 112, 40);
  Put(f.UpperLip, 118, 60);
  return f;
}

// Every slot valid with a value no computation produces, so that a slot the
// computation leaves alone is easy to see.
KelCeph_CephAnalysis Sentinels() {
  KelCeph_CephAnalysis a{};
  for (int s = 0; s < vx::kAnalysisSlotCount; ++s) {
    // Each slot gets its own value, -1000 for slot 0 and -1005 for slot 5, so a value moved to the
    // wrong slot would show as well.
    a.Slot(s).Value = -1000.0f - static_cast<float>(s);
    a.Slot(s).Valid = 1;
  }
  return a;
}

KelCeph_CephAnalysis Analyse(const KelCeph_CephFeatures& f) {
  KelCeph_CephAnalysis a = Sentinels();
  kelceph_CephFeaturesToAnalysis(&f, &a);
  return a;
}

// Looks at the measurement slots only; the reserved ones after them keep the flag set by Sentinels
// and would say nothing about the analysis.
std::set<int> InvalidSlots(const KelCeph_CephAnalysis& a) {
  std::set<int> slots;
  for (int s = 0; s < vx::kMeasurementCount; ++s) {
    if (a.Slot(s).Valid == 0) slots.insert(s);
  }
  return slots;
}

// Compares addresses, not values, so it fixes the order of the members. The name tables and the
// slot numbers used by the other tests rely on that order, and inserting or moving a member would
// shift them all.
TEST(KelCephRecords, SlotsByIndexAreTheNamedMembers) {
  KelCeph_CephFeatures f{};
  EXPECT_EQ(&f.Slot(0), &f.FopFront);
  EXPECT_EQ(&f.Slot(5), &f.Nasion);
  EXPECT_EQ(&f.Slot(14), &f.NoseTip);
  EXPECT_EQ(&f.Slot(19), &f.Gnathion);
  KelCeph_CephAnalysis a{};
  EXPECT_EQ(&a.Slot(0), &a.Wits);
  EXPECT_EQ(&a.Slot(9), &a.LowerIncisorAPog);
  EXPECT_EQ(&a.Slot(16), &a.PogonionPointAPerp);
  EXPECT_EQ(&a.Slot(23), &a.Reserved23);
  EXPECT_STREQ(vx::kMeasurementNames[15], "NasionPointAPerp");
  EXPECT_STREQ(vx::kFeatureNames[18], "Gonion");
}

TEST(KelCephRecords, CreateCopyDelete) {
  KelCeph_CephFeatures* f = kelceph_CephFeaturesCreate();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Nasion.Valid, 0);
  EXPECT_EQ(f->Gnathion.Y, 0);
  *f = Example();

  // With a null destination the copy allocates a new record, which the caller must delete. With a
  // destination it fills that record and returns the same pointer, so there is nothing more to
  // free.
  KelCeph_CephFeatures* copy = kelceph_CephFeaturesCopy(f, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, f);
  EXPECT_EQ(std::memcmp(copy, f, sizeof *f), 0);
  KelCeph_CephFeatures other{};
  EXPECT_EQ(kelceph_CephFeaturesCopy(f, &other), &other);
  EXPECT_EQ(other.UpperLip.X, 118);

  KelCeph_CephAnalysis* a = kelceph_CephAnalysisCreate();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Reserved23.Valid, 0);
  kelceph_CephFeaturesToAnalysis(f, a);
  KelCeph_CephAnalysis* acopy = kelceph_CephAnalysisCopy(a, nullptr);
  ASSERT_NE(acopy, nullptr);
  EXPECT_EQ(std::memcmp(acopy, a, sizeof *a), 0);

  kelceph_CephAnalysisDelete(acopy);
  kelceph_CephAnalysisDelete(a);
  kelceph_CephFeaturesDelete(copy);
  kelceph_CephFeaturesDelete(f);
  // Deleting null is allowed, so callers may pass on the result of a failed create.
  kelceph_CephFeaturesDelete(nullptr);
  kelceph_CephAnalysisDelete(nullptr);
}

TEST(KelCephRecords, OutOfMemoryGivesNull) {
  const KelCeph_CephFeatures f = Example();
  // From here on the first allocation already fails. The results are stored and checked only after
  // -1 has switched the failures off, so neither the checks nor later tests run under them.
  vx::mem::SetAllocationFailureAfter(0);
  KelCeph_CephFeatures* created = kelceph_CephFeaturesCreate();
  KelCeph_CephFeatures* copied = kelceph_CephFeaturesCopy(&f, nullptr);
  KelCeph_CephAnalysis* analysis = kelceph_CephAnalysisCreate();
  KelCeph_CephFeatures* converted =
      kelceph_CephFeaturesFromLandmarks(vx::CephPointSet{}, 512, 0.05f, 0.05f, nullptr);
  vx::mem::SetAllocationFailureAfter(-1);
  EXPECT_EQ(created, nullptr);
  EXPECT_EQ(copied, nullptr);
  EXPECT_EQ(analysis, nullptr);
  EXPECT_EQ(converted, nullptr);
}

TEST(KelCephAnalysis, WorkedExampleToTwoDecimals) {
  const KelCeph_CephAnalysis a = Analyse(Example());
  // Several entries can be checked by hand. Sella to Nasion is (70, 2), so slot 5 is the root of
  // 4904, 70.03. The line from Sella to Nasion rises by 1.64 degrees and the FOP line falls by
  // 8.28, so slot 1 is 9.91.
  const float expected[vx::kMeasurementCount] = {
      -0.09f, 9.91f,   4.19f,  31.21f, 70.89f, 70.03f, 80.40f,  98.49f, 113.36f,
      6.01f,  127.82f, 58.79f, 69.03f, -1.64f, -1.75f, -12.25f, -3.85f,
  };
  for (int s = 0; s < vx::kMeasurementCount; ++s) {
    SCOPED_TRACE(vx::kMeasurementNames[s]);
    EXPECT_EQ(a.Slot(s).Valid, 1);
    EXPECT_NEAR(a.Slot(s).Value, expected[s], 0.005);
  }
  // Slots past the measurements are reserved, and the analysis must write neither their value nor
  // their flag.
  for (int s = vx::kMeasurementCount; s < vx::kAnalysisSlotCount; ++s) {
    EXPECT_EQ(a.Slot(s).Value, -1000.0f - static_cast<float>(s)) << "reserved slot " << s;
    EXPECT_EQ(a.Slot(s).Valid, 1) << "reserved slot " << s;
  }
}

TEST(KelCephAnalysis, NoValidLandmarkLeavesEveryValue) {
  KelCeph_CephFeatures f = Example();
  for (int s = 0; s < vx::kFeatureSlotCount; ++s) f.Slot(s).Valid = 0;
  const KelCeph_CephAnalysis a = Analyse(f);
  for (int s = 0; s < vx::kAnalysisSlotCount; ++s) {
    EXPECT_EQ(a.Slot(s).Value, -1000.0f - static_cast<float>(s)) << "slot " << s;
    // An uncomputable measurement only has its flag cleared. Its old value stays in the record, so
    // callers must test Valid before they use Value.
    EXPECT_EQ(a.Slot(s).Valid, s < vx::kMeasurementCount ? 0 : 1) << "slot " << s;
  }
}

TEST(KelCephAnalysis, SellaAndNasionAloneGiveOnlyTheirDistance) {
  KelCeph_CephFeatures f{};
  Put(f.Sella, 20, 100);
  Put(f.Nasion, 90, 102);
  const KelCeph_CephAnalysis a = Analyse(f);
  std::set<int> expected;
  for (int s = 0; s < vx::kMeasurementCount; ++s) {
    // Slot 5 is the distance between the two points; each other measurement needs at least one
    // point that is missing here.
    if (s != 5) expected.insert(s);
  }
  EXPECT_EQ(InvalidSlots(a), expected);
  EXPECT_NEAR(a.SellaNasion.Value, 70.03f, 0.005);
}

// The directions are (3, 4), (6, 8) and (-9, -12), with the whole lengths 5, 10 and 15. The
// cosines are therefore exactly 50 / 50 = 1 and -75 / 75 = -1, and the angles can be compared
// without a tolerance.
TEST(KelCephAnalysis, ParallelDirectionsGiveExactlyZeroOr180) {
  KelCeph_CephFeatures f{};
  Put(f.FopRear, 0, 0);
  Put(f.FopFront, 3, 4);
  Put(f.Sella, 10, 10);
  Put(f.Nasion, 16, 18);
  Put(f.Porion, 40, 40);
  Put(f.Orbitale, 31, 28);
  const KelCeph_CephAnalysis a = Analyse(f);
  EXPECT_EQ(a.SnFop.Value, 0.0f);
  EXPECT_EQ(a.FhFop.Value, 180.0f);
}

TEST(KelCephAnalysis, HugeNearlyParallelDirectionsGiveZeroNotNaN) {
  // The float products carry the cosine of these directions past 1.
  KelCeph_CephFeatures f{};
  // Sella to Nasion is five times the FOP direction and Porion to Orbitale is its reverse, so the
  // true cosines are 1 and -1. The arc cosine of anything beyond those limits is NaN, so the
  // cosine has to be limited before the angle is taken.
  Put(f.FopRear, 0, 0);
  Put(f.FopFront, 1000005, 1000008);
  Put(f.Sella, 0, 0);
  Put(f.Nasion, 5000025, 5000040);
  Put(f.Porion, 5000025, 5000040);
  Put(f.Orbitale, 0, 0);
  const KelCeph_CephAnalysis a = Analyse(f);
  EXPECT_EQ(a.SnFop.Valid, 1);
  EXPECT_EQ(a.SnFop.Value, 0.0f);
  EXPECT_EQ(a.FhFop.Valid, 1);
  EXPECT_EQ(a.FhFop.Value, 180.0f);
}

// Swapping the two points reverses the direction of the line, so each angle t against it becomes
// 180 - t: 9.91 turns into 170.09. Wits is a distance along that line and must not depend on which
// end comes first.
TEST(KelCephAnalysis, ReversedOcclusalPlaneTurnsAnglesButNotDistances) {
  KelCeph_CephFeatures swapped = Example();
  std::swap(swapped.FopFront, swapped.FopRear);
  const KelCeph_CephAnalysis a = Analyse(Example());
  const KelCeph_CephAnalysis b = Analyse(swapped);
  EXPECT_NEAR(b.SnFop.Value, 180.0f - a.SnFop.Value, 1e-4);
  EXPECT_NEAR(b.FhFop.Value, 180.0f - a.FhFop.Value, 1e-4);
  EXPECT_NEAR(b.UpperIncisorFop.Value, 180.0f - a.UpperIncisorFop.Value, 1e-4);
  EXPECT_NEAR(b.LowerIncisorFop.Value, 180.0f - a.LowerIncisorFop.Value, 1e-4);
  EXPECT_EQ(b.Wits.Value, a.Wits.Value);
}

TEST(KelCephAnalysis, WitsSignFollowsTheSideOfTheBPerpendicular) {
  // Horizontal occlusal plane: the B-perpendicular is the vertical x = Point B's x.
  struct Case {
    int pointBx;
    int pointAx;
    float wits;
  };
  // The size of Wits is the gap between the two x values, 10 - 5 = 5 or 20 - 10 = 10. The heights
  // of Point A and Point B play no part while the plane is horizontal.
  const Case cases[] = {
      {5, 10, 5.0f},     // in front of the line, constant positive: negated to +
      {20, 10, -10.0f},  // behind it
      {5, 5, 0.0f},      // on it
      {0, 10, -10.0f},   // line through the origin (constant 0): left as computed
  };
  for (const Case& c : cases) {
    KelCeph_CephFeatures f{};
    Put(f.FopRear, 0, 50);
    Put(f.FopFront, 100, 50);
    Put(f.PointB, c.pointBx, 20);
    Put(f.PointA, c.pointAx, 70);
    const KelCeph_CephAnalysis a = Analyse(f);
    EXPECT_EQ(a.Wits.Valid, 1);
    EXPECT_EQ(a.Wits.Value, c.wits) << "Point B x " << c.pointBx << ", Point A x " << c.pointAx;
  }
}

TEST(KelCephAnalysis, CoincidingLandmarksMakeOnlyTheirMeasurementsInvalid) {
  struct Case {
    const char* what;
    std::function<void(KelCeph_CephFeatures&)> move;
    std::set<int> invalid;
  };
  // Each case lists the measurements that lose a line they need. Without a FOP direction, Wits and
  // the four angles against that line (slots 1, 2, 11 and 12) go. Without FH, its angle (2), both
  // face heights (3 and 4) and the two distances from perpendiculars (15 and 16) go. Sella on
  // Nasion costs only the angle in slot 1, since their distance is then a valid 0.
  const std::vector<Case> cases = {
      {"FOP points coincide",
       [](KelCeph_CephFeatures& f) { f.FopFront = f.FopRear; },
       {0, 1, 2, 11, 12}},
      {"Sella on Nasion", [](KelCeph_CephFeatures& f) { f.Sella = f.Nasion; }, {1}},
      {"Porion on Orbitale",
       [](KelCeph_CephFeatures& f) { f.Orbitale = f.Porion; },
       {2, 3, 4, 15, 16}},
      {"Point A on Pogonion", [](KelCeph_CephFeatures& f) { f.Pogonion = f.PointA; }, {9}},
      {"soft-tissue Pogonion on nose tip",
       [](KelCeph_CephFeatures& f) { f.SoftTissuePogonion = f.NoseTip; },
       {13, 14}},
      {"lower incisor tip on apex",
       [](KelCeph_CephFeatures& f) { f.LowerIncisorApex = f.LowerIncisorTip; },
       {10, 12}},
      {"upper incisor tip on apex",
       [](KelCeph_CephFeatures& f) { f.UpperIncisorApex = f.UpperIncisorTip; },
       {10, 11}},
      {"every landmark at one place",
       [](KelCeph_CephFeatures& f) {
         // Slots 5 to 8 remain valid even here: they are plain distances between two points, and 0
         // is a proper result for them.
         for (int s = 0; s < vx::kFeatureSlotCount; ++s) Put(f.Slot(s), 7, 7);
       },
       {0, 1, 2, 3, 4, 9, 10, 11, 12, 13, 14, 15, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KelCeph_CephFeatures f = Example();
    c.move(f);
    const KelCeph_CephAnalysis a = Analyse(f);
    EXPECT_EQ(InvalidSlots(a), c.invalid);
    for (int s = 0; s < vx::kMeasurementCount; ++s) {
      // Dividing by the length of a line that has shrunk to a point would give infinity or NaN,
      // and neither may reach the record even in a slot marked invalid.
      EXPECT_TRUE(std::isfinite(a.Slot(s).Value)) << "slot " << s;
      if (c.invalid.count(s)) {
        EXPECT_EQ(a.Slot(s).Value, -1000.0f - static_cast<float>(s)) << "slot " << s;
      }
    }
  }
}

TEST(KelCephAnalysis, LandmarksOnTheirReferenceLinesGiveZeroDistances) {
  // Coinciding points that still define every line are measured, not refused.
  // A horizontal FH makes the A-perpendicular the vertical x = 100 through Point A.
  KelCeph_CephFeatures f = Example();
  // Face heights are measured at right angles to FH, so with a horizontal FH they become
  // differences in y: Nasion 102 - Point A 70 = 32, and Point A 70 - Menton 0 = 70.
  f.Orbitale.Y = f.Porion.Y;
  Put(f.Pogonion, 100, 12);
  // The nose tip is one end of the line from which the lips are measured, so a lip placed there is
  // at distance 0.
  f.UpperLip = f.NoseTip;
  const KelCeph_CephAnalysis a = Analyse(f);
  EXPECT_EQ(a.PogonionPointAPerp.Valid, 1);
  EXPECT_EQ(a.PogonionPointAPerp.Value, 0.0f);
  EXPECT_EQ(a.UpperLipEPlane.Valid, 1);
  EXPECT_EQ(a.UpperLipEPlane.Value, 0.0f);
  EXPECT_EQ(a.UpperFaceHeight.Value, 32.0f);
  EXPECT_EQ(a.LowerFaceHeight.Value, 70.0f);
}

// The quotient 25.4 / size is taken in double and rounded once to float. For 512 the result is
// exact, because dividing by a power of two loses nothing.
TEST(KelCephConversion, PixelScaleIsTheDoubleQuotientStoredAsFloat) {
  EXPECT_EQ(vx::PixelScale(512), 0.049609375f);
  EXPECT_EQ(vx::PixelScale(1651), static_cast<float>(25.4 / 1651.0));
  EXPECT_EQ(vx::PixelScale(1), 25.4f);
}

vx::CephPointSet Unplaced() { return vx::CephPointSet{}; }

TEST(KelCephConversion, ImagePixelsBecomeFilmMillimetresWithYUp) {
  struct Case {
    int size;
    int x;
    int y;
    int mmX;
    int mmY;
  };
  // The height is measured from the bottom edge, as size - y. At 512 pixels one pixel is
  // 0.049609375 * 7.345 = 0.364 mm, so 256 gives 93.28 and is truncated to 93, and y = 0 gives
  // 186.56, or 186.
  const Case cases[] = {
      {512, 0, 0, 0, 186},
      {512, 256, 256, 93, 93},
      {512, 512, 512, 186, 0},
      // The scale is multiplied by 7.345f before the coordinate; the other
      // order truncates to 112 here.
      {1651, 1000, 651, 113, 113},
  };
  for (const Case& c : cases) {
    vx::CephPointSet set = Unplaced();
    set[vx::kNasion] = {static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y), 1};
    KelCeph_CephFeatures f{};
    ASSERT_EQ(kelceph_CephFeaturesFromLandmarks(set, c.size, vx::PixelScale(c.size),
                                                vx::PixelScale(c.size), &f),
              &f);
    EXPECT_EQ(f.Nasion.X, c.mmX) << c.size << " px, (" << c.x << ", " << c.y << ")";
    EXPECT_EQ(f.Nasion.Y, c.mmY) << c.size << " px, (" << c.x << ", " << c.y << ")";
    EXPECT_EQ(f.Nasion.Valid, 1);
  }
}

TEST(KelCephConversion, LandmarksLandInTheirSlots) {
  struct Case {
    vx::Landmark landmark;
    CephFeaturePoint KelCeph_CephFeatures::*member;
  };
  const Case cases[] = {
      {vx::kTipOfNose, &KelCeph_CephFeatures::NoseTip},
      {vx::kFopRear, &KelCeph_CephFeatures::FopRear},
      {vx::kFopFront, &KelCeph_CephFeatures::FopFront},
      {vx::kPointB, &KelCeph_CephFeatures::PointB},
      {vx::kMenton, &KelCeph_CephFeatures::Menton},
      {vx::kGnathion, &KelCeph_CephFeatures::Gnathion},
      {vx::kGonion, &KelCeph_CephFeatures::Gonion},
  };
  const float scale = vx::PixelScale(512);
  for (const Case& c : cases) {
    vx::CephPointSet set = Unplaced();
    set[c.landmark] = {256, 256, 1};
    KelCeph_CephFeatures f{};
    kelceph_CephFeaturesFromLandmarks(set, 512, scale, scale, &f);
    EXPECT_EQ((f.*c.member).X, 93) << vx::kLandmarkNames[c.landmark];
    int moved = 0;
    // Landmarks left at (0, 0) still convert to Y = 186, so only X tells a placed point from the
    // rest. Exactly one nonzero X means that the landmark reached its own slot and no other.
    for (int s = 0; s < vx::kFeatureSlotCount; ++s) moved += f.Slot(s).X != 0;
    EXPECT_EQ(moved, 1) << vx::kLandmarkNames[c.landmark];
  }
}

// The first 18 slots become valid whatever flag the landmark carries. Gonion and Gnathion are
// valid only if the converted point differs from (0, 0), and their landmark flag is ignored too.
TEST(KelCephConversion, ValidityIgnoresTheLandmarkFlagExceptForGonionAndGnathion) {
  const float scale = vx::PixelScale(512);
  vx::CephPointSet set = Unplaced();  // every flag 0, every point (0, 0)
  set[vx::kGonion] = {0, 512, 0};     // converts to (0, 0)
  set[vx::kGnathion] = {0, 0, 0};     // converts to (0, 186)
  // The null destination makes the conversion allocate the record; the same record is then passed
  // back in twice and deleted at the end.
  KelCeph_CephFeatures* f = kelceph_CephFeaturesFromLandmarks(set, 512, scale, scale, nullptr);
  ASSERT_NE(f, nullptr);
  for (int s = 0; s < 18; ++s) EXPECT_EQ(f->Slot(s).Valid, 1) << vx::kFeatureNames[s];
  EXPECT_EQ(f->Gonion.Valid, 0);
  EXPECT_EQ(f->Gnathion.Valid, 1);
  EXPECT_EQ(f->Gnathion.Y, 186);

  // Overwriting an existing record sets the flag both ways.
  set[vx::kGonion] = {1, 512, 1};
  set[vx::kGnathion] = {0, 512, 1};
  kelceph_CephFeaturesFromLandmarks(set, 512, scale, scale, f);
  EXPECT_EQ(f->Gonion.Valid, 0);  // (0.36 mm, 0) still truncates to (0, 0)
  EXPECT_EQ(f->Gnathion.Valid, 0);
  // Three pixels are 3 * 0.364 = 1.09 mm, the first whole pixel count that truncates to something
  // other than 0.
  set[vx::kGonion] = {3, 512, 1};
  kelceph_CephFeaturesFromLandmarks(set, 512, scale, scale, f);
  EXPECT_EQ(f->Gonion.Valid, 1);
  EXPECT_EQ(f->Gonion.X, 1);
  kelceph_CephFeaturesDelete(f);
}

TEST(KelCephConversion, AbsurdScalesSaturateInsteadOfOverflowing) {
  vx::CephPointSet set = Unplaced();
  set[vx::kSella] = {32767, -32768, 1};
  KelCeph_CephFeatures f{};
  // Converting a float that does not fit into an int is undefined in C++, so the conversion has to
  // clamp first. The negative y scale times a positive height drives Y to the lower limit, and
  // NaN, which has no order to clamp by, becomes 0.
  kelceph_CephFeaturesFromLandmarks(set, 1 << 30, 1e30f, -1e30f, &f);
  EXPECT_EQ(f.Sella.X, INT32_MAX);
  EXPECT_EQ(f.Sella.Y, INT32_MIN);
  kelceph_CephFeaturesFromLandmarks(set, 512, NAN, NAN, &f);
  EXPECT_EQ(f.Sella.X, 0);
  EXPECT_EQ(f.Sella.Y, 0);
}

}  // namespace
