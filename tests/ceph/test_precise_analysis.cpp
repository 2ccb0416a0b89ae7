/*
 * Holds the double-precision analysis to the results of the integer one. A shared helper feeds the
 * same feature record to both and compares them measurement by measurement, for random points and
 * for points that coincide or are missing. The last test uses fractional coordinates, where the
 * two are meant to differ.
 */
#include <gtest/gtest.h>

#include <random>

#include "ceph/precise_analysis.h"

namespace {

// Features in whole millimetres: the double analysis of the same points must
// give what the single-precision one gives, slot by slot, valid or not.
void ExpectSameAsWholeMillimetreAnalysis(const KelCeph_CephFeatures& f) {
  KelCeph_CephAnalysis whole{};
  kelceph_CephFeaturesToAnalysis(&f, &whole);
  vx::PreciseFeatures p{};
  for (int s = 0; s < vx::kFeatureSlotCount; ++s)
    p[static_cast<std::size_t>(s)] = {f.Slot(s).Valid != 0, static_cast<double>(f.Slot(s).X),
                                      static_cast<double>(f.Slot(s).Y)};
  const vx::PreciseAnalysis precise = vx::AnalysePrecise(p);
  for (int s = 0; s < vx::kMeasurementCount; ++s) {
    const auto& m = precise[static_cast<std::size_t>(s)];
    // Validity has to match before values are compared. A mismatch leaves only this helper, so the
    // calling test goes on.
    ASSERT_EQ(m.valid, whole.Slot(s).Valid != 0) << vx::kMeasurementNames[s];
    if (m.valid) {
      EXPECT_NEAR(m.value, whole.Slot(s).Value, 2e-3) << vx::kMeasurementNames[s];
    }
  }
}

TEST(AnalysePrecise, AgreesWithTheWholeMillimetreAnalysisOnWholeMillimetres) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> mm(0, 180);
  for (int trial = 0; trial < 200; ++trial) {
    KelCeph_CephFeatures f{};
    // Braces evaluate left to right, so X is drawn before Y, and the fixed seed repeats the same
    // points on each run.
    for (int s = 0; s < vx::kFeatureSlotCount; ++s) f.Slot(s) = {1, mm(rng), mm(rng)};
    ExpectSameAsWholeMillimetreAnalysis(f);
  }
}

TEST(AnalysePrecise, CoincidingAndMissingLandmarksAreInvalidAsInTheWholeAnalysis) {
  KelCeph_CephFeatures f{};
  for (int s = 0; s < vx::kFeatureSlotCount; ++s) f.Slot(s) = {1, 10 + 7 * s, 100 - 3 * s};
  f.FopRear = f.FopFront;  // no occlusal plane
  f.Porion = f.Orbitale;   // no Frankfort plane
  f.Sella.Valid = 0;
  ExpectSameAsWholeMillimetreAnalysis(f);
}

TEST(AnalysePrecise, KeepsTheFractionsTheWholeAnalysisTruncates) {
  vx::PreciseFeatures p{};
  p[4] = {true, 10.4, 20.0};   // Sella
  p[5] = {true, 110.3, 20.0};  // Nasion
  const vx::PreciseAnalysis a = vx::AnalysePrecise(p);
  ASSERT_TRUE(a[5].valid);
  // 110.3 - 10.4 = 99.9, where whole millimetres would give 110 - 10 = 100.
  EXPECT_DOUBLE_EQ(a[5].value, 99.9);
}

}  // namespace
