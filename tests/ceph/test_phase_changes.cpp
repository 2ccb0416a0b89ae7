#include "ceph/phase_changes.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx {
namespace {

KelCeph_CephAnalysis AllValid(float value) {
  KelCeph_CephAnalysis a{};
  for (int s = 0; s <= 16; ++s) a.Slot(s) = {value, 1};
  return a;
}

// Each row as the report shows it in both phases, and this minus the
// compared phase in the report's whole numbers; rows without a value in
// either phase show no change.
TEST(PhaseChanges, EveryReportRowForBothPhasesAndTheChange) {
  const std::vector<float> norms(15, 0.0f);
  KelCeph_CephAnalysis now = AllValid(10.0f), before = AllValid(10.0f);
  now.SellaNasion = {72.0f, 1};
  before.SellaNasion = {70.0f, 1};
  now.UpperFaceHeight = {50.0f, 1};     // row 04: 0.927 x 50 = 46.35 -> 46
  before.LowerFaceHeight = {60.0f, 1};  // 0.928 x 60 = 55.68 -> 56
  before.SnFop.Valid = 0;
  const std::vector<PhaseChangeRow> rows = PhaseChangeRows(now, before, norms);
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(rows[4].label, "05) S-Na");
  EXPECT_EQ(rows[4].this_phase, "72");
  EXPECT_EQ(rows[4].other_phase, "70");
  EXPECT_EQ(rows[4].change, "+2");
  EXPECT_EQ(rows[4].unit, "mm");
  EXPECT_EQ(rows[4].change_value, 2);
  EXPECT_EQ(rows[3].this_phase, "46/ 9");  // as the report prints it; LFH 0.928 x 10
  EXPECT_EQ(rows[3].other_phase, "9/56");  // trimmed at its start
  EXPECT_EQ(rows[3].change, "+37/-47");
  EXPECT_EQ(rows[3].change_value, std::nullopt);
  EXPECT_EQ(rows[1].other_phase, "<< *** INVALID *** >>");
  EXPECT_EQ(rows[1].change, "");
  EXPECT_EQ(rows[1].unit, "deg");
  EXPECT_EQ(rows[2].change, "0");
}

}  // namespace
}  // namespace vx
