// The mandibular projection through the real program: the projection line,
// the rectangle along the FOP, its translation, Project, Save, Load and Done.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "casefiles/norms_file.h"
#include "casefiles/points_file.h"
#include "image/phase_image.h"
#include "projection_case.h"

namespace vx::test {
namespace {

const std::string kOpen = "menu image 145\n";

// The rectangle is set up by the projection line: 109, a click above the
// upper lip at (480, 250), the lips at (500, 330).
const std::string kLine = "press 109\nclick 480 250\nclick 500 330\n";

class MandibularProjectionTest : public ProjectionCaseTest {};

TEST_F(MandibularProjectionTest, WithoutAnalysisTheProjectionIsRefused) {
  std::remove(drive.CaseFile("1042", "start.ana").c_str());
  const ScriptRun run = Run(kOpen + "dump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto boxes = run.Lines("BOX NO ANALYSIS FOUND");
  ASSERT_EQ(boxes.size(), 1u) << run.Joined();
  EXPECT_EQ(boxes[0], Box("NO ANALYSIS FOUND",
                          "A completed Cephalometric Analysis must be computed\\nbefore "
                          "attempting a Mandibular Projection"));
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["dialogs"].find("ProjMand"), std::string::npos);
  EXPECT_EQ(s["image.title"].find("Computer Visualization"), std::string::npos);
}

TEST_F(MandibularProjectionTest, ProjectionLineTakesTwoClicksAndPlacesTheRectangle) {
  const ScriptRun run =
      Run(kOpen + "dump state @/begin.txt\nclick 300 300\nmove 310 310\ndump state @/idle.txt\n" +
          "press 109\ndump state @/line.txt\nmove 10 10\nclick 480 250\n" +
          "dump state @/first.txt\nmove 500 330\ndump state @/moved.txt\n" +
          "dump window image @/guide.png\nclick 500 330\ndump state @/placed.txt\n" +
          "dump window image @/rect.png\nmove 100 100\ndump state @/after.txt\n" +
          "post Vorantix:MAIN 408\n" + "dump state @/again.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX ").size(), 0u) << run.Joined();
  auto begin = drive.State("begin.txt");
  EXPECT_EQ(begin["image.title"], "Computer Visualization of Surgical Treatment Plan Only");
  EXPECT_EQ(begin["image.view"], "1");  // the photo
  EXPECT_EQ(begin["warp.state"], "1");
  EXPECT_EQ(begin["warp.status"], "Create Projection Line or Load Previous Projection...");
  EXPECT_EQ(begin["warp.enabled"], "105 109");
  EXPECT_EQ(begin["warp.mandfields"], ",,");
  // Clicks and moves before the line change nothing.
  auto idle = drive.State("idle.txt");
  EXPECT_EQ(idle["warp.state"], "1");
  EXPECT_EQ(idle["warp.lips"], "0,0,0,0");

  auto line = drive.State("line.txt");
  EXPECT_EQ(line["warp.state"], "2");
  EXPECT_EQ(line["warp.editview"], "1");
  EXPECT_EQ(line["warp.status"],
            "Enter a point above the upper lip.  No projection will be computed above this "
            "point...");
  EXPECT_EQ(line["warp.update"], "9999,9999,0,0");
  auto first = drive.State("first.txt");
  EXPECT_EQ(first["warp.state"], "3");
  EXPECT_EQ(first["warp.lips"], "480,250,0,0");  // the move in state 2 took nothing
  EXPECT_EQ(first["warp.liplimit"], "250");
  EXPECT_EQ(first["warp.status"], "Now enter the point where the lips meet...");
  auto moved = drive.State("moved.txt");
  EXPECT_EQ(moved["warp.lips"], "480,250,500,330");
  EXPECT_EQ(moved["warp.update"], "475,245,505,335");
  const QImage guide(QString::fromStdString(drive.path() + "/guide.png"));
  ASSERT_FALSE(guide.isNull());
  EXPECT_EQ(guide.pixel(490, 290), qRgb(255, 0, 0));

