// The analysis window under the script driver: `dump report`, `planclick`,
// the plan.* state keys and the norms-file message of a paint.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "casefiles/norms_file.h"
#include "ceph/kel_ceph.h"
#include "ceph/plan_report.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace vx::test {
namespace {

// Used both as the norms file and for computing the expected rows, so the two sides cannot drift
// apart.
const char* kNorms = "1 16 3 4 5 6 7 8 9 10 11 12 13 14 15 0 0 0 0 0 0 0 ";

struct PlanRun {
  int exit_code = -1;
  std::vector<std::string> boxes;
  std::string out, err;
};

// Writes the script into `folder`, runs the host on it and picks the lines that start with "BOX "
// out of its output. The full output is kept for failure messages.
PlanRun RunPlanHost(const TempDir& folder, const std::string& script) {
  folder.Write("script.txt", script);
  const ToolRun r = RunProgram(
      APP_TEST_HOST_PATH, {"plan", "--drive", folder.path(), "--script", folder.File("script.txt")},
      folder.path());
  PlanRun run{r.exit_code, {}, r.out, r.err};
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("BOX ", 0) == 0) run.boxes.push_back(line);
  return run;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines, which the line counts below rely
// on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The "=" is part of the match, so a key that is a prefix of another does not match it. An absent
// key gives "<missing>", which differs from a key with an empty value.
std::string Key(const std::string& state_text, const std::string& key) {
  for (const std::string& l : Lines(state_text))
    if (l.rfind(key + "=", 0) == 0) return l.substr(key.size() + 1);
  return "<missing>";
}

// The analysis the host shows: the same fixed feature record it computes.
std::array<std::string, kReportRowCount> ExpectedRows() {
  KelCeph_CephFeatures* f = kelceph_CephFeaturesCreate();
  // Slot 7, for example, gets x = 10 * 7 + 3 = 73 and y = 7 * (7 % 5) + 40 = 54. These numbers
  // must stay equal to the host's.
  for (int s = 0; s < 20; ++s) f->Slot(s) = CephFeaturePoint{1, 10 * s + 3, 7 * (s % 5) + 40};
  KelCeph_CephAnalysis* a = kelceph_CephAnalysisCreate();
  kelceph_CephFeaturesToAnalysis(f, a);
  auto rows = FormatReportRows(*a, ParseNormsText(kNorms));
  // The rows are strings of their own, so they outlive the analysis and the features freed here.
  kelceph_CephAnalysisDelete(a);
  kelceph_CephFeaturesDelete(f);
  return rows;
}

TEST(PlanScript, ReportDumpAndClickHighlighting) {
  TempDir folder;
  folder.Write("treatpln.def", kNorms);
  PlanRun run = RunPlanHost(folder, "wait\ndump report " + folder.File("r1.txt") + "\ndump state " +
                                        folder.File("s1.txt") + "\n");
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(run.boxes.empty()) << run.out;
  const auto report = Lines(ReadFile(folder.File("r1.txt")));
  // Four heading lines and sixteen rows.
  ASSERT_EQ(report.size(), 20u) << ReadFile(folder.File("r1.txt"));
  EXPECT_EQ(report[3].substr(report[3].find(':') + 1), "Ceph Point\tCase\tNorm\tDev\tDim");

  // Rows: "2,Y:TEXT" with Y = r * (k + 1) for row k from 1.
  const auto rows = ExpectedRows();
  const std::string first = report[4];
  ASSERT_EQ(first.rfind("2,", 0), 0u) << first;
  // The first row stands at 2r, so half its Y is the row height; stoi stops at the colon. A line
  // starting "2,36:" would give r = 18.
  const int r = std::stoi(first.substr(2)) / 2;
  ASSERT_GT(r, 0);
  // Row k + 1 is expected at Y = r * (k + 2), from 2r for the first to 17r for the sixteenth.
  for (int k = 0; k < 16; ++k)
    EXPECT_EQ(report[4 + k], "2," + std::to_string(r * (k + 2)) + ":" + rows[k]) << k;
  const std::string s1 = ReadFile(folder.File("s1.txt"));
  EXPECT_EQ(Key(s1, "plan.analysis"), "1");
  EXPECT_EQ(Key(s1, "plan.highlight"), "0000000000000000");

  // Row 05 band is [6r, 7r); row 16 ends at 18r - 1; the header band is dead.
  const std::string clicks =
      "planclick 30 " + std::to_string(6 * r) + "\nplanclick 30 " + std::to_string(18 * r - 1) +
      "\nplanclick 30 " + std::to_string(2 * r - 1) + "\ndump state " + folder.File("s2.txt") +
      "\ndump report " + folder.File("r2.txt") + "\nplanclick 30 " + std::to_string(7 * r - 1) +
      "\ndump state " + folder.File("s3.txt") + "\n";
  run = RunPlanHost(folder, "wait\n" + clicks);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  // One digit per row, so rows 5 and 16 are lit. The third click, at 2r - 1, falls just above row
  // 1 and changes nothing. With r = 18 the clicks are at 108, 323 and 35.
  EXPECT_EQ(Key(ReadFile(folder.File("s2.txt")), "plan.highlight"), "0000100000000001");
  EXPECT_EQ(Lines(ReadFile(folder.File("r2.txt"))), report);  // redrawn in place, same texts
  // The click at 7r - 1 hits the last pixel line of row 5 again and switches it off; row 16 stays
  // lit.
  EXPECT_EQ(Key(ReadFile(folder.File("s3.txt")), "plan.highlight"), "0000000000000001");
}

TEST(PlanScript, MissingNormsFileIsReportedAtPaintNotAtClick) {
  TempDir folder;
  // treatpln.def is never written to this folder. One paint and one click follow, and exactly one
  // box is expected in all.
  const PlanRun run =
      RunPlanHost(folder, "wait\ndump report " + folder.File("r.txt") +
                              "\nplanclick 30 100\ndump state " + folder.File("s.txt") + "\n");
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.boxes, std::vector<std::string>{"BOX FILE OPEN ERROR|Error opening treatpln.def "
                                                "file|exclamation|OK|OK"});
  // Without norms only the four heading lines are drawn, with no rows.
  EXPECT_EQ(Lines(ReadFile(folder.File("r.txt"))).size(), 4u);
  // The click still highlights a row. Which one y = 100 falls in depends on the row height, so the
  // test only asks that some digit is set.
  EXPECT_NE(Key(ReadFile(folder.File("s.txt")), "plan.highlight"), "0000000000000000");
}

}  // namespace
}  // namespace vx::test
