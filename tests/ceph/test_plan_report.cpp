/*
 * Covers the printed report that sets an analysis against a list of norms. Each of the sixteen
 * rows scales one or two measurements, rounds them, takes its norm and formats case, norm and
 * deviation, or else shows a notice in their place. Norms are matched by position, so most tests
 * watch which norm a row uses up. The last tests cover where the rows are placed on screen or
 * printer, and how a click is mapped back to a row.
 */
#include "ceph/plan_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Norms of a 12-year-old boy, in file order.
const std::vector<float> kNorms12Male = {1, 16, 8, 73, 99, 99, 111, 0, 0, 1, 135, 60, 75, -4, -2};

KelCeph_CephAnalysis AllValid(float value = 0.0f) {
  KelCeph_CephAnalysis a{};
  for (int s = 0; s < vx::kMeasurementCount; ++s) a.Slot(s) = {value, 1};
  return a;
}

// Splits a row at its tabs into label, case, norm, deviation and dimension, the order of the
// column header.
std::vector<std::string> Fields(const std::string& row) {
  std::vector<std::string> fields;
  std::stringstream in(row);
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  return fields;
}

TEST(PlanReport, RoundGoesHalfAwayFromZeroInFloat) {
  struct Case {
    float in;
    float out;
  };
  const Case cases[] = {
      {2.5f, 3.0f},
      {-2.5f, -3.0f},
      {-0.4f, 0.0f},
      {0.4f, 0.0f},
      {18.46f, 18.0f},
      {-10.535f, -11.0f},
      {0.0f, 0.0f},
      {-0.0f, 0.0f},
      // The float sum 0.49999997f + 0.5f is already 1 before truncation.
      {0.49999997f, 1.0f},
      // Outside the 16-bit range the result saturates rather than wrapping.
      {40000.0f, 32767.0f},
      {-40000.0f, -32768.0f},
      {32767.4f, 32767.0f},
  };
  // Half is added away from zero and the rest is cut off: -10.535 - 0.5 = -11.035 gives -11, and
  // 18.46 + 0.5 = 18.96 gives 18.
  for (const Case& c : cases) {
    const float r = vx::round(c.in);
    EXPECT_EQ(r, c.out) << "round(" << c.in << ")";
    // Negative zero compares equal to 0, so the check above would let it through, but printf would
    // show it as "-0" in the report.
    EXPECT_FALSE(std::signbit(r) && r == 0.0f) << "round(" << c.in << ") gave -0";
  }
  EXPECT_EQ(vx::round(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(PlanReport, WitsGetsItsOwnOffsetBeforeRounding) {
  struct Case {
    float wits;
    const char* text;
  };
  // The offset depends on the scaled value: 0.75 above zero and 2.5 otherwise. A Wits of 0
  // therefore shows as 3 while 0.1 shows as 1, and the deviation is taken from the shown number, 3
  // - 1 = 2.
  const Case cases[] = {
      {0.0f, "01) WITS\t   3\t   1\t   2\t mm"},   // 0 + 2.5
      {0.1f, "01) WITS\t   1\t   1\t   0\t mm"},   // 0.1125 + 0.75
      {-2.0f, "01) WITS\t   0\t   1\t  -1\t mm"},  // -2.25 + 2.5
      {4.0f, "01) WITS\t   5\t   1\t   4\t mm"},   // 4.5 + 0.75
  };
  for (const Case& c : cases) {
    KelCeph_CephAnalysis a = AllValid();
    a.Wits.Value = c.wits;
    EXPECT_EQ(vx::FormatReportRows(a, kNorms12Male)[0], c.text) << "Wits " << c.wits;
  }
}

TEST(PlanReport, RowsApplyFactorsAndFormats) {
  KelCeph_CephAnalysis a = AllValid();
  a.SnFop.Value = 20.0f;
  a.UpperFaceHeight.Value = 50.0f;
  a.LowerFaceHeight.Value = 60.0f;
  const auto rows = vx::FormatReportRows(a, kNorms12Male);
  EXPECT_EQ(rows[1], "02) SN - FOP\t  18\t  16\t   2\tdeg");
  // This row pairs two heights against the constant norm 1, and its last number is lower minus
  // upper, 56 - 46 = 10, not a difference from the norm.
  EXPECT_EQ(rows[3], "04) UFH / LFH\t46/56\t   1\t  10\tN/A");
}

TEST(PlanReport, WorkedAnalysisAgainstTheNormsOfATwelveYearOldBoy) {
  // Measurements of a complete tracing, as the analysis computes them.
  KelCeph_CephFeatures f{};
  // Listed in slot order, which puts FopFront before FopRear. The last two slots are placeholders:
  // the loop below stops at 18 and leaves them invalid.
  const int coords[vx::kFeatureSlotCount][2] = {
      {105, 52}, {50, 60},  {100, 70}, {95, 35},  {20, 100}, {90, 102}, {10, 110},
      {80, 105}, {85, 0},   {92, 12},  {104, 55}, {90, 30},  {106, 54}, {95, 80},
      {130, 95}, {105, 10}, {112, 40}, {118, 60}, {0, 0},    {0, 0},
  };
  for (int s = 0; s < 18; ++s) f.Slot(s) = {1, coords[s][0], coords[s][1]};
  KelCeph_CephAnalysis a{};
  kelceph_CephFeaturesToAnalysis(&f, &a);

  // Rows do not follow slot order: row 09 shows slot 15 and row 11 shows slot 9. In row 01 the
  // Wits of -0.09 scales to -0.10, and 2.5 - 0.10 = 2.40 rounds to 2.
  const std::array<std::string, vx::kReportRowCount> expected = {
      "01) WITS\t   2\t   1\t   1\t mm",        "02) SN - FOP\t   9\t  16\t  -7\tdeg",
      "03) FH - FOP\t   4\t   8\t  -4\tdeg",    "04) UFH / LFH\t29/66\t   1\t  37\tN/A",
      "05) S-Na\t  70\t  73\t  -3\t mm",        "06) Pr-Na\t  80\t  99\t -19\t mm",
      "07) Pr-ptA\t  97\t  99\t  -2\t mm",      "08) Pr-ptB\t 109\t 111\t  -2\t mm",
      "09) Na-ptA Prp\t -11\t   0\t -11\t mm",  "10) Pog-ptA Prp\t  -3\t   0\t  -3\t mm",
      "11) LI-APo\t   6\t   1\t   5\t mm",      "12) UI - LI\t 127\t 135\t  -8\tdeg",
      "13) UI - FOP\t  60\t  60\t   0\tdeg",    "14) LI - FOP\t  68\t  75\t  -7\tdeg",
      "15) E-Plane MAX\t  -2\t  -4\t   2\t mm", "16) E-Plane MND\t  -1\t  -2\t   1\t mm",
  };
  const auto rows = vx::FormatReportRows(a, kNorms12Male);
  for (int k = 0; k < vx::kReportRowCount; ++k) EXPECT_EQ(rows[k], expected[k]);
}

TEST(PlanReport, RowTextsMatchTheirPrintfFormats) {
  // Wide, negative and saturated numbers included; the formats are the reference.
  const float values[] = {-40000.0f, -32768.4f, -1234.0f, -100.0f, -99.6f,  -10.0f,   -9.0f,
                          -1.0f,     -0.4f,     0.0f,     0.4f,    1.0f,    9.0f,     10.0f,
                          99.0f,     100.0f,    999.0f,   1000.0f, 9999.0f, 12345.0f, 40000.0f};
  const float norms[] = {-4.0f, 0.0f, 135.0f, 32767.0f, -32768.0f};
  char expected[128];
  // AllValid puts the same number in every measurement, so each row format meets each value, and
  // the two heights of row 04 differ only by their factors.
  for (float v : values) {
    for (float n : norms) {
      KelCeph_CephAnalysis a = AllValid(v);
      const auto rows = vx::FormatReportRows(a, std::vector<float>(vx::kReportNormCount, n));
      for (int k = 0; k < vx::kReportRowCount; ++k) {
        const vx::ReportRow& row = vx::kReportRows[k];
        // A second slot marks the row with two heights. It never reads the norms list, so 1.0
        // stands in the norm column.
        if (row.slot2 >= 0) {
          const float upper = vx::round(v * row.factor);
          const float lower = vx::round(v * row.factor2);
          std::snprintf(expected, sizeof expected, row.format, upper, lower, 1.0, lower - upper);
        } else {
          float c = v * row.factor;
          if (k == 0) c = c > 0.0f ? c + 0.75f : c + 2.5f;
          const float shown = vx::round(c);
          // The deviation is the difference of the two rounded numbers, so the printed columns
          // always add up.
          std::snprintf(expected, sizeof expected, row.format, shown, vx::round(n),
                        shown - vx::round(n));
        }
        EXPECT_EQ(rows[k], expected) << "value " << v << ", norm " << n;
      }
    }
  }
}

// A row that cannot be shown must still use up its norm. If it did not, each later row would be
// compared with the norm of the row before it.
TEST(PlanReport, InvalidRowsStillConsumeTheirNorms) {
  // Distinct norms, so each valid row shows which one it took.
  std::vector<float> norms;
  for (int i = 1; i <= vx::kReportNormCount; ++i) norms.push_back(10.0f * i);
  struct Case {
    const char* what;
    std::set<int> invalidSlots;
  };
  // Row 04 takes no norm, so losing it shifts nothing. In the last case only the final row is
  // left, and it must still find the fifteenth norm, 150.
  const Case cases[] = {
      {"nothing invalid", {}},
      {"first row invalid", {0}},
      {"lower face height alone invalid", {4}},
      {"rows 09 and 02 invalid", {15, 1}},
      {"all but the last invalid", {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KelCeph_CephAnalysis a = AllValid();
    for (int s : c.invalidSlots) a.Slot(s).Valid = 0;
    const auto rows = vx::FormatReportRows(a, norms);
    int position = 0;  // norms-file position of the next row that takes one
    for (int k = 0; k < vx::kReportRowCount; ++k) {
      const vx::ReportRow& row = vx::kReportRows[k];
      const bool valid =
          !c.invalidSlots.count(row.slot) && !(row.slot2 >= 0 && c.invalidSlots.count(row.slot2));
      // The position moves on before validity is looked at, which is the order the report itself
      // has to keep.
      const float norm = row.takesNorm ? norms[position++] : 1.0f;
      if (!valid) {
        EXPECT_EQ(rows[k], row.invalid);
        continue;
      }
      const std::vector<std::string> fields = Fields(rows[k]);
      ASSERT_EQ(fields.size(), 5u) << rows[k];
      // The field is padded with blanks on the left, which stof skips.
      EXPECT_EQ(std::stof(fields[2]), norm) << rows[k];
    }
  }
}

TEST(PlanReport, InvalidTextNamesTheRow) {
  KelCeph_CephAnalysis a{};  // nothing computed
  const auto rows = vx::FormatReportRows(a, kNorms12Male);
  EXPECT_EQ(rows[0], "01) WITS\t<< *** INVALID *** >>");
  EXPECT_EQ(rows[3], "04) UFH / LFH\t<< *** INVALID *** >>");
  EXPECT_EQ(rows[8], "09) Na-ptA Prp\t<< *** INVALID *** >>");
  EXPECT_EQ(rows[15], "16) E-Plane MND\t<< *** INVALID *** >>");
}

TEST(PlanReport, RowsWithoutANormShowNoNumbers) {
  KelCeph_CephAnalysis a = AllValid(10.0f);
  a.PorionPointA.Valid = 0;  // row 07
  // Three norms, then one that is not a number, then the rest.
  std::vector<float> norms = {1, 16, 8, std::numeric_limits<float>::quiet_NaN(), 99};
  // The norms run 1, 16, 8 for the first three rows; row 04 takes none, row 05 gets the NaN and
  // row 06 gets 99. After that the list is used up, and a list that is too short must give a
  // notice instead of a read past its end.
  const auto rows = vx::FormatReportRows(a, norms);
  EXPECT_EQ(rows[2], "03) FH - FOP\t   8\t   8\t   0\tdeg");
  EXPECT_EQ(rows[3], "04) UFH / LFH\t 9/ 9\t   1\t   0\tN/A");  // constant norm
  EXPECT_EQ(rows[4], "05) S-Na\t<< *** NO NORM *** >>");
  EXPECT_EQ(rows[5], "06) Pr-Na\t  10\t  99\t -89\t mm");  // the NaN was used up
  // This row has neither a valid measurement nor a norm, and the invalid measurement is the one
  // reported.
  EXPECT_EQ(rows[6], "07) Pr-ptA\t<< *** INVALID *** >>");
  for (int k = 7; k < vx::kReportRowCount; ++k) {
    EXPECT_EQ(rows[k], std::string(vx::kReportRows[k].label) + "\t<< *** NO NORM *** >>");
  }

  // With no norms at all, row 04 is still printed in full because its norm is a constant.
  const auto none = vx::FormatReportRows(a, {});
  EXPECT_EQ(none[0], "01) WITS\t<< *** NO NORM *** >>");
  EXPECT_EQ(none[3], "04) UFH / LFH\t 9/ 9\t   1\t   0\tN/A");
}

TEST(PlanReport, FixedTexts) {
  EXPECT_EQ(std::string(vx::kReportRuleLine), std::string(76, '-'));
  EXPECT_STREQ(vx::kReportColumnHeader, "Ceph Point\tCase\tNorm\tDev\tDim");
}

TEST(PlanReport, LayoutFollowsTheTextMetrics) {
  const vx::ReportTextMetrics metrics{16, 1, 7};  // h = 19, r = 19 + 9 - 1 = 27
  for (bool printer : {false, true}) {
    SCOPED_TRACE(printer ? "printer" : "screen");
    const int y0 = printer ? 400 : 0;
    const vx::ReportLayout l = vx::LayoutReport(metrics, printer);
    EXPECT_EQ(l.lineHeight, 19);
    EXPECT_EQ(l.charWidth, 7);
    // The stops are 16, 23 and 30 character widths of 7, so the columns scale with the font.
    EXPECT_EQ(l.tabStops, (std::array<int, 3>{112, 161, 210}));
    EXPECT_EQ(l.tabOrigin, 2);
    EXPECT_EQ(l.y0, y0);
    EXPECT_EQ(l.rowSpacing, 27);
    EXPECT_EQ(l.titleRule, (vx::ReportPoint{3, 494 + y0}));
    EXPECT_EQ(l.title, (vx::ReportPoint{40, 513 + y0}));
    EXPECT_EQ(l.headerRule, (vx::ReportPoint{3, 33 + y0}));
    EXPECT_EQ(l.header, (vx::ReportPoint{7, 16 + y0}));
    // Row k starts at (k + 2) * 27 below y0, leaving two row heights for the header: row 4 is at 6
    // * 27 = 162 and row 15 at 17 * 27 = 459.
    EXPECT_EQ(l.rows[0], (vx::ReportPoint{2, 54 + y0}));
    EXPECT_EQ(l.rows[4], (vx::ReportPoint{2, 162 + y0}));
    EXPECT_EQ(l.rows[15], (vx::ReportPoint{2, 459 + y0}));
    // The notice is the one position here that does not move down by 400 on a printer.
    EXPECT_EQ(l.notice, (vx::ReportPoint{7, 266}));
  }
}

TEST(PlanReport, ClickPicksTheRowUnderIt) {
  const int r = vx::LayoutReport({16, 1, 7}, false).rowSpacing;  // 27
  struct Case {
    int y;
    std::optional<int> row;
  };
  // Row k covers y from (k + 2) * r up to, but not including, (k + 3) * r. With r = 27, y = 188 is
  // still in the seventh band, which is row 4, and 189 begins row 5.
  const Case cases[] = {
      {-5, std::nullopt},   {0, std::nullopt},    {2 * r - 1, std::nullopt},
      {2 * r, 0},           {6 * r, 4},           {7 * r - 1, 4},
      {7 * r, 5},           {17 * r + r - 1, 15}, {18 * r, std::nullopt},
      {5000, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(vx::ReportRowAtClick(c.y, r), c.row) << "y " << c.y;
  // A row spacing of 0 must give no row, since dividing y by it would be undefined.
  EXPECT_EQ(vx::ReportRowAtClick(100, 0), std::nullopt);
}

}  // namespace
