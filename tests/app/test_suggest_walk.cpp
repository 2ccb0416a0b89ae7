// Suggest Ceph Points through the real program: the suggestion drawn and
// walked in the entry order, ACCEPT keeping a suggestion and a click placing
// the point elsewhere, "check" points announced, nothing saved before SAVE
// PLAN, an abort leaving the phase as it was, and no traced case said so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "casefiles/norms_file.h"
#include "casefiles/points_file.h"
#include "ceph/landmarks.h"
#include "demo_family.h"
#include "support/run_tool.h"
#include "vorantix_script.h"

namespace vx::test {
namespace {

constexpr std::uint64_t kSeed = 44;

// Entry `i` of an `image.points0` value.
std::string PointOf(const std::string& points, int i) {
  std::size_t at = 0;
  for (int k = 0; k < i; ++k) at = points.find(' ', at) + 1;
  return points.substr(at, points.find(' ', at) - at);
}

class SuggestWalkTest : public ::testing::Test {
 protected:
  ScratchDrive drive;

  // Family films as traced cases F001.. (patient numbers 2001..); the first
  // one's saved plan is far from its anatomy, so a suggestion shows.
  void WriteCases(int count) {
    std::filesystem::create_directories(drive.CaseRoot());
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(
          vx::demo::WriteDemoCase(drive.CaseRoot(), i, vx::demo::DrawDemoFilm(kSeed, i)).ok());
      drive.Write("vorantix/" + vx::demo::DemoFamilyCaseName(i) + "/treatpln.def",
                  NormsFileText("12", "f"));
    }
    for (auto& p : saved)
      p = CephMarkPoint{static_cast<std::int16_t>(30 + 7 * (&p - &saved[0])), 40, 1};
    ASSERT_TRUE(WritePointsFile(drive.CaseFile("F001", "start.ana"), saved).ok());
  }
  std::string SavedAna() const { return ReadFile(drive.CaseFile("F001", "start.ana")); }
  CephPointSet saved{};
};

TEST_F(SuggestWalkTest, AcceptKeepsSuggestionsAClickMovesOneAndTheEndAsksToSave) {
  WriteCases(4);
  const std::string before = SavedAna();
  std::string script = kOpenCase + "dump state @/none.txt\n" + kLoadStart +
                       "dump state @/loaded.txt\nmenu image 133\n";
  for (int k = 0; k < 20; ++k) {
    script += "dump state @/s" + std::to_string(k) + ".txt\n";
    if (k == 19) script += "answer Yes\n";
    // Fast entry is on: the click accepts the point it places.
    script += k == vx::kSella ? "click 60 70\ndump state @/clicked.txt\n" : "press 151\n";
  }
  script += "dump state @/end.txt\n";
  const ScriptRun run = drive.Run(script);
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(drive.State("none.txt")["image.menu.133"], "0,1");
  EXPECT_EQ(drive.State("loaded.txt")["image.menu.133"], "0,0");

  auto s0 = drive.State("s0.txt");
  // With ACCEPT POINT, fast entry or not, and the reference inset beside it.
  EXPECT_EQ(s0["dialogs"], "RefPoint PlacePt");
  EXPECT_EQ(s0["image.dialogs"], "plan reference");
  const std::string reference = s0["image.reference"];
  EXPECT_EQ(reference.size(), 10u) << reference;
  EXPECT_NE(reference.substr(0, 4), "F001");
  const std::string suggested = s0["image.points0"];
  const CephPointSet truth = vx::demo::DrawDemoFilm(kSeed, 0).landmarks;
  for (int i = 0; i < 20; ++i) {
    int x = 0, y = 0, valid = 0;
    ASSERT_EQ(std::sscanf(PointOf(suggested, i).c_str(), "%d,%d,%d", &x, &y, &valid), 3);
    EXPECT_EQ(valid, 1);
    EXPECT_LT(std::hypot(x - truth[i].X, y - truth[i].Y), 20) << i;
  }
  // The prompt names every landmark in order and announces the ones to check,
  // the same ones vxceph suggest flags.
  const ToolRun cli = RunVxceph({"suggest", drive.CaseRoot(), drive.CaseRoot() + "/F001", "start"});
  ASSERT_EQ(cli.exit_code, 0) << cli.err;
  int checks = 0;
  for (int k = 0; k < 20; ++k) {
    const std::string prompt = drive.State("s" + std::to_string(k) + ".txt")["image.pointname"];
    std::size_t at = 0;
    for (int n = 0; n < k; ++n) at = cli.out.find('\n', at) + 1;
    const std::string row = cli.out.substr(at, cli.out.find('\n', at) - at);
    const bool check = row.size() > 5 && row.substr(row.size() - 5) == "check";
    checks += check;
    EXPECT_EQ(prompt, std::string(kLandmarkNames[k]) + (check ? " (check)" : "")) << k;
    // Nothing is saved during the walk.
    EXPECT_EQ(drive.State("s" + std::to_string(k) + ".txt")["image.analysis"], "0");
  }
  EXPECT_GT(checks, 0);
  EXPECT_EQ(drive.State("s19.txt")["image.reference"], reference);
  EXPECT_EQ(drive.State("end.txt")["dialogs"], "");
  EXPECT_EQ(run.Lines("BOX SAVE PLAN").size(), 1u);

  // Saved: the suggestions, Sella where it was clicked, Gnathion and Gonion as they were.
  auto clicked = drive.State("clicked.txt");
  auto ana = ReadPointsFile(drive.CaseFile("F001", "start.ana"));
  ASSERT_TRUE(ana.ok());
  EXPECT_NE(SavedAna(), before);
  for (int i = 0; i < 20; ++i) {
    const std::string expected =
        i == vx::kSella ? PointOf(clicked["image.points0"], i) : PointOf(suggested, i);
    EXPECT_EQ(Text((*ana)[i]), expected) << i;
  }
  EXPECT_NE(PointOf(clicked["image.points0"], vx::kSella), PointOf(suggested, vx::kSella));
  EXPECT_EQ((*ana)[vx::kGnathion], saved[vx::kGnathion]);
  EXPECT_EQ((*ana)[vx::kGonion], saved[vx::kGonion]);
  EXPECT_EQ(drive.State("end.txt")["image.analysis"], "1");
}

TEST_F(SuggestWalkTest, AbortLeavesThePhaseAsItWas) {
  WriteCases(3);
  const std::string before = SavedAna();
  const ScriptRun run =
      drive.Run(kOpenCase + kLoadStart + "menu image 133\npress 151\npress 151\n" +
                "click 80 90\npress 152\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["image.dialogs"], "");
  EXPECT_EQ(s["image.points0"], PointsText(saved));
  EXPECT_EQ(SavedAna(), before);
  EXPECT_TRUE(run.Lines("BOX SAVE PLAN").empty());
}

TEST_F(SuggestWalkTest, EntryByHandShowsTheMostSimilarTracedCaseToo) {
  WriteCases(3);
  const ScriptRun run =
      drive.Run(kOpenCase + kLoadStart + "menu image 130\ndump state @/s.txt\n" +
                "click 50 50\ndump state @/t.txt\npress 152\ndump state @/u.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["dialogs"], "RefPoint PlacePtF");
  const std::string reference = s["image.reference"];
  EXPECT_TRUE(reference == "F002/start" || reference == "F003/start") << reference;
  EXPECT_EQ(drive.State("t.txt")["image.current"], "1");
  EXPECT_EQ(drive.State("t.txt")["image.reference"], reference);
  EXPECT_EQ(drive.State("u.txt")["dialogs"], "");
}

TEST_F(SuggestWalkTest, ATracedCaseThatCannotBeReadIsNamedAndTheWalkGoesOn) {
  WriteCases(4);
  drive.Write("vorantix/F003/start.ana", "1 2\r\nthree\r\n");
  const ScriptRun run = drive.Run(kOpenCase + kLoadStart + "menu image 133\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto boxes = run.Lines("BOX TRACED CASES SKIPPED");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("F003/start"), std::string::npos) << boxes[0];
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["dialogs"], "RefPoint PlacePt");
  EXPECT_NE(s["image.reference"], "F003/start");
}

TEST_F(SuggestWalkTest, WithoutAnotherTracedCaseAMessageSaysSo) {
  WriteCases(1);
  const ScriptRun run = drive.Run(kOpenCase + kLoadStart + "menu image 133\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto boxes = run.Lines("BOX NO TRACED CASE");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("|information|OK|"), std::string::npos) << boxes[0];
  EXPECT_EQ(drive.State("s.txt")["image.dialogs"], "");
  EXPECT_EQ(drive.State("s.txt")["image.points0"], PointsText(saved));
  // Entry by hand then goes without the inset.
  const ScriptRun entry =
      drive.Run(kOpenCase + kLoadStart + "menu image 130\ndump state @/e.txt\n");
  ASSERT_EQ(entry.exit_code, 0) << entry.Joined() << entry.err;
  EXPECT_EQ(drive.State("e.txt")["dialogs"], "PlacePtF");
}

}  // namespace
}  // namespace vx::test
