// The Steiner table in the analysis window and the entry of Gnathion and
// Gonion, through the real program: menu states, the window's texts in both
// modes, row highlighting, the two-point entry, its markers and edit mode.
#include <gtest/gtest.h>

#include <QImage>
#include <sstream>
#include <string>
#include <vector>

#include "casefiles/calibration_file.h"
#include "casefiles/case_fixture.h"
#include "casefiles/norms_file.h"
#include "casefiles/points_file.h"
#include "ceph/landmarks.h"
#include "vorantix_script.h"

namespace vx::test {
namespace {

constexpr int kSize = kFixtureXRaySize;  // 512 x 512: whole millimetres land exactly

// A hand-worked set in film millimetres (y up): S-N level, A straight below
// N, 3-4-5 and 1-3 triangles elsewhere; Gonion and Gnathion 45 degrees to S-N.
struct Mm {
  int landmark, x, y;
};
const Mm kHandWorked[] = {
    {kSella, 0, 100},           {kNasion, 80, 100},          {kPointA, 80, 40},
    {kPointB, 50, 60},          {kPogonion, 50, 10},         {kUpperIncisorApex, 80, 70},
    {kUpperIncisorTip, 90, 40}, {kLowerIncisorApex, 70, 20}, {kLowerIncisorTip, 70, 50},
    {kFopRear, 20, 50},         {kFopFront, 60, 20},
};

// The table is computed in double from the pixels and the calibration: at
// 0.2 mm a pixel every millimetre lands exactly.
CephMarkPoint PixelOf(int x_mm, int y_mm) {
  return {static_cast<std::int16_t>(5 * x_mm), static_cast<std::int16_t>(kSize - 5 * y_mm), 1};
}

std::string FifthOfAMillimetre() {
  Calibration cal;
  cal.spacing.source = vx::SpacingSource::kTyped;
  cal.spacing.x_mm = cal.spacing.y_mm = 0.2;
  return FormatCalibration(cal);
}

// All 20 landmarks placed (the unused ones at (5, 5) mm), Gnathion and
// Gonion as asked.
CephPointSet HandWorkedSet(bool with_mandibular_plane) {
  CephPointSet s{};
  for (int i = 0; i < kEnteredLandmarkCount; ++i) s[i] = PixelOf(5, 5);
  for (const Mm& m : kHandWorked) s[m.landmark] = PixelOf(m.x, m.y);
  if (with_mandibular_plane) {
    s[kGonion] = PixelOf(10, 40);
    s[kGnathion] = PixelOf(40, 10);
  }
  return s;
}

// The table of that set, worked out by hand: case value, norm, deviation.
const std::vector<std::string> kHandWorkedRows = {
    "SNA\t 90.0\t 82.0\t  8.0\tdeg",          "SNB\t 53.1\t 80.0\t-26.9\tdeg",
    "ANB\t 36.9\t  2.0\t 34.9\tdeg",          "U1-NA deg\t 18.4\t 22.0\t -3.6\tdeg",
    "U1-NA mm\t 10.0\t  4.0\t  6.0\t mm",     "L1-NB deg\t-36.9\t 25.0\t-61.9\tdeg",
    "L1-NB mm\t 22.0\t  4.0\t 18.0\t mm",     "Pog-NB mm\t 30.0\t 22.0\t  8.0\t mm",
    "Interincisal\t161.6\t131.0\t 30.6\tdeg", "OccPlane-SN\t 36.9\t 14.0\t 22.9\tdeg",
    "GoGn-SN\t 45.0\t 32.0\t 13.0\tdeg",
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The texts of a `dump report` file, without their positions.
std::vector<std::string> Texts(const std::string& report) {
  std::vector<std::string> out;
  for (const std::string& l : Lines(report)) out.push_back(l.substr(l.find(':') + 1));
  return out;
}

int RowY(const std::string& report_line) {
  return std::stoi(report_line.substr(report_line.find(',') + 1));
}

std::string PointOf(const std::string& points, int i) {
  std::size_t at = 0;
  for (int k = 0; k < i; ++k) at = points.find(' ', at) + 1;
  return points.substr(at, points.find(' ', at) - at);
}

class SteinerWindowTest : public ::testing::Test {
 protected:
  ScratchDrive drive;

  void SetUp() override {
    drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
    Put("treatpln.def", NormsFileText("12", "f"));
    Put("start.kel", DiagonalXRayFile(kSize, kSize));
    Put("startx.cal", FifthOfAMillimetre());
  }
  void Put(const std::string& name, const std::string& bytes) const {
    drive.Write("vorantix/1042/" + name, bytes);
  }
  std::string Get(const std::string& name) const { return ReadFile(drive.CaseFile("1042", name)); }
  std::string Dumped(const std::string& name) const { return ReadFile(drive.path() + "/" + name); }
  ScriptRun Run(const std::string& script) const {
    return drive.Run(kOpenCase + kLoadStart + script);
  }
};

TEST_F(SteinerWindowTest, MenuItemsStatesAndTheWindowInBothModes) {
  Put("start.ana", EncodePointsFile(HandWorkedSet(true)));
  const ScriptRun run =
      drive.Run(kOpenCase + "dump state @/bare.txt\n" + kLoadStart +
                "dump state @/loaded.txt\ndump report @/parts.txt\nmenu image 138\n"
                "dump state @/on.txt\ndump report @/steiner.txt\nmenu image 138\n"
                "dump state @/off.txt\ndump report @/parts2.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto bare = drive.State("bare.txt");
  EXPECT_EQ(bare["image.menu.138"], "0,1");
  EXPECT_EQ(bare["image.menu.139"], "0,1");
  auto loaded = drive.State("loaded.txt");
  EXPECT_EQ(loaded["image.menu.138"], "0,0");
  EXPECT_EQ(loaded["image.menu.139"], "0,0");
  EXPECT_EQ(loaded["plan.steiner"], "0");
  EXPECT_EQ(drive.State("on.txt")["image.menu.138"], "1,0");
  EXPECT_EQ(drive.State("on.txt")["plan.steiner"], "1");
  EXPECT_EQ(drive.State("off.txt")["image.menu.138"], "0,0");
  EXPECT_EQ(drive.State("off.txt")["plan.steiner"], "0");

  // Unchecked, the 16-row report as ever; checked, the table in its places.
  const std::vector<std::string> parts = Texts(Dumped("parts.txt"));
  ASSERT_EQ(parts.size(), 20u) << Dumped("parts.txt");
  EXPECT_EQ(parts[1], "Corvane D.D.S., M.S. Analysis");
  EXPECT_EQ(parts[4].rfind("01) WITS\t", 0), 0u);
  EXPECT_EQ(Dumped("parts2.txt"), Dumped("parts.txt"));

  const std::vector<std::string> steiner_lines = Lines(Dumped("steiner.txt"));
  const std::vector<std::string> steiner = Texts(Dumped("steiner.txt"));
  ASSERT_EQ(steiner.size(), 4u + 11u) << Dumped("steiner.txt");
  EXPECT_EQ(steiner[0], std::string(76, '-'));
  EXPECT_EQ(steiner[1], "Steiner Analysis");
  EXPECT_EQ(steiner[3], "Ceph Point\tCase\tNorm\tDev\tDim");
  // Same places as the report's: the title where its title is, row k where
  // row k is.
  const std::vector<std::string> parts_lines = Lines(Dumped("parts.txt"));
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(steiner_lines[k].substr(0, steiner_lines[k].find(':')),
              parts_lines[k].substr(0, parts_lines[k].find(':')))
        << k;
  for (int k = 0; k < 11; ++k) {
    EXPECT_EQ(steiner[4 + k], kHandWorkedRows[k]) << k;
    EXPECT_EQ(steiner_lines[4 + k].substr(0, steiner_lines[4 + k].find(':')),
              parts_lines[4 + k].substr(0, parts_lines[4 + k].find(':')))
        << k;
  }
}

// Clicks highlight the table's rows on their own flags; a new computation
// clears them; the report's highlights stay the report's.
TEST_F(SteinerWindowTest, ClicksHighlightTableRowsApartFromTheReport) {
  Put("start.ana", EncodePointsFile(HandWorkedSet(true)));
  ScriptRun run = Run("menu image 138\ndump report @/r.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::vector<std::string> lines = Lines(Dumped("r.txt"));
  ASSERT_EQ(lines.size(), 15u);
  const int r = RowY(lines[4]) / 2;  // row k is drawn at r * (k + 1)
  ASSERT_GT(r, 0);
  auto at = [&](int y) { return "planclick 30 " + std::to_string(y) + "\n"; };
  run = Run("menu image 138\n" + at(3 * r) + at(13 * r - 1) + at(13 * r) + at(17 * r) +
            "dump state @/s1.txt\ndump window plan @/w.png\nmenu image 138\n" + at(2 * r) +
            "dump state @/s2.txt\nmenu image 138\nmenu image 131\nmenu image 131\n"
            "dump state @/s3.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto s1 = drive.State("s1.txt");
  // SNB and GoGn-SN; the band below the table's last row changes nothing.
  EXPECT_EQ(s1["plan.steinerhighlight"], "01000000001");
  EXPECT_EQ(s1["plan.highlight"], "0000000000000000");
  const QImage w(QString::fromStdString(drive.path() + "/w.png"));
  ASSERT_FALSE(w.isNull());
  EXPECT_EQ(w.pixel(3, 3 * r + 2), qRgb(255, 0, 0));  // behind "SNB"
  EXPECT_NE(w.pixel(3, 4 * r + 2), qRgb(255, 0, 0));  // ANB is not lit
  auto s2 = drive.State("s2.txt");
  EXPECT_EQ(s2["plan.highlight"], "1000000000000000");
  EXPECT_EQ(s2["plan.steinerhighlight"], "01000000001");
  // Leaving edit mode computes again: every highlight goes.
  auto s3 = drive.State("s3.txt");
  EXPECT_EQ(s3["plan.steinerhighlight"], "00000000000");
  EXPECT_EQ(s3["plan.highlight"], "0000000000000000");
}

TEST_F(SteinerWindowTest, TheTwoPointEntrySavesGnathionAndGonionIntoTheirLines) {
  const CephPointSet plan = HandWorkedSet(false);
  Put("start.ana", EncodePointsFile(plan));
  // Fast entry (the default): two clicks, then the SAVE PLAN question.
  const ScriptRun run =
      Run("menu image 138\ndump report @/before.txt\nmenu image 139\ndump state @/gn.txt\n"
          "click 100 200\ndump state @/go.txt\nanswer Yes\nclick 30 240\n"
          "dump state @/done.txt\ndump report @/after.txt\ndump window image @/w.png\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(Texts(Dumped("before.txt")).back(), "GoGn-SN\t<< *** INVALID *** >>");
  auto gn = drive.State("gn.txt");
  EXPECT_EQ(gn["dialogs"], "PlacePtF");
  EXPECT_EQ(gn["image.pointname"], "Gnathion");
  EXPECT_EQ(gn["image.current"], "20");
  EXPECT_EQ(gn["image.menu.128"], "1,0");
  EXPECT_EQ(drive.State("go.txt")["image.pointname"], "Gonion");
  EXPECT_EQ(run.Lines("BOX SAVE PLAN"),
            std::vector<std::string>{Box("SAVE PLAN", "Are you sure you want to save this plan ?",
                                         "question", "YesNo", "Yes")});
  auto done = drive.State("done.txt");
  EXPECT_EQ(done["image.dialogs"], "");
  EXPECT_EQ(done["image.analysis"], "1");
  EXPECT_EQ(PointOf(done["image.points0"], kGnathion), "200,400,1");
  EXPECT_EQ(PointOf(done["image.points0"], kGonion), "60,480,1");

  // Lines 21 and 22 hold the two points; the 20 others are as they were.
  const std::vector<std::string> saved = Lines(Get("start.ana"));
  ASSERT_EQ(saved.size(), 22u);
  const std::vector<std::string> before = Lines(EncodePointsFile(plan));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(saved[i], before[i]) << i;
  EXPECT_EQ(saved[20], "200 400\r");
  EXPECT_EQ(saved[21], "60 480\r");

  // The table now has the mandibular plane: (200, 400) and (60, 480) pixels
  // are (40, 22.4) and (12, 6.4) mm, rising forward of S-N: -atan(16 / 28).
  const std::vector<std::string> after = Texts(Dumped("after.txt"));
  EXPECT_EQ(after.back(), "GoGn-SN\t-29.7\t 32.0\t-61.7\tdeg");
  for (int k = 0; k < 10; ++k) EXPECT_EQ(after[4 + k], kHandWorkedRows[k]) << k;

  // Both get their crosses: Gnathion at client (100, 200).
  const QImage w(QString::fromStdString(drive.path() + "/w.png"));
  ASSERT_FALSE(w.isNull());
  EXPECT_EQ(w.pixel(97, 200), qRgb(255, 0, 0));
  EXPECT_EQ(w.pixel(100, 197), qRgb(255, 0, 0));
  EXPECT_EQ(w.pixel(33, 240), qRgb(255, 0, 0));
}

TEST_F(SteinerWindowTest, NormalEntryStepsBackNoFurtherThanGnathionAndNoKeepsTheFile) {
  const CephPointSet plan = HandWorkedSet(true);
  const std::string file = EncodePointsFile(plan);
  Put("start.ana", file);
  const ScriptRun run =
      Run("menu image 132\nmenu image 139\ndump state @/open.txt\nclick 50 60\npress 153\n"
          "dump state @/back.txt\nclick 50 60\npress 151\nclick 90 100\npress 153\n"
          "dump state @/back2.txt\nclick 91 101\npress 151\nclick 70 80\nanswer No\npress 151\n"
          "dump state @/no.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto open = drive.State("open.txt");
  EXPECT_EQ(open["dialogs"], "PlacePt");
  EXPECT_EQ(open["image.pointname"], "Gnathion");
  // The placed points are taken up again, not shown while they are asked for.
  EXPECT_EQ(PointOf(open["image.points0"], kGnathion).back(), '0');
  auto back = drive.State("back.txt");
  EXPECT_EQ(back["image.current"], "20");
  EXPECT_EQ(back["image.pointname"], "Gnathion");
  EXPECT_EQ(PointOf(back["image.points0"], kGnathion), "100,120,0");
  // From Gonion back to Gnathion, which keeps its place until clicked again.
  auto back2 = drive.State("back2.txt");
  EXPECT_EQ(back2["image.current"], "20");
  EXPECT_EQ(back2["image.pointname"], "Gnathion");
  EXPECT_EQ(PointOf(back2["image.points0"], kGnathion), "100,120,1");
  EXPECT_EQ(PointOf(back2["image.points0"], kGonion), "180,200,0");
  // No to SAVE PLAN: the file and the landmarks are the saved ones.
  auto no = drive.State("no.txt");
  EXPECT_EQ(no["image.dialogs"], "");
  EXPECT_EQ(no["image.points0"], PointsText(plan));
  EXPECT_EQ(Get("start.ana"), file);
  EXPECT_EQ(run.Lines("BOX SAVE PLAN").size(), 1u);
}

TEST_F(SteinerWindowTest, EntryNeedsAnAnalysisAndNoPlanInProgress) {
  const ScriptRun none = Run("menu image 139\ndump state @/none.txt\n");
  ASSERT_EQ(none.exit_code, 0) << none.Joined() << none.err;
  EXPECT_EQ(none.Lines("BOX NO ANALYSIS DISPLAYED"),
            std::vector<std::string>{
                Box("NO ANALYSIS DISPLAYED",
                    "A completed analysis must be displayed before\\nentering the mandibular plane "
                    "points",
                    "information", "OK", "OK")});
  EXPECT_EQ(drive.State("none.txt")["dialogs"], "");

  Put("start.ana", EncodePointsFile(HandWorkedSet(false)));
  const ScriptRun plan = Run("menu image 130\nclick 10 10\nmenu image 139\ndump state @/p.txt\n");
  ASSERT_EQ(plan.exit_code, 0) << plan.Joined() << plan.err;
  EXPECT_EQ(plan.Lines("BOX PLAN IN PROGRESS"),
            std::vector<std::string>{Box("PLAN IN PROGRESS",
                                         "Mandibular plane entry not available while creating "
                                         "new plan",
                                         "exclamation", "OK", "OK")});
  auto p = drive.State("p.txt");
  EXPECT_EQ(p["image.current"], "1");
  EXPECT_EQ(p["image.pointname"], "Sub-Nasale");
}

// A new 20-point plan keeps the placed Gnathion and Gonion; edit mode picks
// them up once they are valid.
TEST_F(SteinerWindowTest, ANewPlanKeepsTheMandibularPlaneAndEditModePicksIt) {
  const CephPointSet plan = HandWorkedSet(true);
  Put("start.ana", EncodePointsFile(plan));
  std::string clicks;
  for (int i = 0; i < 20; ++i)
    clicks += "click " + std::to_string(plan[i].X / 2) + " " + std::to_string(plan[i].Y / 2) + "\n";
  const CephMarkPoint gn = plan[kGnathion];
  const ScriptRun run = Run("menu image 130\n" + clicks.substr(0, clicks.rfind("click")) +
                            "answer Yes\n" + clicks.substr(clicks.rfind("click")) +
                            "menu image 131\nclick " + std::to_string(gn.X / 2 + 1) + " " +
                            std::to_string(gn.Y / 2) + "\ndump state @/pick.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const Result<CephPointSet> saved = ReadPointsFile(drive.CaseFile("1042", "start.ana"));
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(Text((*saved)[kGnathion]), Text(gn));
  EXPECT_EQ(Text((*saved)[kGonion]), Text(plan[kGonion]));
  EXPECT_EQ(drive.State("pick.txt")["image.editpoint"], "20");

  // A new plan that breaks off the two-point entry saves the points as shown:
  // taken up, so not placed.
  Put("start.ana", EncodePointsFile(plan));
  const ScriptRun broken =
      Run("menu image 139\nanswer Yes\nmenu image 130\n" + clicks.substr(0, clicks.rfind("click")) +
          "answer Yes\n" + clicks.substr(clicks.rfind("click")));
  ASSERT_EQ(broken.exit_code, 0) << broken.Joined() << broken.err;
  const std::vector<std::string> lines = Lines(Get("start.ana"));
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[20], "0 0\r");
  EXPECT_EQ(lines[21], "0 0\r");
}

}  // namespace
}  // namespace vx::test
