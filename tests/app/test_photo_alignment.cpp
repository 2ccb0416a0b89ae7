// Photo alignment through the real program: the refusals of the command, the
// alignment dialog's clicks and buttons, the aligned photo ALIGN writes (the
// same bytes as vxceph align), CANCEL, and points or files that fail.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "casefiles/norms_file.h"
#include "casefiles/points_file.h"
#include "image/phase_image.h"
#include "vorantix_script.h"

namespace vx::test {
namespace {

constexpr int kW = 640;  // X-ray
constexpr int kH = 480;
// The scan is smaller than the X-ray on purpose: a dump showing 400x360 can only be the scan,
// while the aligned photo must come out at 640x480.
constexpr int kScanW = 400;
constexpr int kScanH = 360;

// A photo of `w` x `h` in `colours.size()` bands of colour, none of them red.
std::string PhotoFile(int w, int h, const std::vector<Rgb>& colours) {
  // Each pixel holds an index into `colours`, so the list must not be empty (the index is taken
  // modulo its size) and must fit a byte. With five colours, pixel (20, 15) gets 20/9 + 15/7 = 2 +
  // 2 = index 4.
  PhaseImage img;
  img.width = w;
  img.height = h;
  img.pixels.resize(static_cast<std::size_t>(w) * h);
  const int n = static_cast<int>(colours.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.pixels[static_cast<std::size_t>(y) * w + x] =
          static_cast<std::uint8_t>((x / 9 + y / 7) % n);
  img.colours = colours;
  return Bytes(EncodePhaseImage(img, true));
}

// Colours 0 and 4 are looked up by value in the written file, so a change here must be carried
// into the ALIGN test.
const std::vector<Rgb> kScanColours = {
    {30, 90, 200}, {60, 200, 60}, {200, 200, 40}, {120, 60, 160}, {240, 240, 240}};
// Differs from the scan's colours, so a leftover old photo cannot pass for a newly aligned one.
const std::vector<Rgb> kOldPhotoColours = {{10, 10, 120}, {0, 128, 128}};

struct Pt {
  int x, y;
};

// Scan pixels of Tip of Nose, Sub-Nasale, Soft Tissue Pogonion and Ear Canal:
// the landmarks halved and shifted by (30, 20).
const Pt kClicks[4] = {{280, 95}, {275, 110}, {270, 180}, {80, 120}};

std::string Click(Pt p) {
  return "click " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
}
// The order matters: the dialog gives each click to its current point and then moves on to the
// next, starting from point 0.
std::string FourClicks() {
  std::string s;
  for (const Pt& p : kClicks) s += Click(p);
  return s;
}

// The call is qualified because this three-argument Box hides the five-argument one of the
// enclosing namespace; unqualified, it would not compile.
std::string Box(const std::string& caption, const std::string& text, const std::string& icon) {
  return vx::test::Box(caption, text, icon, "OK", "OK");
}

const std::string kNotAllPoints =
    Box("TRANS POINTS INVALID", "All transformation points must be entered before selecting DONE",
        "exclamation");

// Matches pure opaque red exactly. This works as a test for marks only because the photo colours
// above contain no red.
bool IsRed(const QImage& img, Pt p) { return img.pixel(p.x, p.y) == qRgb(255, 0, 0); }

class PhotoAlignmentTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so files written by one test are not seen
  // through another's drive.
  ScratchDrive drive;

  void SetUp() override {
    drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
    // The norms use the same "12" and "f" as the case record written above.
    Put("treatpln.def", NormsFileText("12", "f"));
  }
  // X-ray, landmarks and scanned photo of "start", in the case and in `copy`
  // (for vxceph); `old_photo` adds an aligned photo from before.
  void FullPhase(bool old_photo) const {
    // Both folders get identical bytes, so the program and vxceph start from the same input and
    // each writes its own startp.kel without touching the other's.
    for (const std::string dir : {"vorantix/1042/", "copy/"}) {
      drive.Write(dir + "start.kel", RampXRayFile(kW, kH));
      drive.Write(dir + "start.ana", EncodePointsFile(SampleLandmarks()));
      drive.Write(dir + "startupp.kel", PhotoFile(kScanW, kScanH, kScanColours));
      // With `old_photo` false nothing is removed; startp.kel is merely not written.
      if (old_photo) drive.Write(dir + "startp.kel", PhotoFile(kW, kH, kOldPhotoColours));
    }
  }
  void Put(const std::string& name, const std::string& bytes) const {
    drive.Write("vorantix/1042/" + name, bytes);
  }
  std::string Get(const std::string& name) const { return ReadFile(drive.CaseFile("1042", name)); }
  std::string Dumped(const std::string& name) const { return ReadFile(drive.path() + "/" + name); }
  // The picture is null when the dump is absent or unreadable, so callers assert on isNull()
  // before they look at pixels.
  QImage Picture(const std::string& name) const {
    return QImage(QString::fromStdString(drive.path() + "/" + name));
  }
  // Opens the case and loads "start" before `script`, so the script begins with the phase on
  // screen. Dumps written to "@/name" are read back with Dumped, Picture or drive.State.
  ScriptRun Run(const std::string& script) const {
    return drive.Run(kOpenCase + kLoadStart + script);
  }
  // A fresh load of the phase shows exactly `bits`.
  void ExpectSameAsFreshLoad(const std::string& bits) const {
    const ScriptRun again = Run("dump displaybits @/fresh.bin\n");
    // An ASSERT here leaves only this helper, not the test that called it; the failure is still
    // recorded.
    ASSERT_EQ(again.exit_code, 0) << again.Joined() << again.err;
    const std::string fresh = Dumped("fresh.bin");
    ASSERT_FALSE(fresh.empty());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole bitmaps.
    EXPECT_TRUE(bits == fresh);
  }
  // What vxceph align writes for the same case and clicks.
  std::string VxcephAligned(const Pt (&clicks)[4]) const {
    // The points follow as plain x y pairs in click order, for example "align <copy> start 280 95
    // 275 110 270 180 80 120".
    std::vector<std::string> args = {"align", drive.path() + "/copy", "start"};
    for (const Pt& p : clicks) {
      args.push_back(std::to_string(p.x));
      args.push_back(std::to_string(p.y));
    }
    const ToolRun r = RunVxceph(args);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // After a failed run the bytes returned may be those of the old photo.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return ReadFile(drive.path() + "/copy/startp.kel");
  }
};

TEST_F(PhotoAlignmentTest, WithoutXRayTheCommandIsGrayedAndRefused) {
  FullPhase(false);
  // kLoadStart is left out, so the case is open but no X-ray has been loaded, although all the
  // files exist.
  const ScriptRun grayed = drive.Run(kOpenCase + "dump state @/s.txt\n");
  ASSERT_EQ(grayed.exit_code, 0) << grayed.Joined() << grayed.err;
  EXPECT_EQ(drive.State("s.txt")["image.menu.136"], "0,1");

  // Enabled by force, the command still refuses.
  drive.Write("host.txt", "press 101\nmenu image 136\ndump state " + drive.path() + "/h.txt\n");
  // The program host is run directly here, not through drive.Run, so the script spells out the
  // drive's path instead of using "@/".
  const ToolRun r = RunProgram(
      APP_TEST_HOST_PATH,
      {"image", "ungrayed", "--drive", drive.path(), "--script", drive.path() + "/host.txt"},
      drive.path());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // A line break inside a box text is printed as a backslash and an n, which keeps each box on one
  // output line; hence the doubled backslash in the expected strings.
  EXPECT_NE(r.out.find(Box("NO X-RAY LOADED",
                           "X-Ray image must be loaded before\\nattempting to re-align photo",
                           "exclamation")),
            std::string::npos)
      << r.out;
  auto st = drive.State("h.txt");
  EXPECT_EQ(st["image.dialogs"], "");
  EXPECT_EQ(st["image.scan"], "0x0");
}

TEST_F(PhotoAlignmentTest, WithoutAnalysisOrScanNothingStarts) {
  struct Case {
    const char* missing;
    std::string box;
  };
  const std::vector<Case> cases = {
      {"start.ana",
       Box("CEPH POINTS NOT ENTERED",
           "Ceph analysis points must be entered\\nbefore attempting to re-align photo",
           "exclamation")},
      {"startupp.kel", Box("NO PHOTO FOR PHASE", "No Scanned Photo for this Phase", "information")},
  };
  for (const Case& c : cases) {
    // Writes every file again in each round, which restores the one removed by the round before.
    FullPhase(true);
    std::remove(drive.CaseFile("1042", c.missing).c_str());
    const std::string before = Get("startp.kel");
    const ScriptRun run = Run("menu image 136\ndump state @/s.txt\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    const std::vector<std::string> boxes = run.Lines("BOX ");
    // Must come first: back() on an empty vector is undefined. Only the last box is compared, so
    // boxes shown earlier in the script do not fail the test.
    ASSERT_FALSE(boxes.empty()) << c.missing;
    EXPECT_EQ(boxes.back(), c.box) << c.missing;
    EXPECT_TRUE(run.Lines("DIALOG AlignPho").empty()) << c.missing;
    auto st = drive.State("s.txt");
    // View 2 is the view that follows loading, and 4 the one used while aligning, so 2 shows that
    // the alignment never began.
    EXPECT_EQ(st["image.view"], "2") << c.missing;
    EXPECT_EQ(st["image.scan"], "0x0") << c.missing;
    EXPECT_EQ(st["image.dialogs"], "") << c.missing;
    EXPECT_EQ(Get("startp.kel"), before) << c.missing;
  }
}

TEST_F(PhotoAlignmentTest, ClicksCycleThroughTheFourPointsWithRedCrosses) {
  FullPhase(true);
  const std::string before = Get("startp.kel");
  const Pt moved{300, 60};
  // The script in order: ALIGN (161) is refused with no points entered, PREVIOUS POINT (163) steps
  // from point 0 back to 3, and three more presses walk 3, 2, 1, 0. The first click therefore
  // fills point 0. A right click and a wheel turn follow, then the other three points, then a
  // fifth click that starts the second round.
  const ScriptRun run =
      Run("rclick 100 50\nmenu image 136\ndump state @/open.txt\npress 161\n"
          "press 163\ndump state @/back.txt\npress 163\npress 163\npress 163\n" +
          Click(kClicks[0]) +
          "dump state @/one.txt\nrclick 200 200\ndump state @/r.txt\n"
          "wheel 200 200 120\ndump state @/w.txt\n" +
          Click(kClicks[1]) + Click(kClicks[2]) + Click(kClicks[3]) +
          "dump state @/four.txt\ndump window image @/four.png\n" + Click(moved) +
          "dump state @/five.txt\ndump window image @/five.png\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // Exactly one refusal is expected, from the ALIGN pressed before any click.
  EXPECT_EQ(run.Lines("BOX TRANS"), std::vector<std::string>{kNotAllPoints});

  auto open = drive.State("open.txt");
  EXPECT_EQ(open["dialogs"], "AlignPho");
  EXPECT_EQ(open["image.dialogs"], "align");
  EXPECT_EQ(open["image.view"], "4");
  EXPECT_EQ(open["image.zoom"], "2");  // zoomed out for the scan
  EXPECT_EQ(open["image.origin"], "0,0");
  EXPECT_EQ(open["image.scan"], "400x360");
  EXPECT_EQ(open["image.menu.128"].substr(0, 1), "0");
  EXPECT_EQ(open["image.alignpoint"], "0");
  EXPECT_EQ(open["image.alignprompt"], "Tip of Nose");

  auto back = drive.State("back.txt");  // PREVIOUS POINT from the first point
  // Stepping back from the first point wraps round to the last, 0 to 3.
  EXPECT_EQ(back["image.alignpoint"], "3");
  EXPECT_EQ(back["image.alignprompt"], "Ear Canal");
  EXPECT_EQ(back["dialogs"], "AlignPho");  // the refused ALIGN kept it

  auto one = drive.State("one.txt");
  // Four groups of x,y,flag in point order; the flag turns 1 once the point has been clicked.
  EXPECT_EQ(one["image.align"], "280,95,1 0,0,0 0,0,0 0,0,0");
  EXPECT_EQ(one["image.alignpoint"], "1");
  EXPECT_EQ(one["image.alignprompt"], "Sub-Nasale");
  auto r = drive.State("r.txt");  // the right click changed nothing
  auto w = drive.State("w.txt");  // nor did the wheel
  for (const char* key :
       {"image.align", "image.alignpoint", "image.zoom", "image.origin", "image.view"}) {
    EXPECT_EQ(r[key], one[key]) << key;
    EXPECT_EQ(w[key], one[key]) << key;
  }

  auto four = drive.State("four.txt");
  EXPECT_EQ(four["image.align"], "280,95,1 275,110,1 270,180,1 80,120,1");
  // After the fourth click the current point wraps to 0. The prompt now offers ALIGN as well,
  // because all four flags are set.
  EXPECT_EQ(four["image.alignpoint"], "0");
  EXPECT_EQ(four["image.alignprompt"], "Tip of Nose\\n\\nor ALIGN Photograph");
  const QImage w4 = Picture("four.png");
  ASSERT_FALSE(w4.isNull());
  for (const Pt& p : kClicks) {
    // For the mark at (280, 95), (277, 95) and (280, 98) must be red while (284, 99) must not: the
    // arms run along the axes and the mark is no filled block.
    EXPECT_TRUE(IsRed(w4, {p.x - 3, p.y})) << p.x;
    EXPECT_TRUE(IsRed(w4, {p.x, p.y + 3})) << p.x;
    EXPECT_FALSE(IsRed(w4, {p.x + 4, p.y + 4})) << p.x;
  }

  auto five = drive.State("five.txt");
  // The fifth click replaces point 0 alone. The other flags stay 1, so ALIGN is still offered
  // while the prompt moves on to point 1.
  EXPECT_EQ(five["image.align"], "300,60,1 275,110,1 270,180,1 80,120,1");
  EXPECT_EQ(five["image.alignpoint"], "1");
  EXPECT_EQ(five["image.alignprompt"], "Sub-Nasale\\n\\nor ALIGN Photograph");
  const QImage w5 = Picture("five.png");
  ASSERT_FALSE(w5.isNull());
  EXPECT_TRUE(IsRed(w5, {moved.x + 3, moved.y}));
  EXPECT_FALSE(IsRed(w5, {kClicks[0].x - 3, kClicks[0].y}));  // old mark painted over
  EXPECT_FALSE(IsRed(w5, {kClicks[0].x, kClicks[0].y - 3}));
  // Removing the old mark of point 0 must leave the crosses of the other points in place.
  EXPECT_TRUE(IsRed(w5, {kClicks[1].x - 3, kClicks[1].y}));

  EXPECT_EQ(Get("startp.kel"), before);  // clicking writes nothing
}

TEST_F(PhotoAlignmentTest, AlignWritesWhatVxcephWritesAndShowsTheNewPhotoMelded) {
  FullPhase(true);
  const ScriptRun run = Run("menu image 136\n" + FourClicks() +
                            "press 161\ndump state @/s.txt\ndump displaybits @/bits.bin\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // The dialog ends with 1 after ALIGN; CANCEL ends it with 2.
  EXPECT_EQ(run.Lines("DIALOG AlignPho"),
            (std::vector<std::string>{"DIALOG AlignPho open", "DIALOG AlignPho end 1"}));
  EXPECT_TRUE(run.Lines("BOX TRANS").empty()) << run.Joined();

  const std::string written = Get("startp.kel");
  const std::string want = VxcephAligned(kClicks);
  // The pixel part is 640 * 480 = 307200 bytes, the size of the X-ray and not of the 400x360 scan.
  // This is an ASSERT because the lines below index into the string.
  ASSERT_EQ(written.size(), 256u + kW * kH + 4u + 172u * 3u);
  EXPECT_TRUE(written == want);
  // Colour i of the scan is colour i of the aligned photo.
  EXPECT_EQ(static_cast<std::uint8_t>(written[256 + kW * kH + 4]), 30);
  // The colours start at byte 256 + 307200 + 4 = 307460 with three bytes each, so colour 4 starts
  // at 307472. Its first component in kScanColours is 240.
  EXPECT_EQ(static_cast<std::uint8_t>(written[256 + kW * kH + 4 + 3 * 4]), 240);

  auto st = drive.State("s.txt");
  EXPECT_EQ(st["dialogs"], "");
  EXPECT_EQ(st["image.dialogs"], "");
  EXPECT_EQ(st["image.view"], "2");
  EXPECT_EQ(st["image.menu.134"].substr(0, 1), "1");
  // Ending the dialog clears the flags but keeps the coordinates, and with no dialog the current
  // point is -1.
  EXPECT_EQ(st["image.align"], "280,95,0 275,110,0 270,180,0 80,120,0");
  EXPECT_EQ(st["image.alignpoint"], "-1");
  EXPECT_EQ(st["windows"].find("ALIGNWAIT"), std::string::npos)
      << st["windows"];  // wait popup gone

  const std::string bits = Dumped("bits.bin");
  // Loading the phase again reads the photo from disk, so equal bits show that the screen already
  // displayed the file just written.
  ExpectSameAsFreshLoad(bits);
}

TEST_F(PhotoAlignmentTest, CancelWritesNothingAndShowsTheMeldedView) {
  FullPhase(true);
  const std::string before = Get("startp.kel");
  // The display is dumped once before the dialog opens, to compare with the display after CANCEL.
  const ScriptRun run = Run("dump displaybits @/loaded.bin\nmenu image 136\n" + Click(kClicks[0]) +
                            Click(kClicks[1]) +
                            "press 162\ndump state @/s.txt\n"
                            "dump displaybits @/bits.bin\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("DIALOG AlignPho"),
            (std::vector<std::string>{"DIALOG AlignPho open", "DIALOG AlignPho end 2"}));
  EXPECT_EQ(Get("startp.kel"), before);
  auto st = drive.State("s.txt");
  EXPECT_EQ(st["dialogs"], "");
  EXPECT_EQ(st["image.view"], "2");
  // Only two points had been clicked; they keep their coordinates with the flag cleared, and the
  // untouched ones stay at zero.
  EXPECT_EQ(st["image.align"], "280,95,0 275,110,0 0,0,0 0,0,0");
  const std::string bits = Dumped("bits.bin");
  EXPECT_TRUE(bits == Dumped("loaded.bin"));
}

TEST_F(PhotoAlignmentTest, PointsOnALineAreRefusedAndCanBeClickedAgain) {
  FullPhase(true);
  const std::string before = Get("startp.kel");
  // All four points satisfy y = x. They are distinct, so this exercises the one-line case and not
  // coinciding points.
  const Pt on_line[4] = {{20, 20}, {40, 40}, {60, 60}, {80, 80}};
  std::string clicks;
  for (const Pt& p : on_line) clicks += Click(p);
  // After four clicks the current point is 0 again and the refused ALIGN does not change that, so
  // the click at (250, 40) replaces (20, 20) only.
  const ScriptRun run = Run("menu image 136\n" + clicks + "press 161\ndump state @/s.txt\n" +
                            Click({250, 40}) + "press 161\ndump state @/after.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // The list holds one box although ALIGN is pressed twice: the second press must not be refused.
  EXPECT_EQ(run.Lines("BOX TRANS"),
            std::vector<std::string>{Box("TRANS POINTS INVALID",
                                         "Transformation points lie on one line or coincide:\\n"
                                         "re-enter them before selecting ALIGN",
                                         "exclamation")});
  auto st = drive.State("s.txt");
  EXPECT_EQ(st["dialogs"], "AlignPho");
  EXPECT_EQ(st["image.view"], "4");
  EXPECT_EQ(st["image.align"], "20,20,1 40,40,1 60,60,1 80,80,1");

  // Point 0 moved off the line: the second ALIGN goes through.
  auto after = drive.State("after.txt");
  EXPECT_EQ(after["dialogs"], "");
  EXPECT_EQ(after["image.view"], "2");
  EXPECT_NE(Get("startp.kel"), before);
  const Pt fixed[4] = {{250, 40}, {40, 40}, {60, 60}, {80, 80}};
  // The other three points still lie on one line; moving a single point off it is enough for the
  // alignment to succeed.
  EXPECT_TRUE(Get("startp.kel") == VxcephAligned(fixed));
}

TEST_F(PhotoAlignmentTest, AnAlignedPhotoThatCannotBeWrittenIsReportedAndTheDialogStays) {
  // No old photo may be written here, because startp.kel has to be free to become a folder.
  FullPhase(false);
  // A folder where the aligned photo should go: the file cannot replace it.
  drive.Write("vorantix/1042/startp.kel/keep.txt", "x");
  const ScriptRun run = Run("menu image 136\n" + FourClicks() + "press 161\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX FILE OPEN"),
            std::vector<std::string>{Box("FILE OPEN ERROR",
                                         "Error saving aligned photo... hard drive could be full",
                                         "exclamation")});
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "startp.kel/keep.txt")), "x");
  auto st = drive.State("s.txt");
  EXPECT_EQ(st["dialogs"], "AlignPho");
  // The flags stay 1 after the failed write, so the clicked points are not lost and the dialog
  // remains in view 4.
  EXPECT_EQ(st["image.align"], "280,95,1 275,110,1 270,180,1 80,120,1");
  EXPECT_EQ(st["image.view"], "4");
}

TEST_F(PhotoAlignmentTest, StartingAgainReplacesTheOpenDialog) {
  FullPhase(true);
  // The command is given a second time with two points already clicked and the dialog still open.
  const ScriptRun run = Run("menu image 136\n" + Click(kClicks[0]) + Click(kClicks[1]) +
                            "menu image 136\ndump state @/again.txt\npress 162\n"
                            "dump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto again = drive.State("again.txt");
  EXPECT_EQ(again["dialogs"], "AlignPho");
  EXPECT_EQ(again["image.alignpoint"], "0");
  EXPECT_EQ(again["image.alignprompt"], "Tip of Nose");
  // Restarting goes back to point 0 and clears the flags, while the old coordinates remain in the
  // dump.
  EXPECT_EQ(again["image.align"], "280,95,0 275,110,0 0,0,0 0,0,0");
  auto st = drive.State("s.txt");
  EXPECT_EQ(st["dialogs"], "");
  // One CANCEL leaves no dialog open, so the second start did not stack another on top of the
  // first.
  EXPECT_EQ(st["image.dialogs"], "");
  EXPECT_EQ(st["image.view"], "2");
}

}  // namespace
}  // namespace vx::test

namespace vx::test {
namespace {

TEST_F(PhotoAlignmentTest, LandmarksOnALineAreRefusedWithTheDialogKept) {
  FullPhase(true);
  CephPointSet set = SampleLandmarks();
  // All four landmarks satisfy x + y = 650, for example 500 + 150 and 200 + 450. The clicks are
  // the usual good ones, so only the landmarks can cause the refusal.
  set[kTipOfNose] = {500, 150, 1};
  set[kSubNasale] = {450, 200, 1};
  set[kSoftTissuePogonion] = {400, 250, 1};
  set[kEarCanal] = {200, 450, 1};
  // Replaces the file FullPhase wrote, and must do so before Run, which loads the phase. The copy
  // for vxceph keeps the ordinary landmarks, as this test does not use it.
  Put("start.ana", EncodePointsFile(set));
  const std::string before = Get("startp.kel");
  const ScriptRun run = Run("menu image 136\n" + FourClicks() + "press 161\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX CEPH POINTS INVALID"),
            std::vector<std::string>{Box("CEPH POINTS INVALID",
                                         "Ceph points Tip of Nose, Sub-Nasale, Soft Tissue "
                                         "Pogonion\\nand Ear Canal lie on one line: photo cannot "
                                         "be aligned",
                                         "exclamation")});
  EXPECT_EQ(Get("startp.kel"), before);
  EXPECT_EQ(drive.State("s.txt")["dialogs"], "AlignPho");
}

// The dialog and its points belong to the phase whose scan was clicked.
TEST_F(PhotoAlignmentTest, LoadPlanEndsTheAlignment) {
  FullPhase(true);
  const std::string before = Get("startp.kel");
  const ScriptRun run =
      Run("menu image 136\n" + FourClicks() + kLoadStart + "dump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // Loading ends the dialog with 2, the same result as CANCEL, and likewise leaves the photo file
  // unchanged.
  EXPECT_EQ(run.Lines("DIALOG AlignPho"),
            (std::vector<std::string>{"DIALOG AlignPho open", "DIALOG AlignPho end 2"}));
  EXPECT_EQ(Get("startp.kel"), before);
  auto st = drive.State("s.txt");
  EXPECT_EQ(st["dialogs"], "");
  EXPECT_EQ(st["image.dialogs"], "");
  EXPECT_EQ(st["image.align"], "280,95,0 275,110,0 270,180,0 80,120,0");
  EXPECT_EQ(st["image.view"], "2");
}

}  // namespace
}  // namespace vx::test
