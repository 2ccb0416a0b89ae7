// The dental projection through the real program: opening it, the incisor
// buttons, Project on the photo, Toggle, Save, Load and Done.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "casefiles/norms_file.h"
#include "casefiles/points_file.h"
#include "image/phase_image.h"
#include "mem/file_history.h"
#include "projection_case.h"
#include "support/german_locale.h"

namespace vx::test {
namespace {

// Opening the projection goes through a command posted to the main window. The presses that follow
// it in a script then go to the projection dialog, until press 101, Done, closes it.
const std::string kOpen = "post Vorantix:MAIN 409\n";

// The field text of a shift: 2 (zoom) x shift x pixel scale x 5.5, signed by
// its x part, divided by 2.5.
std::string ShiftField(float shift_x, float shift_y) {
  // Intermediate values are rounded to float and the last division is in double, so that the text
  // can match the program's digit for digit. With kW at 1272, a shift of (10, 0) gives 2 x 10 x
  // 25.4 / 1272 x 5.5 = 2.197, and 2.197 / 2.5 prints as 0.88.
  const float sx = static_cast<float>(25.4 / kW);
  const float sy = static_cast<float>(25.4 / kH);
  const float xmm = static_cast<float>(2.0f * shift_x * sx * 5.5);
  const float ymm = static_cast<float>(2.0f * shift_y * sy * 5.5);
  float m = static_cast<float>(std::sqrt(static_cast<double>(xmm * xmm + ymm * ymm)));
  // The root loses the direction, so the sign is put back from x alone: (-5, 0) prints -0.44,
  // while a shift that is negative just in y prints a positive number. A zero shift would print
  // 0.00 here, where an untouched field shows 0.0, so tests spell untouched fields out.
  if (xmm < 0.0f) m = -m;
  char text[32];
  std::snprintf(text, sizeof text, "%4.2f", m / 2.5);
  return text;
}

class DentalProjectionTest : public ProjectionCaseTest {};

TEST_F(DentalProjectionTest, WithoutAnalysisTheProjectionIsRefused) {
  std::remove(drive.CaseFile("1042", "start.ana").c_str());
  const ScriptRun run = Run(kOpen + "dump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto boxes = run.Lines("BOX NO ANALYSIS FOUND");
  ASSERT_EQ(boxes.size(), 1u) << run.Joined();
  EXPECT_EQ(boxes[0], Box("NO ANALYSIS FOUND",
                          "A completed Cephalometric Analysis must be computed\\nbefore "
                          "attempting a Dental Projection"));
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["dialogs"].find("ProjDent"), std::string::npos);
  EXPECT_EQ(s["image.title"].find("Computer Visualization"), std::string::npos);
}

TEST_F(DentalProjectionTest, BeginShowsTheXRayAndMarksTheLipRegion) {
  const ScriptRun run = Run("dump state @/before.txt\n" + kOpen + "dump state @/s.txt\n" +
                            "dump displaybits @/xray.bin\ndump window image @/win.png\n" + kOpen +
                            "dump state @/again.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto before = drive.State("before.txt");
  ASSERT_EQ(before["image.analysis"], "1");
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["image.title"], "Computer Visualization of Surgical Treatment Plan Only");
  EXPECT_EQ(s["image.view"], "0");
  EXPECT_EQ(s["image.display"], "636x664");
  EXPECT_EQ(s["warp.state"], "10");
  EXPECT_EQ(s["warp.liplimit"], "200");
  EXPECT_EQ(s["warp.fop"], "0,1");
  EXPECT_EQ(s["warp.poly"], "212,200 635,200 635,420 212,420");
  EXPECT_EQ(s["warp.uppertip"], "480,350");
  EXPECT_EQ(s["warp.lowerapex"], "440,450");
  // Mesh rows 4-6 (y 265.2 ... 397.8) and columns 4-9 (x 254 ... 571.5).
  const std::string none = "00000000000/";
  // The mask has 11 rows of 11 points, spaced 63.5 across and 66.3 down. Column 3 (190.5) lies
  // left of the region's edge at 212 and column 4 (254) inside; row 3 (198.9) lies above the limit
  // of 200 and row 7 (464.1) below 420. Column 10, on the right edge at 635, is left unmarked.
  EXPECT_EQ(s["warp.mask"], none + none + none + none + "00001111110/00001111110/00001111110/" +
                                none + none + none + "00000000000");
  EXPECT_EQ(s["warp.status"], "Modify Incisors or Load Previous Projection...");
  EXPECT_EQ(s["warp.fields"], "0.0,0.0,0.0,0.0");
  EXPECT_NE(s["windows"].find("Vorantix:IMAGE"), std::string::npos);
  // Only one dialog, whatever is asked again.
  auto again = drive.State("again.txt");
  const std::string dialogs = again["dialogs"];
  // Both searches give npos when the dialog is missing, and would then agree, so the assertion
  // after this one has to prove that it is there.
  EXPECT_EQ(dialogs.find("ProjDent"), dialogs.rfind("ProjDent"));
  EXPECT_NE(dialogs.find("ProjDent"), std::string::npos);
  EXPECT_EQ(run.Lines("BOX ").size(), 0u) << run.Joined();
  // The display is the plain X-ray view; the red guides are drawn on the
  // window only.
  const ScriptRun plain = Run("menu image 141\ndump displaybits @/plain.bin\n");
  ASSERT_EQ(plain.exit_code, 0) << plain.Joined() << plain.err;
  // Two dumps that failed would both be empty and compare equal; the size rules that out.
  EXPECT_EQ(Dumped("xray.bin").size(), kDisp);
  EXPECT_TRUE(Dumped("xray.bin") == Dumped("plain.bin"));
  const QImage win(QString::fromStdString(drive.path() + "/win.png"));
  ASSERT_FALSE(win.isNull());
  // The points tested are the middles of the two guides: (480 + 450) / 2 = 465 and (350 + 250) / 2
  // = 300 for the upper one. The last pixel lies off both guides and shows that the window is not
  // simply red.
  EXPECT_EQ(win.pixel(465, 300), qRgb(255, 0, 0));  // upper incisor (480,350)-(450,250)
  EXPECT_EQ(win.pixel(455, 397), qRgb(255, 0, 0));  // lower incisor (470,345)-(440,450)
  EXPECT_NE(win.pixel(100, 100), qRgb(255, 0, 0));
}

TEST_F(DentalProjectionTest, IncisorButtonsMoveByTheFormula) {
  // The clicks add up over the run: four of 116 make 10, so one click is 2.5, and the dumps catch
  // the sum on the way. 122 does the same for the lower incisor, and 118 and 124 turn them by -1.
  const ScriptRun run =
      Run(kOpen + Presses(116, 4) + "dump state @/upper.txt\n" + Presses(122, 4) +
          "dump state @/lower.txt\n" + Presses(118, 1) + Presses(124, 1) +
          "dump state @/turned.txt\n" + Presses(115, 8) + "dump state @/back.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto upper = drive.State("upper.txt");
  // The five numbers are the shift in x and y, the turn, and the whole-number displacement of the
  // mesh in x and y. It is the last two that decide whether Project has anything to do.
  EXPECT_EQ(upper["warp.upper"], "10,0,0,1,0");
  const std::string field = ShiftField(10.0f, 0.0f);
  EXPECT_EQ(upper["warp.fields"], field + ",0.0,0.0,0.0");
  // 2 x 10 x 25.4/1272 x 5.5 = 2.197 mm moves the guide by 2 pixels.
  EXPECT_EQ(upper["warp.uppertip"], "482,350");
  EXPECT_EQ(upper["warp.upperapex"], "452,250");
  auto lower = drive.State("lower.txt");
  EXPECT_EQ(lower["warp.lower"], "10,0,0,0,0");  // 10 / 40 truncates to 0
  auto turned = drive.State("turned.txt");
  EXPECT_EQ(turned["warp.fields"], field + ",-1.00," + field + ",-1.00");
  auto back = drive.State("back.txt");
  EXPECT_EQ(back["warp.upper"], "-10,0,-1,-1,0");
  EXPECT_EQ(back["warp.fields"].substr(0, 1), "-");  // a negative magnitude
}

// Both projections show the whole 636 x 664 display in the client area below
// the menu bar: its bottom rows are the display's, in the palette's colours.
TEST_F(DentalProjectionTest, TheWholeDisplayLiesBelowTheMenuBar) {
  for (const char* open : {"post Vorantix:MAIN 409\n", "menu image 145\n"}) {
    SCOPED_TRACE(open);
    const ScriptRun run = Run(std::string(open) + "dump state @/s.txt\n" +
                              "dump displaybits @/bits.bin\ndump palette @/p.pal\n" +
                              "dump window image @/win.png\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    auto s = drive.State("s.txt");
    EXPECT_EQ(s["image.title"], "Computer Visualization of Surgical Treatment Plan Only");
    EXPECT_EQ(s["image.display"], "636x664");
    int cx = -1, cy = -1;
    ASSERT_EQ(std::sscanf(s["client.image"].c_str(), "%d,%d", &cx, &cy), 2);
    EXPECT_EQ(cx, 0);
    EXPECT_GT(cy, 0);  // below the menu bar
    const QImage win(QString::fromStdString(drive.path() + "/win.png"));
    ASSERT_EQ(win.size(), QSize(kDispW, kDispH));
    const std::string bits = Dumped("bits.bin");
    ASSERT_EQ(bits.size(), kDisp);
    std::vector<QRgb> palette;
    std::istringstream pal(Dumped("p.pal"));
    for (int r = 0, g = 0, b = 0; pal >> r >> g >> b;) palette.push_back(qRgb(r, g, b));
    ASSERT_EQ(palette.size(), 256u);
    // The 30 rows the menu bar could hide: below every landmark and guide.
    int wrong = 0;
    for (int y = kDispH - 30; y < kDispH; ++y)
      for (int x = 0; x < kDispW; ++x)
        if (win.pixel(x, y) !=
            palette[static_cast<unsigned char>(bits[static_cast<std::size_t>(y) * kDispW + x])])
          ++wrong;
    EXPECT_EQ(wrong, 0);
  }
}

// Typed values land where the buttons would: a shift as the clicks from no
// shift, a rotation as whole degrees from the one in use; Project takes
// them too. A refused value moves nothing and its field shows the value in
// use again.
TEST_F(DentalProjectionTest, TypedValuesAreTakenAsTheButtonsWouldReachThem) {
  const std::string four = ShiftField(10.0f, 0.0f);
  const ScriptRun run =
      Run(kOpen + Presses(116, 4) + Presses(118, 1) + "dump state @/clicked.txt\n" +
          Presses(115, 4) + "press 119\n" + "set 117 " + four + "\nset 120 -1\nenter\n" +
          "dump state @/typed.txt\nset 123 999\nenter\ndump state @/far.txt\n" +
          "set 126 190\nenter\nset 120 x\nenter\ndump state @/refused.txt\n" + "set 123 " + four +
          "\nset 126 4\npress 104\ndump state @/projected.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto clicked = drive.State("clicked.txt");
  auto typed = drive.State("typed.txt");
  for (const char* key : {"warp.upper", "warp.uppertip", "warp.upperapex", "warp.fields"})
    EXPECT_EQ(typed[key], clicked[key]) << key;
  const auto boxes = run.Lines("BOX ");
  ASSERT_EQ(boxes.size(), 3u) << run.Joined();
  EXPECT_EQ(
      boxes[0].rfind("BOX VALUE OUT OF RANGE|The Lower Incisor translation lies between -", 0), 0u)
      << boxes[0];
  EXPECT_EQ(boxes[1], Box("VALUE OUT OF RANGE",
                          "The Lower Incisor rotation lies between -180 and 180 degrees"));
  EXPECT_EQ(boxes[2].rfind("BOX INVALID VALUE|", 0), 0u) << boxes[2];
  for (const char* file : {"far.txt", "refused.txt"}) {
    auto s = drive.State(file);
    EXPECT_EQ(s["warp.lower"], "0,0,0,0,0") << file;
    EXPECT_EQ(s["warp.fields"], clicked["warp.fields"]) << file;
  }
  auto projected = drive.State("projected.txt");
  EXPECT_EQ(projected["warp.lower"], "10,0,4,0,0");
  EXPECT_EQ(projected["warp.fields"], four + ",-1.00," + four + ",4.00");
  EXPECT_EQ(projected["warp.computed"], "1");
}

TEST_F(DentalProjectionTest, ProjectWarpsOnlyTheLipRegionAndToggleSwaps) {
  // The first Project comes while the lower mesh displacement is 10 / 40 = 0 and must be ignored.
  // After four upper clicks the second one has a displacement of 1 to work with. Toggle is pressed
  // twice, so back.bin has to equal proj.bin again.
  const ScriptRun run =
      Run(kOpen + Presses(122, 4) + "press 104\ndump state @/nothing.txt\n" + Presses(116, 4) +
          "press 104\ndump state @/p.txt\n" +
          "dump displaybits @/proj.bin\npress 103\ndump state @/t.txt\n" +
          "dump displaybits @/orig.bin\npress 103\ndump displaybits @/back.bin\n" +
          "press 106\ndump state @/saved.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // The lower clicks alone move nothing: Project does nothing.
  auto nothing = drive.State("nothing.txt");
  EXPECT_EQ(nothing["warp.computed"], "0");
  EXPECT_EQ(nothing["image.view"], "0");
  auto p = drive.State("p.txt");
  EXPECT_EQ(p["warp.computed"], "1");
  EXPECT_EQ(p["warp.shown"], "1");
  EXPECT_EQ(p["warp.vertical"], "0");
  EXPECT_EQ(p["warp.status"],
            "Displaying projection...\\n\\nWARNING: Computer Visualization of Surgical Treatment "
            "Plan Only");
  const std::string proj = Dumped("proj.bin");
  const std::string orig = Dumped("orig.bin");
  ASSERT_EQ(proj.size(), kDisp);
  ASSERT_EQ(orig.size(), kDisp);
  std::size_t changed = 0;
  // The flag starts true and two equal pictures would keep it so; the count above 1000 makes sure
  // there was a warp to judge. A change is accepted from row 200 down and from column 300 on.
  bool outside_kept = true;
  for (int y = 0; y < kDispH; ++y) {
    for (int x = 0; x < kDispW; ++x) {
      const std::size_t k = static_cast<std::size_t>(y) * kDispW + x;
      if (proj[k] == orig[k]) continue;
      if (y < 200 || x < 300) outside_kept = false;
      ++changed;
    }
  }
  EXPECT_TRUE(outside_kept);
  EXPECT_GT(changed, 1000u);
  EXPECT_EQ(drive.State("t.txt")["warp.status"], "Displaying original photo...");
  EXPECT_TRUE(Dumped("back.bin") == proj);

  EXPECT_EQ(drive.State("saved.txt")["warp.status"], "Projection saved.");
  const std::string kel = Get("startd.kel");
  ASSERT_EQ(kel.size(), 256u + kDisp + 4u + 516u);
  EXPECT_EQ(kel.substr(0, 256), std::string(256, '\0'));
  EXPECT_TRUE(kel.substr(256, kDisp) == proj);
  // The explicit length keeps the zero bytes, which would otherwise end the text after one
  // character. Read as a little-endian number the four bytes are 172.
  EXPECT_EQ(kel.substr(256 + kDisp, 4), std::string("\xac\0\0\0", 4));
  // The upper incisor comes first, then the lower, each as x, y and turn. The lower shift is saved
  // although it moved nothing in the mesh, so that a later Load can show the same fields.
  EXPECT_EQ(Get("startd.dat"), "10  0  0\r\n10  0  0\r\n");
}

// A tipped incisor runs the vertical pass too; the lip limit and the left
// columns still keep the unwarped photo.
TEST_F(DentalProjectionTest, RotationProjectsWithTheVerticalPass) {
  // One turn of the upper incisor, with no shift at all, is enough to need the vertical pass; in
  // the test above a pure sideways shift left warp.vertical at 0.
  const ScriptRun run =
      Run(kOpen + "press 118\npress 104\ndump state @/p.txt\n" +
          "dump displaybits @/proj.bin\npress 103\ndump displaybits @/orig.bin\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto p = drive.State("p.txt");
  EXPECT_EQ(p["warp.fields"], "0.0,-1.00,0.0,0.0");
  EXPECT_EQ(p["warp.vertical"], "1");
  EXPECT_EQ(p["warp.computed"], "1");
  const std::string proj = Dumped("proj.bin");
  const std::string orig = Dumped("orig.bin");
  ASSERT_EQ(proj.size(), kDisp);
  ASSERT_EQ(orig.size(), kDisp);
  EXPECT_EQ(proj.substr(0, 200 * kDispW), orig.substr(0, 200 * kDispW));
  bool left_kept = true;
  for (int y = 200; y < kDispH; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * kDispW;
    left_kept = left_kept && proj.compare(row, 300, orig, row, 300) == 0;
  }
  EXPECT_TRUE(left_kept);
  EXPECT_FALSE(proj == orig);
}

TEST_F(DentalProjectionTest, LoadRestoresTheProjectionAndSaveAfterItWritesNothing) {
  const std::string kel = ProjectedFile(70, 192);
  Put("startd.kel", kel);
  // These lines end in a bare line feed and Save writes a carriage return too, so even a Save of
  // the same numbers would be seen in the comparison further down.
  Put("startd.dat", "7.5  -2.5  3\n-5  0  -2\n");
  const ScriptRun run = Run(kOpen + "press 105\ndump state @/s.txt\ndump displaybits @/l.bin\n" +
                            "press 106\npress 103\ndump state @/t.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX ").size(), 0u) << run.Joined();
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["warp.upper"], "7.5,-2.5,3,0,0");
  EXPECT_EQ(s["warp.lower"], "-5,0,-2,0,0");
  EXPECT_EQ(s["warp.fields"],
            ShiftField(7.5f, -2.5f) + ",3.00," + ShiftField(-5.0f, 0.0f) + ",-2.00");
  EXPECT_EQ(s["warp.shown"], "1");
  EXPECT_TRUE(Dumped("l.bin") == kel.substr(256, kDisp));
  // No Project in this run: Save leaves the files alone; Toggle is enabled.
  EXPECT_TRUE(Get("startd.kel") == kel);
  EXPECT_EQ(Get("startd.dat"), "7.5  -2.5  3\n-5  0  -2\n");
  EXPECT_EQ(drive.State("t.txt")["warp.shown"], "0");
}

// A Project right after Load shows the loaded movement, byte for byte what a
// fresh window shows for the same values typed in, whatever the incisors
// were moved to (and projected with) before the Load.
TEST_F(DentalProjectionTest, ProjectAfterLoadShowsTheLoadedMovement) {
  // Upper: 8 clicks (mesh 2) turned -2; lower: 16 clicks (mesh 1) turned 3.
  const std::string typed = "set 117 " + ShiftField(20.0f, 0.0f) + "\nset 120 -2\nset 123 " +
                            ShiftField(40.0f, 0.0f) + "\nset 126 3\n";
  const ScriptRun first = Run(kOpen + typed + "press 104\ndump state @/typed.txt\n" +
                              "dump displaybits @/typed.bin\npress 106\n");
  ASSERT_EQ(first.exit_code, 0) << first.Joined() << first.err;
  EXPECT_EQ(Get("startd.dat"), "20  0  -2\r\n40  0  3\r\n");
  auto want = drive.State("typed.txt");
  EXPECT_EQ(want["warp.upper"], "20,0,-2,2,0");
  EXPECT_EQ(want["warp.lower"], "40,0,3,1,0");
  const std::string want_bits = Dumped("typed.bin");
  ASSERT_EQ(want_bits.size(), kDisp);
  // Each earlier move alone would give another mesh: upper 3, lower -1.
  const std::string moved = Presses(116, 12) + Presses(121, 20) + "press 119\npress 125\n";
  struct Case {
    const char* name;
    std::string before;
  };
  const Case cases[] = {
      {"fresh", ""},
      {"moved", moved},
      {"moved and projected", moved + "press 104\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptRun run = Run(kOpen + c.before + "press 105\ndump state @/loaded.txt\n" +
                              "press 104\ndump state @/s.txt\ndump displaybits @/s.bin\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    EXPECT_EQ(run.Lines("BOX ").size(), 0u) << run.Joined();
    auto loaded = drive.State("loaded.txt");
    auto s = drive.State("s.txt");
    for (const char* key : {"warp.upper", "warp.lower", "warp.uppertip", "warp.upperapex",
                            "warp.lowertip", "warp.lowerapex", "warp.fields"}) {
      EXPECT_EQ(loaded[key], want[key]) << key;
      EXPECT_EQ(s[key], want[key]) << key;
    }
    EXPECT_EQ(s["warp.computed"], "1");
    EXPECT_EQ(s["warp.vertical"], "1");
    EXPECT_TRUE(Dumped("s.bin") == want_bits);
  }
}

TEST_F(DentalProjectionTest, LoadRefusesMissingOversizedAndBrokenFiles) {
  struct Case {
    const char* name;
    std::string kel;
    std::string dat;
    std::string box;
  };
  const Case cases[] = {
      {"missing", "", "",
       Box("NO PROJECTED PHOTO", "Unable to find a saved projected photo for this phase")},
      {"193 colours", ProjectedFile(70, 193), "1  2  3\n4  5  6\n",
       Box("PHOTO PALETTE ERROR", "We do not yet support images of more than 256 colors")},
      {"short photo file", ProjectedFile(70, 2).substr(0, 5000), "1  2  3\n4  5  6\n",
       Box("FILE OPEN ERROR",
           "Error reading projected photo file startd.kel: the file is too short")},
      {"no data file", ProjectedFile(70, 2), "",
       Box("FILE OPEN ERROR", "Error opening projection data file")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one drive, so the files of the case before have to go first. Removing a file
    // that is not there just returns an error, which is ignored.
    std::remove(drive.CaseFile("1042", "startd.kel").c_str());
    std::remove(drive.CaseFile("1042", "startd.dat").c_str());
    if (!c.kel.empty()) Put("startd.kel", c.kel);
    if (!c.dat.empty()) Put("startd.dat", c.dat);
    const ScriptRun run = Run(kOpen + "press 105\ndump state @/s.txt\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    const auto boxes = run.Lines("BOX ");
    ASSERT_EQ(boxes.size(), 1u) << run.Joined();
    EXPECT_EQ(boxes[0], c.box);
    auto s = drive.State("s.txt");
    // A refused Load leaves no trace. In the last case the photo file itself is accepted
    // elsewhere, yet it is not shown because its numbers are missing.
    EXPECT_EQ(s["warp.shown"], "0");
    EXPECT_EQ(s["warp.fields"], "0.0,0.0,0.0,0.0");
  }
  // A short data file is refused and no number of it is taken.
  Put("startd.kel", ProjectedFile(70, 2));
  // Four numbers where six are needed. The upper line is complete, but it must not be taken over
  // on its own, or the fields would mix a new upper shift with the old lower one.
  Put("startd.dat", "7.5  -2.5  3\n-5\n");
  const ScriptRun run = Run(kOpen + "press 105\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto boxes = run.Lines("BOX FILE OPEN ERROR|Error reading projection data file");
  EXPECT_EQ(boxes.size(), 1u) << run.Joined();
  EXPECT_EQ(drive.State("s.txt")["warp.upper"], "0,0,0,0,0");
}

// Loaded shifts are not bounded; the mesh displacements stop at the 16-bit
// limits rather than wrapping round.
TEST_F(DentalProjectionTest, HugeLoadedShiftsClampTheMeshDisplacement) {
  Put("startd.kel", ProjectedFile(70, 2));
  Put("startd.dat", "1e+30  -1e+30  0\n0  0  0\n");
  const ScriptRun run =
      Run(kOpen + "press 105\ndump state @/l.txt\npress 116\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(drive.State("l.txt")["warp.upper"], "1e+30,-1e+30,0,32767,-32768");
  EXPECT_EQ(drive.State("s.txt")["warp.upper"], "1e+30,-1e+30,0,32767,-32768");
}

// A projection keeps the phase it began on: Load Plan and the other
// commands that change the phase are grayed in the projection window and do
// nothing; after Done they are back.
TEST_F(DentalProjectionTest, CommandsThatChangeThePhaseAreGrayedDuringTheProjection) {
  const ScriptRun run = Run(kOpen + "dump state @/s.txt\npress 101\ndump state @/done.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto s = drive.State("s.txt");
  // An id that is not in the dump reads as an empty string and is passed over. The separate check
  // of 125 keeps the loop from passing on an empty menu. substr(2) skips the check mark and its
  // comma and leaves the grayed flag.
  for (int id : {122, 123, 124, 125, 130, 131, 135, 136}) {
    const std::string state = s["image.menu." + std::to_string(id)];
    if (!state.empty()) {
      EXPECT_EQ(state.substr(2), "1") << id;
    }
  }
  EXPECT_EQ(s["image.menu.125"], "0,1");
  auto done = drive.State("done.txt");
  EXPECT_EQ(done["image.menu.125"], "0,0");
  EXPECT_EQ(done["image.title"], "Image: Pre-Treatment Phase");
}

// Begin without an aligned photo reports it and stops: no dialog remains and
// the phase's image window is back, so nothing can project the X-ray.
TEST_F(DentalProjectionTest, WithoutAnAlignedPhotoBeginStops) {
  std::remove(drive.CaseFile("1042", "startp.kel").c_str());
  const ScriptRun run = Run(kOpen + "dump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // Load Plan's notice, then Begin's refusal; nothing else.
  const auto boxes = run.Lines("BOX ");
  ASSERT_EQ(boxes.size(), 2u) << run.Joined();
  EXPECT_EQ(boxes[0].rfind("BOX NO ALIGNED PHOTO DEFINED|", 0), 0u) << boxes[0];
  EXPECT_EQ(boxes[1].rfind("BOX FILE READ ERROR|", 0), 0u) << boxes[1];
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["dialogs"].find("ProjDent"), std::string::npos) << s["dialogs"];
  EXPECT_EQ(s["image.title"], "Image: Pre-Treatment Phase");
}

// Landmarks moved in edit mode are not dropped silently when a projection
// begins: SAVE PLAN is asked, and Yes saves them.
TEST_F(DentalProjectionTest, MovedLandmarksAreOfferedForSavingFirst) {
  // Tip of Nose (1040, 340) is at client (520, 170).
  const std::string move = "menu image 131\nclick 520 170\nmove 530 180\nclick 530 180\n";
  // Landmark coordinates are twice the client ones, so the drag of 10 pixels takes (1040, 340) to
  // (1060, 360). moved.txt is dumped before the projection is asked for and shows the edit itself,
  // apart from the saving.
  ScriptRun run =
      Run(move + "dump state @/moved.txt\nanswer Yes\n" + kOpen + "dump state @/s.txt\n");
  ASSERT_EQ(drive.State("moved.txt")["image.points0"].substr(0, 9), "1060,360,") << run.Joined();
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto boxes = run.Lines("BOX SAVE PLAN");
  ASSERT_EQ(boxes.size(), 1u) << run.Joined();
  EXPECT_EQ(boxes[0], vx::test::Box("SAVE PLAN", "Are you sure you want to save this plan ?",
                                    "question", "YesNo", "Yes"));
  auto saved = ReadPointsFile(drive.CaseFile("1042", "start.ana"));
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ((*saved)[0].X, 1060);
  EXPECT_EQ((*saved)[0].Y, 360);
  // Nothing moved: nothing asked.
  run = Run(kOpen + "dump state @/t.txt\n");
  EXPECT_TRUE(run.Lines("BOX SAVE PLAN").empty()) << run.Joined();
}

// One point for both ends of the FOP: taken as horizontal, as the
// mandibular projection does, so no field or file says "nan".
TEST_F(DentalProjectionTest, DegenerateFopIsTakenAsHorizontal) {
  CephPointSet s = Landmarks();
  // Points 13 and 14 are the two ends. With both in one place the line has length zero, and
  // dividing by it would give nan. The expected direction 0,1 is the one the unchanged landmarks
  // give too.
  s[14] = s[13];
  Put("start.ana", EncodePointsFile(s));
  const ScriptRun run = Run(kOpen + Presses(116, 4) + "press 104\npress 106\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto st = drive.State("s.txt");
  EXPECT_EQ(st["warp.fop"], "0,1");
  EXPECT_EQ(st["warp.fields"].find("nan"), std::string::npos) << st["warp.fields"];
  EXPECT_EQ(Get("startd.dat"), "10  0  0\r\n0  0  0\r\n");
}

// The photo and its numbers are one save: when the numbers cannot be
// written, the photo saved before stays too.
TEST_F(DentalProjectionTest, SaveWhoseDataFileFailsKeepsTheEarlierPhoto) {
  const std::string earlier = ProjectedFile(70, 2);
  Put("startd.kel", earlier);
  // Writing a file below startd.dat makes that name a folder, so the data file cannot be created,
  // while nothing stops startd.kel from being replaced. The comparison at the end proves that it
  // was not.
  drive.Write("vorantix/1042/startd.dat/blocker", "x");
  const ScriptRun run = Run(kOpen + Presses(116, 4) + "press 104\npress 106\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto boxes = run.Lines("BOX ");
  ASSERT_EQ(boxes.size(), 1u) << run.Joined();
  EXPECT_EQ(boxes[0],
            Box("FILE OPEN ERROR", "Error saving projection data... hard drive could be full"));
  EXPECT_EQ(drive.State("s.txt")["warp.status"], "Projection not saved.");
  EXPECT_TRUE(Get("startd.kel") == earlier);
}

// A redone projection replaces the saved one; the earlier files stay in the
// case's history.
TEST_F(DentalProjectionTest, ASaveKeepsTheReplacedProjectionInTheHistory) {
  const std::string earlier = ProjectedFile(70, 2);
  Put("startd.kel", earlier);
  Put("startd.dat", "1  2  3\r\n4  5  6\r\n");
  const ScriptRun run = Run(kOpen + Presses(116, 4) + "press 104\npress 106\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(Get("startd.dat"), "10  0  0\r\n0  0  0\r\n");
  auto kept = vx::ListHistory(drive.CaseFile("1042", ""));
  ASSERT_TRUE(kept.ok()) << kept.message();
  // One entry for the data file, then one for the photo. The version string is the suffix of the
  // kept file's name in the history folder, which lets the contents be compared with what was
  // replaced.
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ(Get("history/startd.dat." + (*kept)[0].version), "1  2  3\r\n4  5  6\r\n");
  EXPECT_TRUE(Get("history/startd.kel." + (*kept)[1].version) == earlier);
}

// Fields show a decimal point whatever the user's locale says.
TEST_F(DentalProjectionTest, FieldsIgnoreTheUsersLocale) {
  if (!ProvideGermanLocale()) GTEST_SKIP() << "no localedef to build a German locale";
  ::setenv("LC_ALL", kGermanLocale, 1);
  // LC_ALL is set around the run alone, for the started program to inherit. It is unset before the
  // assertions, because a failing ASSERT returns at once and would leave it to later tests. A
  // decimal comma would also look like the separator between the fields.
  const ScriptRun run = Run(kOpen + Presses(116, 4) + Presses(118, 1) + "dump state @/s.txt\n");
  ::unsetenv("LC_ALL");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(drive.State("s.txt")["warp.fields"], ShiftField(10.0f, 0.0f) + ",-1.00,0.0,0.0");
}

TEST_F(DentalProjectionTest, SaveThatCannotWriteIsReportedAndWritesNoDataFile) {
  // Here the photo's name is taken by a folder. The save stops there, so the data file, whose own
  // name is free, must not appear: the numbers belong to a photo that was not saved.
  drive.Write("vorantix/1042/startd.kel/blocker", "x");
  const ScriptRun run = Run(kOpen + Presses(116, 4) + "press 104\npress 106\ndump state @/s.txt\n" +
                            "press 116\ndump state @/edit.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto boxes = run.Lines("BOX ");
  ASSERT_EQ(boxes.size(), 1u) << run.Joined();
  EXPECT_EQ(boxes[0],
            Box("FILE OPEN ERROR", "Error saving projected photo... hard drive could be full"));
  EXPECT_EQ(drive.State("s.txt")["warp.status"], "Projection not saved.");
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "startd.kel/blocker")), "x");
  EXPECT_EQ(Get("startd.dat"), "");
  // The next incisor button puts the X-ray back up for editing.
  auto edit = drive.State("edit.txt");
  EXPECT_EQ(drive.State("s.txt")["image.view"], "1");
  EXPECT_EQ(edit["image.view"], "0");
  EXPECT_EQ(edit["warp.editview"], "1");
}

// Loading a case again ends the open projection: the new image window has
// its maximize box and a new projection can start.
TEST_F(DentalProjectionTest, LoadingACaseEndsTheProjection) {
  // The program is already running, so the first ten characters of kOpenCase, the length of one
  // "press 101" line, are left out of the second opening. The second projection then has to start
  // with zero shifts, not with the 10 of the first.
  const ScriptRun run = Run(kOpen + Presses(116, 4) + "answer Yes\n" + kOpenCase.substr(10) +
                            "dump state @/s.txt\nmaximize image\nrestore image\n" + kLoadStart +
                            kOpen + "dump state @/again.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["dialogs"].find("ProjDent"), std::string::npos);
  EXPECT_EQ(s.count("warp.state"), 0u);
  EXPECT_EQ(s["image.title"].find("Computer Visualization"), std::string::npos);
  auto again = drive.State("again.txt");
  EXPECT_EQ(again["warp.state"], "10");
  EXPECT_EQ(again["warp.upper"], "0,0,0,0,0");
}

TEST_F(DentalProjectionTest, DoneRestoresTheImageWindowWithThePhase) {
  Put("starti.dat", "60\n10\n200\n80\n-5\n230\n");
  const ScriptRun run =
      Run("dump state @/before.txt\ndump displaybits @/before.bin\ndump palette @/before.pal\n" +
          kOpen + Presses(116, 4) + "press 104\nanswer No\npress 101\ndump state @/s.txt\n" +
          "dump displaybits @/after.bin\ndump palette @/after.pal\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX SAVE PROJECTION|").size(), 1u) << run.Joined();
  EXPECT_EQ(Get("startd.kel"), "");
  auto before = drive.State("before.txt");
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["image.title"], before["image.title"]);
  EXPECT_EQ(s["image.view"], "2");
  EXPECT_EQ(s["image.analysis"], "1");
  EXPECT_EQ(s["image.menu.146"], before["image.menu.146"]);
  // The new window's Analysis menu lists the loaded analyses again.
  EXPECT_NE(before["image.analysisitems"].substr(0, 2), "0,");
  EXPECT_EQ(s["image.analysisitems"], before["image.analysisitems"]);
  EXPECT_EQ(s["dialogs"].find("ProjDent"), std::string::npos);
  EXPECT_EQ(s.count("warp.state"), 0u);
  EXPECT_TRUE(Dumped("after.bin") == Dumped("before.bin"));
  EXPECT_EQ(s["image.intensity"], "60,10,200,80,-5,230");
  EXPECT_EQ(Dumped("after.pal"), Dumped("before.pal"));
  // A new projection can be opened again.
  const ScriptRun again = Run(kOpen + "press 101\n" + kOpen + "dump state @/a.txt\n");
  ASSERT_EQ(again.exit_code, 0) << again.Joined() << again.err;
  EXPECT_EQ(drive.State("a.txt")["warp.state"], "10");
}

}  // namespace
}  // namespace vx::test