  // FOP Rear (300, 360) and Front (500, 360): horizontal; the lower incisor
  // tip at (470, 345) anchors a band from x 240 to 570, 155 deep.
  auto placed = drive.State("placed.txt");
  EXPECT_EQ(placed["warp.state"], "4");
  EXPECT_EQ(placed["image.view"], "0");
  EXPECT_EQ(placed["warp.fop"], "0,1");
  const double b = -1.571;
  const float x2 = static_cast<float>(155 * std::cos(b) + 570.0f);
  const float x3 = static_cast<float>(155 * std::cos(b) + 240.0f);
  const float y2 = static_cast<float>(345.0f - 155 * std::sin(b));
  auto text = [](float v) {
    std::ostringstream o;
    o << v;
    return o.str();
  };
  EXPECT_EQ(placed["warp.poly"],
            "240,345 570,345 " + text(x2) + "," + text(y2) + " " + text(x3) + "," + text(y2));
  // The guide line's box (475,245)-(505,335) takes in the corners and grows
  // by its larger side.
  const int bottom = static_cast<int>(y2);
  const int d = std::max(570 - 239, bottom - 245);
  EXPECT_EQ(placed["warp.update"], std::to_string(239 - d) + "," + std::to_string(245 - d) + "," +
                                       std::to_string(570 + d) + "," + std::to_string(bottom + d));
  // Mesh columns 4-8 (x 254 ... 508) and rows 6-7 (y 397.8, 464.1).
  const std::string none = "00000000000/";
  EXPECT_EQ(placed["warp.mask"], none + none + none + none + none + none +
                                     "00001111100/00001111100/" + none + none + "00000000000");
  EXPECT_EQ(placed["warp.mandfields"], "0,0,0");
  EXPECT_EQ(placed["warp.mand"], "0,0,0,0");
  EXPECT_EQ(placed["warp.enabled"], "104 105 109 110 111");
  EXPECT_EQ(placed["warp.status"],
            "Translating mandible:\\n Click on translation buttons to move mandible along FOP");
  const QImage rect(QString::fromStdString(drive.path() + "/rect.png"));
  ASSERT_FALSE(rect.isNull());
  EXPECT_EQ(rect.pixel(400, 345), qRgb(255, 0, 0));
  EXPECT_EQ(rect.pixel(240, 420), qRgb(255, 0, 0));
  EXPECT_NE(rect.pixel(400, 420), qRgb(255, 0, 0));
  // A move in state 4 draws nothing; asking again opens no second dialog.
  EXPECT_EQ(drive.State("after.txt")["warp.lips"], "480,250,500,330");
  EXPECT_EQ(drive.State("after.txt")["warp.update"], placed["warp.update"]);
  const std::string dialogs = drive.State("again.txt")["dialogs"];
  EXPECT_NE(dialogs.find("ProjMand"), std::string::npos);
  EXPECT_EQ(dialogs.find("ProjMand"), dialogs.rfind("ProjMand"));
}

// "Projection Line" is taken in every state: from state 4 it starts a new
// line, and the new rectangle starts from no shift. A right click is no point.
TEST_F(MandibularProjectionTest, ProjectionLineStartsAgainFromTheTranslationState) {
  const ScriptRun run =
      Run(kOpen + kLine + Presses(111, 4) + "press 109\ndump state @/again.txt\n" +
          "rclick 200 200\ndump state @/right.txt\nclick 470 260\n" +
          "click 490 320\ndump state @/placed.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto again = drive.State("again.txt");
  EXPECT_EQ(again["warp.state"], "2");
  EXPECT_EQ(again["image.view"], "1");
  EXPECT_EQ(again["warp.mand"], "4,0,2,0");
  EXPECT_EQ(drive.State("right.txt")["warp.state"], "2");
  EXPECT_EQ(drive.State("right.txt")["warp.lips"], "480,250,500,330");
  auto placed = drive.State("placed.txt");
  EXPECT_EQ(placed["warp.state"], "4");
  EXPECT_EQ(placed["warp.lips"], "470,260,490,320");
  EXPECT_EQ(placed["warp.liplimit"], "260");
  EXPECT_EQ(placed["warp.mand"], "0,0,0,0");
  EXPECT_EQ(placed["warp.mandfields"], "0,0,0");
  EXPECT_EQ(placed["warp.poly"].substr(0, 15), "240,345 570,345");
}

// FOP points on one display column: a vertical FOP; on one point: taken as
// horizontal. Either way the rectangle has finite corners.
TEST_F(MandibularProjectionTest, DegenerateFopStillPlacesAFiniteRectangle) {
  struct Case {
    const char* name;
    CephMarkPoint front;
    const char* fop_start;
  };
  const Case cases[] = {
      {"vertical", CephMarkPoint{600, 1000, 1}, "1,"},
      {"one point", CephMarkPoint{600, 720, 1}, "0,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CephPointSet s = Landmarks();
    s[14] = c.front;
    Put("start.ana", EncodePointsFile(s));
    const ScriptRun run = Run(kOpen + kLine + "press 111\ndump state @/s.txt\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    auto st = drive.State("s.txt");
    EXPECT_EQ(st["warp.state"], "4");
    EXPECT_EQ(st["warp.fop"].rfind(c.fop_start, 0), 0u) << st["warp.fop"];
    EXPECT_EQ(st["warp.poly"].find("nan"), std::string::npos) << st["warp.poly"];
    EXPECT_EQ(st["warp.poly"].find("inf"), std::string::npos) << st["warp.poly"];
    EXPECT_EQ(st["warp.mandfields"].find("nan"), std::string::npos);
  }
}

TEST_F(MandibularProjectionTest, TranslationMovesAlongTheFopUpToSevenAndAHalfMillimetres) {
  const ScriptRun run =
      Run(kOpen + kLine + "press 111\ndump state @/one.txt\npress 111\n" +
          "dump state @/two.txt\n" + Presses(111, 8) + "dump state @/ten.txt\n" + Presses(111, 30) +
          "dump state @/limit.txt\n" + Presses(110, 44) + "dump state @/back.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  struct Case {
    const char* file;
    const char* mand;
    const char* fields;
    float shift;
  };
  // 2 (zoom) x shift x 25.4/1272 x 5.5 mm; 35 clicks would give 7.69 mm.
  const Case cases[] = {
      {"one.txt", "1,0,0,0", "0.22,0.00,0.22", 1},
      {"two.txt", "2,0,1,0", "0.44,0.00,0.44", 2},
      {"ten.txt", "10,0,6,0", "2.20,0.00,2.20", 10},
      {"limit.txt", "34,0,20,0", "7.47,0.00,7.47", 34},
      {"back.txt", "-10,0,-6,0", "-2.20,0.00,2.20", -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto s = drive.State(c.file);
    EXPECT_EQ(s["warp.mand"], c.mand);
    EXPECT_EQ(s["warp.mandfields"], c.fields);
    std::ostringstream left, right;
    left << 240 + c.shift;
    right << 570 + c.shift;
    EXPECT_EQ(s["warp.poly"].substr(0, s["warp.poly"].find(' ', s["warp.poly"].find(' ') + 1)),
              left.str() + ",345 " + right.str() + ",345");
  }
}

// A typed shift is taken on Enter or Project as the clicks that reach it
// from no shift; one beyond the buttons' 7.5 mm, one that is no number and
// one typed before the rectangle exists are refused, the fields showing the
// shift in use again.
TEST_F(MandibularProjectionTest, TypedShiftIsTakenAsTheButtonsWouldReachIt) {
  const ScriptRun run =
      Run(kOpen + "set 114 3\nenter\ndump state @/early.txt\n" + kLine +
          "set 114 2.2\nenter\ndump state @/mag.txt\nset 112 -2.2\nenter\ndump state @/x.txt\n" +
          "set 114 7.5\nenter\ndump state @/most.txt\nset 114 8\nenter\ndump state @/over.txt\n" +
          "set 113 abc\nenter\ndump state @/text.txt\nset 114 2.2\npress 104\n" +
          "dump state @/projected.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto boxes = run.Lines("BOX ");
  ASSERT_EQ(boxes.size(), 3u) << run.Joined();
  EXPECT_EQ(boxes[0].rfind("BOX NO PROJECTION LINE|", 0), 0u) << boxes[0];
  EXPECT_EQ(boxes[1],
            Box("VALUE OUT OF RANGE",
                "The mandible moves at most 7.50 mm (Magnitude)\\nalong the FOP either way"));
  EXPECT_EQ(boxes[2].rfind("BOX INVALID VALUE|", 0), 0u) << boxes[2];
  EXPECT_EQ(drive.State("early.txt")["warp.mandfields"], ",,");
  struct Case {
    const char* file;
    const char* mand;
    const char* fields;
  };
  // The same as 10, -10 and 34 clicks (TranslationMovesAlongTheFop...).
  const Case cases[] = {
      {"mag.txt", "10,0,6,0", "2.20,0.00,2.20"},   {"x.txt", "-10,0,-6,0", "-2.20,0.00,2.20"},
      {"most.txt", "34,0,20,0", "7.47,0.00,7.47"}, {"over.txt", "34,0,20,0", "7.47,0.00,7.47"},
      {"text.txt", "34,0,20,0", "7.47,0.00,7.47"}, {"projected.txt", "10,0,6,0", "2.20,0.00,2.20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto s = drive.State(c.file);
    EXPECT_EQ(s["warp.mand"], c.mand);
    EXPECT_EQ(s["warp.mandfields"], c.fields);
  }
  EXPECT_EQ(drive.State("projected.txt")["warp.computed"], "1");
}

// Project warps the photo below the lip limit and right of column 300 only;
// a single click moves the tissue by trunc(0.6) = 0 and projects nothing.
TEST_F(MandibularProjectionTest, ProjectMovesTheTissueBelowTheLipLimitOnly) {
  const ScriptRun run =
      Run(kOpen + kLine + "press 111\npress 104\ndump state @/nothing.txt\n" + Presses(111, 9) +
          "press 104\ndump state @/p.txt\ndump displaybits @/proj.bin\npress 103\n" +
          "dump displaybits @/orig.bin\npress 103\npress 106\ndump state @/saved.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto nothing = drive.State("nothing.txt");
  EXPECT_EQ(nothing["warp.computed"], "0");
  EXPECT_EQ(nothing["image.view"], "0");
  auto p = drive.State("p.txt");
  EXPECT_EQ(p["warp.computed"], "1");
  EXPECT_EQ(p["warp.shown"], "1");
  EXPECT_EQ(p["warp.vertical"], "0");
  EXPECT_EQ(p["warp.enabled"], "103 104 105 106 109 110 111");
  const std::string proj = Dumped("proj.bin");
  const std::string orig = Dumped("orig.bin");
  ASSERT_EQ(proj.size(), kDisp);
  ASSERT_EQ(orig.size(), kDisp);
  std::size_t changed = 0;
  bool outside_kept = true;
  for (int y = 0; y < kDispH; ++y) {
    for (int x = 0; x < kDispW; ++x) {
      const std::size_t k = static_cast<std::size_t>(y) * kDispW + x;
      if (proj[k] == orig[k]) continue;
      if (y < 250 || x < 300) outside_kept = false;
      ++changed;
    }
  }
  EXPECT_TRUE(outside_kept);
  EXPECT_GT(changed, 1000u);

  EXPECT_EQ(drive.State("saved.txt")["warp.status"], "Projection saved.");
  const std::string kel = Get("starts.kel");
  ASSERT_EQ(kel.size(), 256u + kDisp + 4u + 516u);
  EXPECT_TRUE(kel.substr(256, kDisp) == proj);
  EXPECT_EQ(Get("starts.dat"), "10  0\r\n");
  EXPECT_EQ(Get("startd.dat"), "");
}

// A tilted FOP moves the mandible vertically too: 10 clicks along
// atan(140/200) give 1.2 mm of Y, so the vertical pass runs.
TEST_F(MandibularProjectionTest, TiltedFopRunsTheVerticalPass) {
  CephPointSet s = Landmarks();
  s[14] = CephMarkPoint{1000, 1000, 1};
  Put("start.ana", EncodePointsFile(s));
  const ScriptRun run = Run(kOpen + kLine + Presses(111, 10) + "press 104\ndump state @/p.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto p = drive.State("p.txt");
  const float a = static_cast<float>(std::atan(static_cast<double>(140.0f / 200.0f)));
  const float sin_a = static_cast<float>(std::sin(static_cast<double>(a)));
  const float sy = static_cast<float>(25.4 / kH);
  float shift_y = 0.0f;
  for (int k = 0; k < 10; ++k) shift_y = shift_y + sin_a;
  char y[16];
  std::snprintf(y, sizeof y, "%4.2f", static_cast<double>(2.0f * shift_y * sy * 5.5f));
  const std::string fields = p["warp.mandfields"];
  EXPECT_EQ(fields.substr(fields.find(',') + 1, fields.rfind(',') - fields.find(',') - 1), y);
  EXPECT_EQ(p["warp.vertical"], "1");
  EXPECT_EQ(p["warp.computed"], "1");
}

// A Project after toggling, after moving away and back, and after loading a
// saved projection shows byte for byte what the first Project of the same
// move showed, with the horizontal pass alone and with both passes.
TEST_F(MandibularProjectionTest, RepeatedProjectShowsTheSameBytes) {
  for (bool tilted : {false, true}) {
    CephPointSet s = Landmarks();
    if (tilted) s[14] = CephMarkPoint{1000, 1000, 1};
    Put("start.ana", EncodePointsFile(s));
    const std::string move = kLine + Presses(111, 10);
    const ScriptRun first = Run(kOpen + move + "press 104\ndump displaybits @/first.bin\n");
    ASSERT_EQ(first.exit_code, 0) << first.Joined() << first.err;
    const std::string want = Dumped("first.bin");
    ASSERT_EQ(want.size(), kDisp);
    Put("starts.kel", ProjectedFile(70, 2));
    Put("starts.dat", "0 0\n");
    const ScriptRun again = Run(
        kOpen + move + "press 104\npress 103\npress 103\npress 104\ndump displaybits @/a.bin\n" +
        Presses(110, 10) + Presses(111, 10) + "press 104\ndump displaybits @/b.bin\n" +
        "press 105\n" + move + "press 104\ndump state @/c.txt\ndump displaybits @/c.bin\n");
    ASSERT_EQ(again.exit_code, 0) << again.Joined() << again.err;
    EXPECT_EQ(drive.State("c.txt")["warp.vertical"], tilted ? "1" : "0");
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
      EXPECT_TRUE(Dumped(name) == want) << name << (tilted ? " tilted" : "");
  }
}

TEST_F(MandibularProjectionTest, LoadShowsTheSavedShiftAndTranslationContinuesFromIt) {
  const std::string kel = ProjectedFile(70, 2);
  Put("starts.kel", kel);
  Put("starts.dat", "40  0\n");
  Put("startd.dat", "1  2  3\n4  5  6\n");
  const ScriptRun run =
      Run(kOpen + "press 105\ndump state @/s.txt\ndump displaybits @/l.bin\n" + kLine +
          "press 105\npress 111\ndump state @/t.txt\n" + "press 110\ndump state @/u.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX ").size(), 0u) << run.Joined();
  auto s = drive.State("s.txt");
  // Loaded values are not limited to 7.5 mm; with no rectangle yet the mesh
  // is not moved.
  EXPECT_EQ(s["warp.mand"], "40,0,0,0");
  EXPECT_EQ(s["warp.mandfields"], "8.79,0.00,8.79");
  EXPECT_EQ(s["warp.shown"], "1");
  EXPECT_EQ(s["warp.enabled"], "103 105 106 109");
  EXPECT_TRUE(Dumped("l.bin") == kel.substr(256, kDisp));
  // After the rectangle is placed a load moves it by the loaded shift; the
  // next click goes on from there: 41 is over the limit and undone, the
  // rectangle and the mesh follow the 40.
  auto t = drive.State("t.txt");
  EXPECT_EQ(t["warp.mand"], "40,0,24,0");
  EXPECT_EQ(t["warp.mandfields"], "8.79,0.00,8.79");
  EXPECT_EQ(t["warp.poly"].substr(0, 15), "280,345 610,345");
  // A step back towards the limit is kept although still beyond it.
  auto u = drive.State("u.txt");
  EXPECT_EQ(u["warp.mand"], "39,0,23,0");
  EXPECT_EQ(u["warp.mandfields"], "8.57,0.00,8.57");
}

// A Project right after Load shows the loaded shift, byte for byte what a
// fresh rectangle shows for the same shift typed in, whatever the mandible
// was moved to (and projected with) before the Load; along a tilted FOP the
// vertical pass follows the loaded shift too.
TEST_F(MandibularProjectionTest, ProjectAfterLoadShowsTheLoadedShift) {
  for (bool tilted : {false, true}) {
    SCOPED_TRACE(tilted ? "tilted" : "level");
    CephPointSet points = Landmarks();
    if (tilted) points[14] = CephMarkPoint{1000, 1000, 1};
    Put("start.ana", EncodePointsFile(points));
    std::remove(drive.CaseFile("1042", "starts.dat").c_str());
    const ScriptRun first =
        Run(kOpen + kLine + "set 114 2.2\npress 104\n" +
            "dump state @/typed.txt\ndump displaybits @/typed.bin\npress 106\n");
    ASSERT_EQ(first.exit_code, 0) << first.Joined() << first.err;
    ASSERT_FALSE(Get("starts.dat").empty());
    auto want = drive.State("typed.txt");
    EXPECT_EQ(want["warp.computed"], "1");
    const std::string want_bits = Dumped("typed.bin");
    ASSERT_EQ(want_bits.size(), kDisp);
    // 20 clicks would move the mesh 12 pixels, the loaded 10 clicks 6.
    struct Case {
      const char* name;
      std::string before;
    };
    const Case cases[] = {
        {"placed", kLine},
        {"moved", kLine + Presses(111, 20)},
        {"moved and projected", kLine + Presses(111, 20) + "press 104\n"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const ScriptRun run = Run(kOpen + c.before + "press 105\ndump state @/loaded.txt\n" +
                                "press 104\ndump state @/s.txt\ndump displaybits @/s.bin\n");
      ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
      EXPECT_EQ(run.Lines("BOX ").size(), 0u) << run.Joined();
      auto loaded = drive.State("loaded.txt");
      auto s = drive.State("s.txt");
      for (const char* key : {"warp.mand", "warp.mandfields", "warp.poly"}) {
        EXPECT_EQ(loaded[key], want[key]) << key;
        EXPECT_EQ(s[key], want[key]) << key;
      }
      EXPECT_EQ(s["warp.vertical"], want["warp.vertical"]);
      EXPECT_EQ(s["warp.computed"], "1");
      EXPECT_TRUE(Dumped("s.bin") == want_bits);
    }
  }
}

TEST_F(MandibularProjectionTest, LoadRefusesABrokenDataFile) {
  const char* const broken[] = {"7.5\n", "1  nan\n", "abc  2\n"};
  for (const char* dat : broken) {
    SCOPED_TRACE(dat);
    Put("starts.kel", ProjectedFile(70, 2));
    Put("starts.dat", dat);
    const ScriptRun run = Run(kOpen + "press 105\ndump state @/s.txt\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    const auto boxes = run.Lines("BOX ");
    ASSERT_EQ(boxes.size(), 1u) << run.Joined();
    EXPECT_EQ(boxes[0], Box("FILE OPEN ERROR",
                            "Error reading projection data file starts.dat: two numbers expected"));
    EXPECT_EQ(drive.State("s.txt")["warp.mand"], "0,0,0,0");
  }
}

TEST_F(MandibularProjectionTest, DoneRestoresTheImageWindowWithThePhase) {
  const ScriptRun run = Run("dump state @/before.txt\ndump displaybits @/before.bin\n" + kOpen +
                            kLine + Presses(111, 4) + "press 104\nanswer No\npress 101\n" +
                            "dump state @/s.txt\ndump displaybits @/after.bin\n" + kOpen +
                            "dump state @/again.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX SAVE PROJECTION|").size(), 1u) << run.Joined();
  EXPECT_EQ(Get("starts.kel"), "");
  auto before = drive.State("before.txt");
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["image.title"], before["image.title"]);
  EXPECT_EQ(s["image.view"], "2");
  EXPECT_EQ(s["image.analysis"], "1");
  EXPECT_EQ(s["dialogs"].find("ProjMand"), std::string::npos);
  EXPECT_EQ(s.count("warp.state"), 0u);
  EXPECT_TRUE(Dumped("after.bin") == Dumped("before.bin"));
  auto again = drive.State("again.txt");
  EXPECT_EQ(again["warp.state"], "1");
  EXPECT_EQ(again["warp.mand"], "0,0,0,0");
}

// Load Case and Delete Case close an open projection: one not saved is
// offered to be saved first, into the case it belongs to.
TEST_F(MandibularProjectionTest, ClosingTheCaseOffersToSaveTheProjection) {
  struct Case {
    const char* name;
    std::string script;
  };
  const Case cases[] = {
      {"load case", "answer Yes\nanswer Yes\nmenu main 102\npick 103 0\npress 101\n"},
      {"delete case", "answer Yes\nanswer Yes\nmenu main 104\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptRun run = Run(kOpen + kLine + Presses(111, 10) + "press 104\n" + c.script);
    ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    const auto boxes = run.Lines("BOX ");
    ASSERT_EQ(boxes.size(), 2u) << run.Joined();
    EXPECT_EQ(boxes[1], vx::test::Box("SAVE PROJECTION",
                                      "The projection shown has not been saved.\\nSave it for "
                                      "this phase ?",
                                      "question", "YesNo", "Yes"));
    std::string folder = drive.CaseRoot() + "/1042";
    if (std::string(c.name) == "delete case") {
      for (const auto& e : std::filesystem::directory_iterator(drive.CaseRoot() + "/deleted"))
        folder = e.path().string();
    }
    EXPECT_EQ(ReadFile(folder + "/starts.dat"), "10  0\r\n");
    EXPECT_EQ(ReadFile(folder + "/starts.kel").size(), 256u + kDisp + 4u + 516u);
  }
}

}  // namespace
}  // namespace vx::test
