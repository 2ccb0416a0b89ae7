// The demonstration case the build writes: both phases load, and Phase
// Comparison and Print Case work on it out of the box.
#include <gtest/gtest.h>

#include <sstream>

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

}  // namespace
}  // namespace vx::test
