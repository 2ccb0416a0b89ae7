// The demonstration case the build writes: both phases load, and Phase
// Comparison and Print Case work on it out of the box.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "casefiles/norms_file.h"
#include "casefiles/phase_analysis.h"
#include "ceph/phase_changes.h"
#include "vorantix_script.h"

namespace vx::test {
namespace {

TEST(DemoCase, BothPhasesLoadAndCompare) {
  ScratchDrive drive;
  const ToolRun made = RunProgram(MAKE_DEMO_CASE_PATH, {drive.CaseRoot()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const ScriptRun run = drive.Run(
      kOpenCase + kLoadStart + "menu image 137\npress 112\npress 101\n" + "dump state @/s.txt\n" +
      "menu image 125\npress 112\npress 101\n" + "dump state @/f.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX "), std::vector<std::string>{Box(
                                   "SELECT ANALYSIS", "Select phase for comparison with this phase",
                                   "information", "OK", "OK")});
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["patient.name"], "Demo Patient");
  EXPECT_EQ(s["image.menu.137"], "1,0");
  // The 20 landmarks of entry are valid in the comparison set.
  const std::string& p1 = s["image.points1"];
  std::size_t valid = 0;
  std::istringstream points(p1);
  for (std::string p; points >> p;) valid += p.size() > 2 && p.substr(p.size() - 2) == ",1" ? 1 : 0;
  EXPECT_EQ(valid, 20u) << p1;
  EXPECT_NE(s["image.points0"], s["image.points1"]);
  auto f = drive.State("f.txt");
  EXPECT_EQ(f["image.title"], "Image: Final Phase");
  EXPECT_EQ(f["image.view"], "2");  // with its own aligned photo
  EXPECT_EQ(f["image.analysis"], "1");
}

// The comparison shows the table of changes, each report row for both
// phases and the change, as the two phases' files give them; Print Case
// prints that table with the page.
TEST(DemoCase, PhaseComparisonShowsAndPrintsTheTableOfChanges) {
  ScratchDrive drive;
  const ToolRun made = RunProgram(MAKE_DEMO_CASE_PATH, {drive.CaseRoot()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const ScriptRun run =
      drive.Run(kOpenCase + kLoadStart + "menu image 137\npress 112\npress 101\n" +
                "dump texts dialog @/table.txt\nfile @/case.pdf\nmenu main 105\npress 302\n" +
                "press 101\nmenu image 137\ndump state @/off.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::string folder = drive.CaseRoot() + "/1001/";
  auto start = AnalysePhaseFiles(folder + "start.kel", folder + "start.ana");
  auto final_phase = AnalysePhaseFiles(folder + "final.kel", folder + "final.ana");
  auto norms = ReadNormsFile(folder + "treatpln.def");
  ASSERT_TRUE(start.ok() && final_phase.ok() && norms.ok());
  const std::vector<PhaseChangeRow> rows = PhaseChangeRows(*start, *final_phase, *norms);
  const std::string table = ReadFile(drive.path() + "/table.txt");
  EXPECT_NE(table.find("control 102:This: Pre-Treatment Phase\nCompared: Final Phase"),
            std::string::npos)
      << table;
  std::size_t changed = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // The list expands its tabs; the fields follow one another in order.
    const std::string at = "control 103[" + std::to_string(k) + "]:";
    const std::size_t line = table.find(at);
    ASSERT_NE(line, std::string::npos) << at << table;
    const std::string text = table.substr(line, table.find('\n', line) - line);
    std::size_t pos = 0;
    for (const std::string& field :
         {rows[k].label, rows[k].this_phase, rows[k].other_phase, rows[k].change}) {
      pos = text.find(field, pos);
      ASSERT_NE(pos, std::string::npos) << field << " in " << text;
      pos += field.size();
    }
    changed += rows[k].change_value.value_or(0) != 0 ? 1 : 0;
  }
  EXPECT_GT(changed, 0u);  // the demo's final phase moved the incisors and the chin
  // Under the report's rows, the analyses of definition files, each under its title.
  EXPECT_NE(table.find("control 103[16]:-- "), std::string::npos) << table;
  const std::string pdf =
      RunProgram("/usr/bin/pdftotext", {"-layout", drive.path() + "/case.pdf", "-"}).out;
  EXPECT_NE(pdf.find("Phase comparison: Pre-Treatment Phase against Final Phase"),
            std::string::npos)
      << pdf;
  EXPECT_NE(pdf.find("Other"), std::string::npos);
  EXPECT_EQ(drive.State("off.txt")["dialogs"].find("PhaseCmp"), std::string::npos);
}

// An option is never taken for a case root: "--help" once wrote a demo case
// into a folder of that name in the current directory.
TEST(DemoCase, OptionsAreNoCaseRoot) {
  ScratchDrive drive;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  for (const Case& c : {Case{{"--help"}, 0}, Case{{"-x"}, 2}, Case{{""}, 2},
                        Case{{"--family", "2", "--seed"}, 2}}) {
    const ToolRun made = RunProgram(MAKE_DEMO_CASE_PATH, c.args, drive.path());
    EXPECT_EQ(made.exit_code, c.exit_code) << c.args[0];
    EXPECT_NE((made.out + made.err).find("usage: make_demo_case"), std::string::npos) << c.args[0];
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(drive.path()) / c.args[0] / "1001"))
        << c.args[0];
  }
}

}  // namespace
}  // namespace vx::test
