/*
 * Checks how one tab-separated report line is split into columns, using a table of rows and the
 * fields expected from each.
 */
#include <gtest/gtest.h>

#include "ceph/report_columns.h"

namespace vx {
namespace {

TEST(ReportColumns, SplitsEveryKindOfRow) {
  struct Case {
    const char* row;
    ReportRowColumns want;
  };
  // Padding blanks are dropped, and the last member is the deviation as a number: "  -4" becomes
  // "-4" and -4. A bracketed message goes to note, with the value columns left empty and no number
  // at all, which is different from a deviation of 0.
  const std::vector<Case> cases = {
      {"02) SN - FOP\t  18\t  16\t   2\tdeg", {"02) SN - FOP", "18", "16", "2", "deg", "", 2}},
      {"01) WITS\t  -3\t   1\t  -4\t mm", {"01) WITS", "-3", "1", "-4", "mm", "", -4}},
      {"04) UFH / LFH\t46/56\t   1\t  10\tN/A",
       {"04) UFH / LFH", "46/56", "1", "10", "N/A", "", 10}},
      {"05) S-Na\t<< *** INVALID *** >>",
       {"05) S-Na", "", "", "", "", "<< *** INVALID *** >>", std::nullopt}},
      {"06) Pr-Na\t<< *** NO NORM *** >>",
       {"06) Pr-Na", "", "", "", "", "<< *** NO NORM *** >>", std::nullopt}},
  };
  for (const Case& c : cases) {
    const ReportRowColumns got = SplitReportRow(c.row);
    EXPECT_EQ(got.label, c.want.label) << c.row;
    EXPECT_EQ(got.case_text, c.want.case_text) << c.row;
    EXPECT_EQ(got.norm, c.want.norm) << c.row;
    EXPECT_EQ(got.deviation, c.want.deviation) << c.row;
    EXPECT_EQ(got.unit, c.want.unit) << c.row;
    EXPECT_EQ(got.note, c.want.note) << c.row;
    EXPECT_EQ(got.deviation_value, c.want.deviation_value) << c.row;
  }
}

}  // namespace
}  // namespace vx
