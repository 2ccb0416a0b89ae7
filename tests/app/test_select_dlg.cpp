// SELECT  TREATMENT  PHASE under the script driver, through a host program
// that runs the dialog in a folder of phase files.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace vx::test {
namespace {

struct SelectRun {
  int exit_code = -1;
  std::string init;    // "ENABLED ... COUNT n OPEN o"
  std::string result;  // "RESULT r"
  std::string buffer;  // "BUFFER b"
  std::string count;   // "COUNT n"
  std::vector<std::string> boxes;
  std::string out, err;
};

SelectRun RunSelect(const TempDir& folder, int mode, const std::string& buffer,
                    const std::string& script) {
  TempDir drive;
  drive.Write("script.txt", script);
  const ToolRun r = RunProgram(APP_TEST_HOST_PATH,
                               {"select", std::to_string(mode), buffer, "--drive", drive.path(),
                                "--script", drive.File("script.txt")},
                               folder.path());
  SelectRun run;
  run.exit_code = r.exit_code;
  run.out = r.out;
  run.err = r.err;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("INIT ", 0) == 0) run.init = line.substr(5);
    if (line.rfind("RESULT ", 0) == 0) run.result = line.substr(7);
    if (line.rfind("BUFFER ", 0) == 0) run.buffer = line.substr(7);
    if (line.rfind("COUNT ", 0) == 0) run.count = line.substr(6);
    if (line.rfind("BOX ", 0) == 0) run.boxes.push_back(line);
  }
  return run;
}

// Only ordinary files with the exact lower-case name count: a folder named
// like an X-ray, an upper-case name or an aligned photo do not.
TEST(SelectDlg, XRayModeOffersAndCountsPhasesWithAnXRay) {
  TempDir folder;
  folder.Write("start.kel", "x");
  folder.Write("final.kel", "x");
  folder.Write("intr1p.kel", "x");
  folder.Write("intr2upp.kel", "x");
  folder.MakeDir("intr3.kel");
  folder.Write("INTR4.KEL", "x");
  const SelectRun run = RunSelect(folder, 1, "NONE", "press 112\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.init, "ENABLED 103 112 COUNT 2 OPEN 1");
  EXPECT_EQ(run.result, "1");
  EXPECT_EQ(run.buffer, "final.kel");
  EXPECT_EQ(run.count, "2");
}

TEST(SelectDlg, NoXRayNothingToChooseAndCancelKeepsTheBuffer) {
  TempDir folder;
  folder.Write("startp.kel", "x");
  const SelectRun run = RunSelect(folder, 1, "intr3.kel", "press 102\n");
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.init, "ENABLED COUNT 0 OPEN 1");
  EXPECT_EQ(run.result, "2");
  EXPECT_EQ(run.buffer, "intr3.kel");
  EXPECT_EQ(run.count, "0");
}

TEST(SelectDlg, ModesOfferAndNameByTheirSuffix) {
  TempDir folder;
  folder.Write("intr8.kel", "x");
  folder.Write("intr8p.kel", "x");
  folder.Write("intr8upp.kel", "x");
  folder.Write("startupp.kel", "x");
  const std::string all = "ENABLED 103 104 105 106 107 108 109 110 111 112";
  struct Row {
    int mode;
    std::string init;
    std::string buffer;
  };
  const Row rows[] = {
      {0, all + " COUNT 0 OPEN 1", "intr8.kel"},
      {1, "ENABLED 111 COUNT 1 OPEN 1", "intr8.kel"},
      {2, all + " COUNT 0 OPEN 1", "intr8p.kel"},
      {3, "ENABLED 111 COUNT 0 OPEN 1", "intr8p.kel"},
      {4, "ENABLED 103 111 COUNT 0 OPEN 1", "intr8upp.kel"},
  };
  for (const Row& r : rows) {
    const SelectRun run = RunSelect(folder, r.mode, "NONE", "press 111\npress 101\n");
    ASSERT_EQ(run.exit_code, 0) << r.mode << run.out << run.err;
    EXPECT_EQ(run.init, r.init) << r.mode;
    EXPECT_EQ(run.result, "1") << r.mode;
    EXPECT_EQ(run.buffer, r.buffer) << r.mode;
  }
  const SelectRun other = RunSelect(folder, 5, "NONE", "press 102\n");
  ASSERT_EQ(other.exit_code, 0) << other.out << other.err;
  EXPECT_EQ(other.init, "ENABLED COUNT 0 OPEN 1");
  EXPECT_EQ(other.buffer, "NONE");
}

// OK before a choice only complains; the last phase clicked is the one
// returned, although every command unchecks the buttons first.
TEST(SelectDlg, OkNeedsAChoiceAndTakesTheLastOne) {
  TempDir folder;
  const SelectRun run =
      RunSelect(folder, 0, "NONE", "press 101\npress 104\npress 106\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.boxes, std::vector<std::string>{
                           "BOX NO PHASE SELECTED|Please select a treatment phase before pressing "
                           "OK|exclamation|OK|OK"});
  EXPECT_EQ(run.result, "1");
  EXPECT_EQ(run.buffer, "intr3.kel");
}

}  // namespace
}  // namespace vx::test
