// The image window through the real program: Load Plan, the views and their
// display bytes, zoom, the overlay on the window's picture, refusals, bad
// image files and phase comparison.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "casefiles/calibration_file.h"
#include "casefiles/norms_file.h"
#include "casefiles/points_file.h"
#include "ceph/plan_report.h"
#include "image/phase_image.h"
#include "vorantix_script.h"

namespace vx::test {
namespace {

constexpr int kW = 640;  // X-ray and aligned photo size
constexpr int kH = 480;
constexpr int kDisplayW = 636;
constexpr int kDisplayH = 664;

// Opens case 1042 (About box first).

std::string LoadPhase(int button) {
  return "menu image 125\npress " + std::to_string(button) + "\npress 101\n";
}

std::uint8_t PhotoValue(int x, int y) { return static_cast<std::uint8_t>((x / 7 + y / 5) % 4); }

const std::vector<Rgb> kPhotoColours = {
    {200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {220, 220, 20}};

std::string PhotoFile(std::vector<Rgb> colours = kPhotoColours) {
  PhaseImage img;
  img.width = kW;
  img.height = kH;
  img.pixels.resize(static_cast<std::size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      img.pixels[static_cast<std::size_t>(y) * kW + x] = PhotoValue(x, y);
  img.colours = std::move(colours);
  return Bytes(EncodePhaseImage(img, true));
}

// Only the 256-byte header, with any size.
std::string Header(int w, int h) {
  std::string b(256, '\0');
  b[18] = static_cast<char>(w & 0xFF);
  b[19] = static_cast<char>((w >> 8) & 0xFF);
  b[20] = static_cast<char>(h & 0xFF);
  b[21] = static_cast<char>((h >> 8) & 0xFF);
  return b;
}

// Landmarks in image pixels; client = image / 2 in the normal view.

class ImageWindowTest : public ::testing::Test {
 protected:
  ScratchDrive drive;

  void SetUp() override {
    drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
    Put("treatpln.def", NormsFileText("12", "f"));
  }
  void Put(const std::string& name, const std::string& bytes) const {
    drive.Write("vorantix/1042/" + name, bytes);
  }
  std::string Get(const std::string& name) const { return ReadFile(drive.CaseFile("1042", name)); }
  // A phase with X-ray, aligned photo and landmarks.
  void FullPhase(const std::string& stem) const {
    Put(stem + ".kel", RampXRayFile(kW, kH));
    Put(stem + "p.kel", PhotoFile());
    Put(stem + ".ana", EncodePointsFile(SampleLandmarks()));
  }
  std::vector<std::uint8_t> DisplayBits(const std::string& name) const {
    const std::string s = ReadFile(drive.path() + "/" + name);
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }
  QImage Picture(const std::string& name) const {
    return QImage(QString::fromStdString(drive.path() + "/" + name));
  }
  std::vector<std::string> Palette(const std::string& name) const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(drive.path() + "/" + name));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

std::uint8_t At(const std::vector<std::uint8_t>& bits, int j, int i) {
  return bits.at(static_cast<std::size_t>(i) * kDisplayW + static_cast<std::size_t>(j));
}

std::string Rgb3(const QImage& img, int x, int y) {
  const QRgb c = img.pixel(x, y);
  return std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," + std::to_string(qBlue(c));
}

// FIFOs in place of case files: an ordinary open would wait for a writer
// for ever (the run would be killed). LOAD CASE lists the other case, Load
// Plan shows the X-ray and takes the FIFO landmarks for no saved analysis.
TEST_F(ImageWindowTest, FifosInPlaceOfCaseFilesAreRefusedWithoutHanging) {
  Put("start.kel", RampXRayFile(kW, kH));
  Put("startp.kel", PhotoFile());
  drive.Write("vorantix/2000/keep", "");
  const std::vector<std::string> fifos = {"1042/start.ana", "1042/starti.dat", "1042/treatpln.def",
                                          "2000/patinfo.dat"};
  for (const std::string& f : fifos) {
    std::remove(drive.CaseFile(f.substr(0, 4), f.substr(5)).c_str());
    ASSERT_EQ(::mkfifo(drive.CaseFile(f.substr(0, 4), f.substr(5)).c_str(), 0644), 0) << f;
  }
  const ScriptRun run = drive.Run(kOpenCase + LoadPhase(103) + "dump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // A FIFO is no saved analysis.
  EXPECT_EQ(run.Lines("BOX NO ANALYSIS SAVED").size(), 1u) << run.Joined();
  auto st = drive.State("s.txt");
  EXPECT_EQ(st["patient.name"], "Jane Doe");
  EXPECT_EQ(st["image.title"], "Image: Pre-Treatment Phase");
  EXPECT_EQ(st["image.analysis"], "0");
}

// A phase without saved landmarks shows no report: the analysis window must
// not go on showing the phase opened before it, whose numbers a clinician
// would read as this one's.
TEST_F(ImageWindowTest, APhaseWithoutLandmarksClearsThePreviousPhasesReport) {
  FullPhase("start");
  Put("intr1.kel", RampXRayFile(kW, kH));
  const ScriptRun run = drive.Run(kOpenCase + LoadPhase(103) + "dump report @/before.txt\n" +
                                  LoadPhase(104) + "dump state @/s.txt\ndump report @/r.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX NO ANALYSIS SAVED").size(), 1u) << run.Joined();
  const std::string before = ReadFile(drive.path() + "/before.txt");
  const std::string after = ReadFile(drive.path() + "/r.txt");
  EXPECT_EQ(before.find(vx::kReportNotShownNotice), std::string::npos) << before;
  EXPECT_NE(after.find(vx::kReportNotShownNotice), std::string::npos) << after;
  auto st = drive.State("s.txt");
  EXPECT_EQ(st["image.title"], "Image: Intermediate Phase #1");
  EXPECT_EQ(st["image.analysis"], "0");
  EXPECT_EQ(st["plan.analysis"], "0");
}

// Opening a phase computes its analysis and saves the landmarks, which are
// unchanged: the file is not rewritten (on a read-only folder that rewrite
// failed with "hard drive could be full"). The same file means the same inode.
TEST_F(ImageWindowTest, OpeningAPhaseDoesNotRewriteItsUnchangedLandmarks) {
  FullPhase("start");
  struct stat before {};
  ASSERT_EQ(::stat(drive.CaseFile("1042", "start.ana").c_str(), &before), 0);
  const ScriptRun run = drive.Run(kOpenCase + LoadPhase(103) + "dump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_TRUE(run.Lines("BOX ").empty()) << run.Joined();
  EXPECT_EQ(drive.State("s.txt")["image.analysis"], "1");
  struct stat after {};
  ASSERT_EQ(::stat(drive.CaseFile("1042", "start.ana").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(ImageWindowTest, LoadPlanOfAFullPhaseEndsMeldedWithMarkingsAndAnalysis) {
  FullPhase("start");
  const std::string before = Get("start.ana");
  const ScriptRun run =
      drive.Run(kOpenCase + LoadPhase(103) +
                "dump state @/s.txt\ndump displaybits @/bits.bin\ndump window image @/w.png\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_TRUE(run.Lines("BOX ").empty()) << run.Joined();
  auto st = drive.State("s.txt");
  EXPECT_EQ(st["image.title"], "Image: Pre-Treatment Phase");
  EXPECT_EQ(st["image.view"], "2");
  EXPECT_EQ(st["image.size"], "640x480");
  EXPECT_EQ(st["image.display"], "636x664");
  EXPECT_EQ(st["image.zoom"], "2");
  EXPECT_EQ(st["image.analysis"], "1");
  EXPECT_EQ(st["plan.analysis"], "1");
  EXPECT_EQ(st["image.points0"], PointsText(SampleLandmarks()));
  // Check marks and grays: one phase with an X-ray grays Phase Comparison.
  const std::vector<std::pair<int, std::string>> menu = {{134, "1,0"}, {141, "0,0"}, {142, "0,0"},
                                                         {128, "1,0"}, {137, "0,1"}, {132, "1,0"},
                                                         {129, "0,0"}, {125, "0,0"}};
  for (const auto& [id, want] : menu) EXPECT_EQ(st["image.menu." + std::to_string(id)], want) << id;
  // The analysis trigger saves the landmarks again, unchanged.
  EXPECT_EQ(Get("start.ana"), before);

  // Melded chequerboard of device indices: X-ray v + 10 on even i + j, photo
  // v + 74 on odd; 0 beyond the image (display column 320, row 240).
  const auto bits = DisplayBits("bits.bin");
  ASSERT_EQ(bits.size(), static_cast<std::size_t>(kDisplayW) * kDisplayH);
  for (const auto& [j, i] : std::vector<std::pair<int, int>>{
           {0, 0}, {1, 0}, {0, 1}, {1, 1}, {37, 101}, {200, 88}, {319, 239}}) {
    const std::uint8_t want =
        (i + j) % 2 == 0 ? RampValue(2 * j, 2 * i) + 10 : PhotoValue(2 * j, 2 * i) + 74;
    EXPECT_EQ(At(bits, j, i), want) << j << "," << i;
  }
  EXPECT_EQ(At(bits, 320, 10), 0);
  EXPECT_EQ(At(bits, 10, 240), 0);
  EXPECT_EQ(At(bits, 635, 663), 0);

  // Overlay on the window: cross of Tip of Nose (501, 151) centred at client
  // (250, 75); S-N magenta, Frankfort yellow, perpendicular at A green.
  const QImage w = Picture("w.png");
  ASSERT_FALSE(w.isNull());
  EXPECT_EQ(Rgb3(w, 253, 75), "255,0,0");
  EXPECT_EQ(Rgb3(w, 250, 72), "255,0,0");
  EXPECT_EQ(Rgb3(w, 250, 78), "255,0,0");
  EXPECT_NE(Rgb3(w, 258, 75), "255,0,0");  // strokes reach 5 pixels, not 8
  EXPECT_EQ(Rgb3(w, 150, 50), "255,0,255");
  EXPECT_EQ(Rgb3(w, 300, 95), "255,255,0");
  EXPECT_EQ(Rgb3(w, 210, 30), "0,255,0");
  // Away from the overlay, the picture is the melded image in its colours.
  const int g = 4 * RampValue(2 * 40, 2 * 200);
  EXPECT_EQ(Rgb3(w, 40, 200),
            std::to_string(g) + "," + std::to_string(g) + "," + std::to_string(g));
  const Rgb c = kPhotoColours[PhotoValue(2 * 41, 2 * 200)];
  EXPECT_EQ(Rgb3(w, 41, 200),
            std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue));
}

TEST_F(ImageWindowTest, TogglingMarkingsHidesAndShowsTheOverlay) {
  FullPhase("start");
  const ScriptRun run =
      drive.Run(kOpenCase + LoadPhase(103) +
                "menu image 128\ndump window image @/off.png\ndump state @/s1.txt\n"
                "menu image 128\ndump window image @/on.png\ndump state @/s2.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(drive.State("s1.txt")["image.menu.128"], "0,0");
  EXPECT_EQ(drive.State("s2.txt")["image.menu.128"], "1,0");
  const QImage off = Picture("off.png"), on = Picture("on.png");
  const int g = 4 * RampValue(2 * 150, 2 * 50);  // (150, 50): i + j even, X-ray
  EXPECT_EQ(Rgb3(off, 150, 50),
            std::to_string(g) + "," + std::to_string(g) + "," + std::to_string(g));
  const int g2 = 4 * RampValue(2 * 253, 2 * 75);
  EXPECT_EQ(Rgb3(off, 253, 75),
            std::to_string(g2) + "," + std::to_string(g2) + "," + std::to_string(g2));
  EXPECT_EQ(Rgb3(on, 253, 75), "255,0,0");
  EXPECT_EQ(Rgb3(on, 150, 50), "255,0,255");
}

// "Show Landmark Names" is off at start; on, each crossed landmark gets its
// short name right of its cross in red, following the zoom; off again, the
// picture is as before.
TEST_F(ImageWindowTest, LandmarkNamesBesideTheMarkersFollowTheZoom) {
  FullPhase("start");
  const ScriptRun run = drive.Run(
      kOpenCase + LoadPhase(103) +
      "dump state @/s0.txt\ndump window image @/plain.png\ndump texts image @/t0.txt\n"
      "menu image 127\ndump state @/s1.txt\ndump window image @/named.png\n"
      "dump texts image @/t1.txt\nrclick 100 50\ndump texts image @/t2.txt\ndump state @/s2.txt\n"
      "rclick 10 10\n"
      "menu image 127\ndump state @/s3.txt\ndump window image @/again.png\n"
      "dump texts image @/t3.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(drive.State("s0.txt")["image.menu.127"], "0,0");
  EXPECT_EQ(drive.State("s1.txt")["image.menu.127"], "1,0");
  EXPECT_EQ(drive.State("s3.txt")["image.menu.127"], "0,0");
  EXPECT_EQ(ReadFile(drive.path() + "/t0.txt"), "");
  EXPECT_EQ(ReadFile(drive.path() + "/t3.txt"), "");

  const CephPointSet set = SampleLandmarks();
  // Every label: x 10 right of the cross's centre (arm 5, pen 1, gap 4), the
  // cell centred on it.
  auto check = [&](const std::string& file, int step, int ox, int oy) {
    std::istringstream in(ReadFile(drive.path() + "/" + file));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // A whole plan: Gnathion and Gonion are crossed and named too.
    ASSERT_EQ(lines.size(), 22u) << file;
    int half = -1;
    for (int i = 0; i < 22; ++i) {
      int x = 0, y = 0;
      char name[16] = {};
      ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d,%d:%15s", &x, &y, name), 3) << lines[i];
      EXPECT_STREQ(name, kLandmarkShortNames[i]) << file << " " << i;
      EXPECT_EQ(x, set[i].X / step - ox + 10) << file << " " << i;
      const int cy = set[i].Y / step - oy;
      if (half < 0) half = cy - y;
      EXPECT_EQ(cy - y, half) << file << " " << i;
    }
    EXPECT_GT(half, 0) << file;
  };
  check("t1.txt", 2, 0, 0);
  EXPECT_EQ(drive.State("s2.txt")["image.origin"], "-118,-232");
  check("t2.txt", 1, -118, -232);

  const QImage plain = Picture("plain.png"), named = Picture("named.png");
  const QImage again = Picture("again.png");
  EXPECT_EQ(plain, again);
  // Red text pixels in the cell of "Prn" (cross at client (250, 75)).
  int red = 0;
  for (int y = 60; y < 90; ++y)
    for (int x = 260; x < 290; ++x)
      if (Rgb3(named, x, y) == "255,0,0" && Rgb3(plain, x, y) != "255,0,0") ++red;
  EXPECT_GT(red, 5);
}

TEST_F(ImageWindowTest, PhaseWithoutPhotoOrLandmarksEndsInXRayViewAfterBothNotices) {
  Put("intr3.kel", RampXRayFile(kW, kH));
  Put("final.kel", RampXRayFile(kW, kH));
  const ScriptRun run = drive.Run(kOpenCase + LoadPhase(106) +
                                  "dump state @/s.txt\ndump displaybits @/bits.bin\n"
                                  "menu image 142\nmenu image 134\nmenu image 128\nmenu image 137\n"
                                  "dump state @/s2.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::vector<std::string> boxes = {
      "BOX NO ALIGNED PHOTO DEFINED|No aligned photo corresponding to this \\nX-Ray has been "
      "saved|information|OK|OK",
      "BOX NO ANALYSIS SAVED|No ceph analysis been saved for the selected image|information|OK|OK",
      "BOX NO ALIGNED PHOTO LOADED|No Aligned Photo Available for this Plan|exclamation|OK|OK",
      "BOX REQUIRED IMAGES NOT LOADED|Both X-Ray and Photo must be loaded\\nbefore interlace can "
      "be "
      "accomplished|exclamation|OK|OK",
      "BOX NO VALID POINTS|No Ceph Feature Points are defined|exclamation|OK|OK",
      "BOX NO ANALYSIS DISPLAYED|A completed analysis must be displayed before\\nattempting to "
      "compare to a "
      "previous one|information|OK|OK",
  };
  EXPECT_EQ(run.Lines("BOX "), boxes);
  auto st = drive.State("s.txt");
  EXPECT_EQ(st["image.title"], "Image: Intermediate Phase #3");
  EXPECT_EQ(st["image.view"], "0");
  EXPECT_EQ(st["image.menu.141"], "1,0");
  EXPECT_EQ(st["image.menu.134"], "0,0");
  EXPECT_EQ(st["image.menu.128"], "0,0");
  EXPECT_EQ(st["image.menu.137"], "0,0");  // two phases have an X-ray
  EXPECT_EQ(st["image.analysis"], "0");
  const auto bits = DisplayBits("bits.bin");
  for (const auto& [j, i] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {123, 45}, {319, 239}})
    EXPECT_EQ(At(bits, j, i), RampValue(2 * j, 2 * i) + 10) << j << "," << i;
  EXPECT_EQ(At(bits, 320, 0), 0);
  // The refused commands changed nothing.
  auto st2 = drive.State("s2.txt");
  for (const char* k : {"image.view", "image.menu.141", "image.menu.128", "image.menu.137"})
    EXPECT_EQ(st2[k], st[k]) << k;
}

TEST_F(ImageWindowTest, TitlesFollowThePhaseAndViewsRenderTheirImage) {
  FullPhase("start");
  Put("final.kel", RampXRayFile(kW, kH));
  const ScriptRun run =
      drive.Run(kOpenCase + LoadPhase(103) +
                "menu image 142\ndump state @/photo.txt\n"
                "dump displaybits @/photo.bin\nmenu image 141\ndump displaybits @/xray.bin\n" +
                LoadPhase(112) + "dump state @/final.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto photo = drive.State("photo.txt");
  EXPECT_EQ(photo["image.view"], "1");
  EXPECT_EQ(photo["image.menu.142"], "1,0");
  EXPECT_EQ(photo["image.menu.134"], "0,0");
  EXPECT_EQ(photo["image.menu.137"], "0,0");
  const auto pb = DisplayBits("photo.bin"), xb = DisplayBits("xray.bin");
  for (const auto& [j, i] :
       std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {77, 190}, {319, 239}}) {
    EXPECT_EQ(At(pb, j, i), PhotoValue(2 * j, 2 * i) + 74) << j << "," << i;
    EXPECT_EQ(At(xb, j, i), RampValue(2 * j, 2 * i) + 10) << j << "," << i;
  }
  EXPECT_EQ(drive.State("final.txt")["image.title"], "Image: Final Phase");
}

TEST_F(ImageWindowTest, RightClickZoomsInAroundTheClickAndOutAgain) {
  Put("start.kel", RampXRayFile(kW, kH));
  const ScriptRun run =
      drive.Run(kOpenCase + LoadPhase(103) +
                "rclick 100 50\ndump state @/in.txt\ndump displaybits @/in.bin\n"
                "rclick 10 10\ndump state @/out.txt\ndump displaybits @/out.bin\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto in = drive.State("in.txt");
  EXPECT_EQ(in["image.zoom"], "1");
  EXPECT_EQ(in["image.origin"], "-118,-232");
  // Display (j, i) shows image (j - 118, i - 232) at full resolution.
  const auto ib = DisplayBits("in.bin");
  EXPECT_EQ(At(ib, 0, 0), 0);
  EXPECT_EQ(At(ib, 117, 300), 0);
  EXPECT_EQ(At(ib, 300, 231), 0);
  for (const auto& [x, y] :
       std::vector<std::pair<int, int>>{{0, 0}, {5, 7}, {200, 100}, {517, 431}})
    EXPECT_EQ(At(ib, x + 118, y + 232), RampValue(x, y) + 10) << x << "," << y;
  auto out = drive.State("out.txt");
  EXPECT_EQ(out["image.zoom"], "2");
  EXPECT_EQ(out["image.origin"], "0,0");
  const auto ob = DisplayBits("out.bin");
  EXPECT_EQ(At(ob, 60, 70), RampValue(120, 140) + 10);
}

// The wheel zooms like the right button: away from the user in at the
// pointer, toward the user out; a turn past either end, part of a notch, or a
// turn changes nothing; the photo-alignment tests show the wheel refused on
// the scanned photo. The title keeps to the phase.
// The wheel steps through 1, 1.5, 2, 3, 4, 6 and 8 times the normal view,
// keeping the image point under the pointer ((100, 50) shows image (201, 101)
// at its centre); past either end a notch does nothing, and fractions of a
// notch add up. The right button still zooms out from any level.
TEST_F(ImageWindowTest, WheelStepsThroughTheLevelsAtThePointer) {
  Put("start.kel", RampXRayFile(1272, 1328));
  std::string script = kOpenCase + LoadPhase(103) + "wheel 100 50 -120\ndump state @/s0.txt\n" +
                       "wheel 100 50 60\nwheel 100 50 60\ndump state @/s1.txt\n";
  for (int n = 2; n <= 7; ++n)
    script += "wheel 100 50 120\ndump state @/s" + std::to_string(n) + ".txt\n";
  script +=
      "dump displaybits @/eight.bin\nwheel 300 300 -120\ndump state @/back.txt\n"
      "rclick 5 5\ndump state @/right.txt\n";
  const ScriptRun run = drive.Run(script);
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  struct Want {
    const char* file;
    const char* level;
    const char* zoom;
    const char* origin;
  };
  const Want want[] = {
      {"s0.txt", "1", "2", "0,0"},       {"s1.txt", "1.5", "1", "50,25"},
      {"s2.txt", "2", "1", "100,50"},    {"s3.txt", "3", "1", "200,100"},
      {"s4.txt", "4", "1", "300,150"},   {"s5.txt", "6", "1", "500,250"},
      {"s6.txt", "8", "1", "700,350"},   {"s7.txt", "8", "1", "700,350"},
      {"back.txt", "6", "1", "450,187"}, {"right.txt", "1", "2", "0,0"},
  };
  for (const Want& w : want) {
    auto st = drive.State(w.file);
    EXPECT_EQ(st["image.zoomlevel"], w.level) << w.file;
    EXPECT_EQ(st["image.zoom"], w.zoom) << w.file;
    EXPECT_EQ(st["image.origin"], w.origin) << w.file;
  }
  // At 8 times image pixel (200, 100), under the pointer, is the 4 x 4 block
  // from (100, 50), its right neighbour the next block.
  const auto bits = DisplayBits("eight.bin");
  for (int j = 100; j <= 103; ++j)
    for (int i = 50; i <= 53; ++i)
      EXPECT_EQ(At(bits, j, i), RampValue(200, 100) + 10) << j << "," << i;
  EXPECT_EQ(At(bits, 104, 50), RampValue(201, 100) + 10);
  EXPECT_EQ(At(bits, 99, 50), RampValue(199, 100) + 10);
}

// Zoomed in, the middle button drags the image with the pointer, the arrow
// keys and the scroll bars pan, the view stays on the image, and Home (like
// the right button) returns to the normal view without scroll bars.
TEST_F(ImageWindowTest, MiddleDragArrowKeysAndScrollBarsPanAndHomeReturns) {
  Put("start.kel", RampXRayFile(1272, 1328));
  std::string script = kOpenCase + LoadPhase(103) + "dump state @/normal.txt\n";
  for (int n = 0; n < 6; ++n) script += "wheel 100 50 120\n";
  script +=
      "dump state @/eight.txt\nmdrag 300 300 250 280\ndump state @/drag.txt\n"
      "keydown image left\nkeydown image up\ndump state @/keys.txt\n"
      "winscroll image h 1000\nwinscroll image v 30000\ndump state @/bars.txt\n"
      "dump displaybits @/end.bin\nmdrag 10 10 20000 20000\ndump state @/start.txt\n"
      "keydown image home\ndump state @/home.txt\nmdrag 10 10 50 50\nkeydown image right\n"
      "dump state @/still.txt\n";
  const ScriptRun run = drive.Run(script);
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto normal = drive.State("normal.txt");
  EXPECT_EQ(normal["image.hscroll"], "");
  EXPECT_EQ(normal["image.vscroll"], "");
  auto eight = drive.State("eight.txt");
  EXPECT_EQ(eight["image.origin"], "700,350");
  EXPECT_EQ(eight["image.hscroll"], "700");
  EXPECT_EQ(eight["image.vscroll"], "350");
  EXPECT_EQ(drive.State("drag.txt")["image.origin"], "750,370");
  auto keys = drive.State("keys.txt");
  int kx = 0, ky = 0;
  ASSERT_EQ(std::sscanf(keys["image.origin"].c_str(), "%d,%d", &kx, &ky), 2);
  EXPECT_GT(kx, 750 - 636 / 8 - 4);  // an eighth of the view less the bar
  EXPECT_LT(kx, 750 - 636 / 8 + 4);
  EXPECT_GT(ky, 370 - 664 / 8 - 4);
  EXPECT_LT(ky, 370 - 664 / 8 + 4);
  EXPECT_EQ(keys["image.hscroll"], std::to_string(kx));
  auto bars = drive.State("bars.txt");
  int bx = 0, by = 0;
  ASSERT_EQ(std::sscanf(bars["image.origin"].c_str(), "%d,%d", &bx, &by), 2);
  EXPECT_EQ(bx, 1000);
  // Held where the image ends: 1328 rows at 4 client pixels each, less the
  // view above the horizontal bar.
  EXPECT_GT(by, 4 * 1328 - 664);
  EXPECT_LT(by, 4 * 1328 - 664 + 40);
  const auto end = DisplayBits("end.bin");
  const int last_row = 4 * 1328 - 1 - by;  // client row of the image's last row
  EXPECT_EQ(At(end, 0, last_row), RampValue(250, 1327) + 10);
  EXPECT_EQ(At(end, 0, last_row + 1), 0);
  EXPECT_EQ(drive.State("start.txt")["image.origin"], "0,0");
  auto home = drive.State("home.txt");
  EXPECT_EQ(home["image.zoomlevel"], "1");
  EXPECT_EQ(home["image.zoom"], "2");
  EXPECT_EQ(home["image.origin"], "0,0");
  EXPECT_EQ(home["image.hscroll"], "");
  // The normal view of an image the window holds does not pan.
  EXPECT_EQ(drive.State("still.txt")["image.origin"], "0,0");
}

// An X-ray larger than the window (not an import: those are 1272 x 1328)
// has scroll bars and pans in the normal view too, two image pixels a
// display pixel, and clicks there stay on the even pixels of that view.
TEST_F(ImageWindowTest, AnImageLargerThanTheWindowPansInTheNormalView) {
  Put("start.kel", RampXRayFile(2000, 1600));
  const ScriptRun run = drive.Run(kOpenCase + LoadPhase(103) +
                                  "dump state @/normal.txt\nmdrag 300 300 250 280\n"
                                  "dump state @/panned.txt\ndump displaybits @/panned.bin\n"
                                  "menu image 130\nclick 10 10\nwait\ndump state @/click.txt\n"
                                  "keydown image home\ndump state @/home.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto normal = drive.State("normal.txt");
  EXPECT_EQ(normal["image.hscroll"], "0");
  EXPECT_EQ(normal["image.vscroll"], "0");
  auto panned = drive.State("panned.txt");
  EXPECT_EQ(panned["image.origin"], "50,20");
  EXPECT_EQ(panned["image.zoom"], "2");
  const auto bits = DisplayBits("panned.bin");
  EXPECT_EQ(At(bits, 0, 0), RampValue(100, 40) + 10);
  EXPECT_EQ(At(bits, 7, 3), RampValue(2 * 57, 2 * 23) + 10);
  auto click = drive.State("click.txt");
  EXPECT_EQ(click["image.points0"].substr(0, click["image.points0"].find(' ')), "120,60,1");
  auto home = drive.State("home.txt");
  EXPECT_EQ(home["image.origin"], "0,0");
}

// A landmark placed at 8 times the normal view keeps the image pixel under
// the click, odd coordinates included (the normal view stores even ones).
TEST_F(ImageWindowTest, LandmarksPlacedWhileZoomedKeepEveryImagePixel) {
  Put("start.kel", RampXRayFile(1272, 1328));
  std::string script = kOpenCase + LoadPhase(103) + "menu image 130\n";
  for (int n = 0; n < 6; ++n) script += "wheel 100 50 120\n";
  script += "click 105 55\nwait\nclick 110 61\nwait\ndump state @/s.txt\n";
  const ScriptRun run = drive.Run(script);
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto st = drive.State("s.txt");
  // Origin (700, 350), 4 client pixels an image pixel: client 105 is image
  // (105 + 700) / 4 = 201, row (55 + 350) / 4 = 101; then 202, 102.
  EXPECT_EQ(st["image.points0"].substr(0, st["image.points0"].find(' ', 10)),
            "201,101,1 202,102,1");
  EXPECT_EQ(st["image.display"], "636x664");
}

// Measure › Distance, Angle and Angle Between Two Lines take two, three and
// four clicks (at the film convention without a calibration, and saying so),
// Escape drops one in progress, clicks keep full precision while zoomed, the
// list window shows and copies them, Print Image To BMP File draws them, and
// Clear Measurements removes them.
TEST_F(ImageWindowTest, MeasurementsAreClickedListedCopiedPrintedAndCleared) {
  Put("start.kel", RampXRayFile(1272, 1328));
  const ScriptRun run =
      drive.Run(kOpenCase + LoadPhase(103) +
                "menu image 160\nclick 100 100\ndump state @/half.txt\nclick 400 100\n"
                "menu image 161\nclick 100 300\nkey image escape\ndump state @/dropped.txt\n"
                "menu image 161\nclick 300 100\nclick 200 100\nclick 200 200\n"
                "menu image 162\nclick 10 10\nclick 110 10\nclick 10 20\nclick 110 120\n"
                "dump state @/three.txt\nfile @/m.png\nmenu image 147\n"
                "menu image 164\ndump texts dialog @/list.txt\npress 172\npress 173\n"
                "menu image 163\ndump state @/cleared.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(drive.State("half.txt")["image.measuring"], "Distance 1");
  auto dropped = drive.State("dropped.txt");
  EXPECT_EQ(dropped["image.measuring"], "");
  // 600 film pixels across at 186.563 / 1272 mm each.
  EXPECT_EQ(dropped["image.measurements"],
            "1\tDistance\t88.00 mm (film scale)\t(200, 200)-(800, 200)");
  auto three = drive.State("three.txt");
  EXPECT_EQ(three["image.measurements"],
            "1\tDistance\t88.00 mm (film scale)\t(200, 200)-(800, 200) | "
            // Lines: 200 pixels across are 29.33 mm, 200 down 28.10 mm.
            "2\tAngle\t90.0\u00b0 (film scale)\t(600, 200)-(400, 200)-(400, 400) | "
            "3\tAngle between lines\t43.8\u00b0 (film scale)\t(20, 20)-(220, 20)-(20, 40)-(220, "
            "240)");
  const std::string list = ReadFile(drive.path() + "/list.txt");
  EXPECT_NE(list.find("Scale: film convention, 0.1467 x 0.1405 mm/pixel (no calibration)"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("Distance"), std::string::npos) << list;
  const auto clip = run.Lines("CLIPBOARD");
  ASSERT_EQ(clip.size(), 1u) << run.Joined();
  EXPECT_EQ(clip[0].rfind("CLIPBOARD|Scale: film convention, 0.1467 x 0.1405 mm/pixel (no", 0), 0u)
      << clip[0];
  EXPECT_NE(clip[0].find("|1\tDistance\t88.00 mm (film scale)\t"), std::string::npos);
  // The bitmap at full resolution: the distance along image row 200.
  const QImage png = Picture("m.png");
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.pixelColor(500, 200), QColor(255, 255, 255));
  EXPECT_EQ(png.pixelColor(500, 200 + 8).red(), png.pixelColor(500, 200 + 8).blue());
  auto cleared = drive.State("cleared.txt");
  EXPECT_EQ(cleared["image.measurements"], "");
  EXPECT_EQ(cleared["image.dialogs"], "");
}

// With the phase's calibration the values are true millimetres, and a
// distance clicked at 8 times the normal view ends on odd pixels.
TEST_F(ImageWindowTest, MeasurementsUseThePhaseCalibration) {
  Put("start.kel", RampXRayFile(1272, 1328));
  Calibration cal;
  cal.source_name = "ceph.dcm";
  cal.spacing.x_mm = 0.1;
  cal.spacing.y_mm = 0.1;
  cal.spacing.source = vx::SpacingSource::kPixelSpacing;
  Put("startx.cal", FormatCalibration(cal));
  std::string script = kOpenCase + LoadPhase(103);
  for (int n = 0; n < 6; ++n) script += "wheel 100 50 120\n";
  script += "menu image 160\nclick 105 55\nclick 109 59\ndump state @/s.txt\n";
  const ScriptRun run = drive.Run(script);
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // (201, 101) to (202, 102): one pixel each way at 0.1 mm.
  EXPECT_EQ(drive.State("s.txt")["image.measurements"],
            "1\tDistance\t0.14 mm\t(201, 101)-(202, 102)");
}

// Maximized, the display is 1024 x 720 and zooming centres on the middle of
// that; restoring keeps the big bitmap until something renders again.
TEST_F(ImageWindowTest, MaximizingRendersAtTheFullDisplaySizeAndRestoringKeepsIt) {
  Put("start.kel", RampXRayFile(kW, kH));
  const ScriptRun run =
      drive.Run(kOpenCase + LoadPhase(103) +
                "maximize image\ndump state @/max.txt\ndump displaybits @/max.bin\n"
                "rclick 100 50\ndump state @/zoom.txt\ndump displaybits @/zoom.bin\nrclick 1 1\n"
                "restore image\ndump state @/restored.txt\ndump displaybits @/restored.bin\n"
                "menu image 141\ndump state @/again.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  constexpr int kMaxW = 1024, kMaxH = 720;
  const auto at = [](const std::vector<std::uint8_t>& bits, int j, int i) {
    return bits.at(static_cast<std::size_t>(i) * kMaxW + static_cast<std::size_t>(j));
  };
  auto max = drive.State("max.txt");
  EXPECT_EQ(max["image.display"], "1024x720");
  EXPECT_EQ(max["image.zoom"], "2");
  const auto mb = DisplayBits("max.bin");
  ASSERT_EQ(mb.size(), static_cast<std::size_t>(kMaxW) * kMaxH);
  for (const auto& [j, i] :
       std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {250, 200}, {319, 239}})
    EXPECT_EQ(at(mb, j, i), RampValue(2 * j, 2 * i) + 10) << j << "," << i;
  EXPECT_EQ(at(mb, 320, 0), 0);
  EXPECT_EQ(at(mb, 1023, 719), 0);

  // (2 * 100 - 1024 / 2, 2 * 50 - 720 / 2).
  auto zoom = drive.State("zoom.txt");
  EXPECT_EQ(zoom["image.zoom"], "1");
  EXPECT_EQ(zoom["image.origin"], "-312,-260");
  const auto zb = DisplayBits("zoom.bin");
  ASSERT_EQ(zb.size(), static_cast<std::size_t>(kMaxW) * kMaxH);
  EXPECT_EQ(at(zb, 311, 300), 0);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {9, 4}, {639, 459}})
    EXPECT_EQ(at(zb, x + 312, y + 260), RampValue(x, y) + 10) << x << "," << y;

  auto restored = drive.State("restored.txt");
  EXPECT_EQ(restored["image.display"], "1024x720");
  EXPECT_EQ(restored["image.zoom"], "2");
  const auto rb = DisplayBits("restored.bin");
  ASSERT_EQ(rb.size(), static_cast<std::size_t>(kMaxW) * kMaxH);
  EXPECT_EQ(at(rb, 250, 200), RampValue(500, 400) + 10);
  EXPECT_EQ(drive.State("again.txt")["image.display"], "636x664");
}

// A phase whose X-ray cannot be used leaves the window and the current phase
// as they were: title, view, sizes, landmarks, display bytes and palette.
TEST_F(ImageWindowTest, UnusableXRayLeavesTheWindowAsItWas) {
  FullPhase("start");
  std::string cut = RampXRayFile(40, 30);
  cut.resize(cut.size() - 1);
  struct Bad {
    std::string bytes;
    std::string problem;
  };
  const std::vector<Bad> bad = {
      {RampXRayFile(0, 30), "intr1.kel: image size 0 x 30 is not valid"},
      {Header(40, -3), "intr1.kel: image size 40 x -3 is not valid"},
      {cut, "intr1.kel: pixel data is cut short (40 x 30 pixels expected)"},
      {std::string(100, '\0'), "intr1.kel: image header is cut short"},
  };
  for (const Bad& b : bad) {
    Put("intr1.kel", b.bytes);
    Put("intr1.ana", EncodePointsFile(CephPointSet{}));
    const ScriptRun run = drive.Run(
        kOpenCase + LoadPhase(103) +
        "dump state @/a.txt\ndump displaybits @/a.bin\ndump palette @/a.pal\n" + LoadPhase(104) +
        "dump state @/b.txt\ndump displaybits @/b.bin\ndump palette @/b.pal\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    EXPECT_EQ(run.Lines("BOX "),
              std::vector<std::string>{"BOX FILE READ ERROR|Unable to read image file\\n" +
                                       b.problem + "|exclamation|OK|OK"});
    auto a = drive.State("a.txt"), after = drive.State("b.txt");
    for (auto& [k, v] : a) EXPECT_EQ(after[k], v) << k << " for " << b.problem;
    EXPECT_EQ(after["case.phase"], a["case.phase"]);
    EXPECT_EQ(DisplayBits("b.bin"), DisplayBits("a.bin")) << b.problem;
    EXPECT_EQ(Palette("b.pal"), Palette("a.pal")) << b.problem;
  }
}

TEST_F(ImageWindowTest, CancelledPhaseSelectionChangesNothing) {
  FullPhase("start");
  FullPhase("intr1");
  const ScriptRun run =
      drive.Run(kOpenCase + LoadPhase(103) + "dump state @/a.txt\ndump displaybits @/a.bin\n" +
                "menu image 125\npress 104\npress 102\ndump state @/b.txt\n"
                "dump displaybits @/b.bin\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto a = drive.State("a.txt"), b = drive.State("b.txt");
  EXPECT_EQ(a["image.title"], "Image: Pre-Treatment Phase");
  for (auto& [k, v] : a) EXPECT_EQ(b[k], v) << k;
  EXPECT_EQ(DisplayBits("b.bin"), DisplayBits("a.bin"));
}

// A refused aligned photo keeps the palette entries of the photo before it;
// the phase shows its X-ray.
TEST_F(ImageWindowTest, RefusedAlignedPhotoKeepsThePaletteAndShowsTheXRay) {
  FullPhase("start");
  std::string cut = PhotoFile();
  cut.resize(cut.size() - 2);
  struct Bad {
    std::string bytes;
    std::string box;
  };
  const std::vector<Bad> bad = {
      {PhotoFile(std::vector<Rgb>(193, Rgb{1, 2, 3})),
       "BOX PHOTO PALETTE ERROR|We do not yet support images of more than 256 "
       "colors|exclamation|OK|OK"},
      {cut,
       "BOX FILE READ ERROR|Unable to read image file\\nintr1p.kel: colour list is cut short (4 "
       "colours "
       "expected)|exclamation|OK|OK"},
      {RampXRayFile(kW, kH),
       "BOX FILE READ ERROR|Unable to read image file\\nintr1p.kel: colour count is "
       "missing|exclamation|OK|OK"},
  };
  for (const Bad& b : bad) {
    Put("intr1.kel", RampXRayFile(kW, kH, 5));
    Put("intr1p.kel", b.bytes);
    const ScriptRun run =
        drive.Run(kOpenCase + LoadPhase(103) + "dump palette @/a.pal\n" + LoadPhase(104) +
                  "dump state @/b.txt\ndump palette @/b.pal\ndump displaybits @/b.bin\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    const auto boxes = run.Lines("BOX ");
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0], b.box);
    auto st = drive.State("b.txt");
    EXPECT_EQ(st["image.view"], "0");
    EXPECT_EQ(st["image.menu.141"], "1,0");
    EXPECT_EQ(st["image.menu.134"], "0,0");
    const auto pa = Palette("a.pal"), pb = Palette("b.pal");
    ASSERT_EQ(pb.size(), 256u);
    EXPECT_EQ(pb[74], "200 40 40");
    EXPECT_EQ(pb[77], "220 220 20");
    EXPECT_EQ(pb, pa);
    EXPECT_EQ(At(DisplayBits("b.bin"), 3, 4), (RampValue(6, 8) + 5) % 64 + 10);
  }
}

// A landmarks file that cannot be read neither shows the previous phase's
// landmarks nor gets overwritten with them.
TEST_F(ImageWindowTest, UnreadableLandmarksFileIsReportedAndKept) {
  FullPhase("start");
  Put("intr1.kel", RampXRayFile(kW, kH));
  const std::string broken = "12 14\r\nabc\r\n";
  Put("intr1.ana", broken);
  const ScriptRun run =
      drive.Run(kOpenCase + LoadPhase(103) + LoadPhase(104) + "dump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto boxes = run.Lines("BOX FILE READ ERROR|Error reading analysis file\\nintr1.ana");
  EXPECT_EQ(boxes.size(), 1u) << run.Joined();
  EXPECT_EQ(Get("intr1.ana"), broken);
  auto st = drive.State("s.txt");
  EXPECT_EQ(st["image.menu.128"], "0,0");
  EXPECT_EQ(st["image.analysis"], "0");
  EXPECT_EQ(st["image.points0"], PointsText(CephPointSet{}));
}

// Rotates p about c by `deg` degrees (image pixels, rounded).
CephMarkPoint Turned(CephMarkPoint p, double cx, double cy, double deg, int dx, int dy) {
  const double a = deg * 3.14159265358979 / 180.0;
  const double x = p.X - cx, y = p.Y - cy;
  return CephMarkPoint{
      static_cast<std::int16_t>(std::lround(cx + x * std::cos(a) - y * std::sin(a)) + dx),
      static_cast<std::int16_t>(std::lround(cy + x * std::sin(a) + y * std::cos(a)) + dy), 1};
}

TEST_F(ImageWindowTest, PhaseComparisonSuperimposesOnSellaAlongSellaNasion) {
  FullPhase("start");
  Put("intr1.kel", RampXRayFile(kW, kH));
  Put("intr2.kel", RampXRayFile(kW, kH));  // no landmarks
  CephPointSet other{};
  const CephPointSet base = SampleLandmarks();
  for (int i = 0; i < 22; ++i) other[i] = Turned(base[i], 250, 200, 10.0, 17, -9);
  Put("intr1.ana", EncodePointsFile(other));
  const ScriptRun run =
      drive.Run(kOpenCase + LoadPhase(103) + "menu image 137\npress 105\npress 101\n" +
                "menu image 137\npress 104\npress 101\ndump state @/s.txt\n"
                "dump window image @/w.png\nmenu image 137\ndump state @/s2.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::vector<std::string> boxes = {
      "BOX SELECT ANALYSIS|Select phase for comparison with this phase|information|OK|OK",
      "BOX NO ANALYSIS SAVED|No ceph analysis has been saved with that image|information|OK|OK",
      "BOX SELECT ANALYSIS|Select phase for comparison with this phase|information|OK|OK",
  };
  EXPECT_EQ(run.Lines("BOX "), boxes);
  auto st = drive.State("s.txt");
  EXPECT_EQ(st["image.menu.137"], "1,0");
  EXPECT_EQ(st["image.menu.128"], "1,0");
  EXPECT_EQ(st["image.points0"], PointsText(base));
  // Parse set 1.
  std::vector<CephMarkPoint> set1;
  std::istringstream in(st["image.points1"]);
  for (std::string t; in >> t;) {
    int x, y, v;
    ASSERT_EQ(std::sscanf(t.c_str(), "%d,%d,%d", &x, &y, &v), 3) << t;
    set1.push_back(CephMarkPoint{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                 static_cast<std::int16_t>(v)});
  }
  ASSERT_EQ(set1.size(), 22u);
  // Sella on Sella (within the whole-pixel truncation of the turn).
  EXPECT_NEAR(set1[7].X, base[7].X, 1);
  EXPECT_NEAR(set1[7].Y, base[7].Y, 1);
  // Nasion on set 0's S-N line (y = 100 from x 200 to 400), within truncation.
  EXPECT_NEAR(set1[8].Y, 100, 1);
  EXPECT_GT(set1[8].X, 300);
  // The comparison set's shape is kept: |S-N| as before.
  EXPECT_NEAR(std::hypot(set1[8].X - set1[7].X, set1[8].Y - set1[7].Y), 200.0, 2.0);
  // Gnathion and Gonion are not moved.
  EXPECT_EQ(set1[20].X, other[20].X);
  EXPECT_EQ(set1[21].Y, other[21].Y);
  // Vectors instead of the analysis lines: S-N no longer magenta at (150, 50).
  const QImage w = Picture("w.png");
  EXPECT_NE(Rgb3(w, 150, 50), "255,0,255");
  EXPECT_EQ(drive.State("s2.txt")["image.menu.137"], "0,0");
}

// Vectors join each landmark with its counterpart and are drawn over the
// crosses, in yellow, instead of the analysis lines.
TEST_F(ImageWindowTest, PhaseComparisonDrawsYellowVectorsOverTheCrosses) {
  FullPhase("start");
  Put("intr1.kel", RampXRayFile(kW, kH));
  CephPointSet other = SampleLandmarks();  // same Sella and Nasion: nothing moves
  other[0].X = static_cast<std::int16_t>(other[0].X + 40);
  Put("intr1.ana", EncodePointsFile(other));
  const ScriptRun run =
      drive.Run(kOpenCase + LoadPhase(103) + "menu image 137\npress 104\npress 101\n" +
                "dump state @/s.txt\ndump window image @/w.png\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(drive.State("s.txt")["image.points1"], PointsText(other));
  const QImage w = Picture("w.png");
  ASSERT_FALSE(w.isNull());
  // Tip of Nose: client (250, 75) to (270, 75).
  EXPECT_EQ(Rgb3(w, 253, 75), "255,255,0");
  EXPECT_EQ(Rgb3(w, 266, 75), "255,255,0");
  EXPECT_NE(Rgb3(w, 272, 75), "255,255,0");
  EXPECT_EQ(Rgb3(w, 250, 72), "255,0,0");
  EXPECT_NE(Rgb3(w, 150, 50), "255,0,255");  // no S-N analysis line
}

// The image window as a loaded case makes it, before any phase: with no case
// defined (no user path leads there, so a host sets it up) or with every
// command enabled, to reach the refusals the menu's grays otherwise guard.
ScriptRun RunImageHost(const ScratchDrive& drive, const std::string& mode,
                       const std::string& script) {
  drive.Write("host.txt", script);
  const ToolRun r =
      RunProgram(APP_TEST_HOST_PATH,
                 {"image", mode, "--drive", drive.path(), "--script", drive.path() + "/host.txt"},
                 drive.path());
  ScriptRun run;
  run.exit_code = r.exit_code;
  run.err = r.err;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) run.log.push_back(line);
  return run;
}

std::string Dumps(const std::string& dir) {
  return "dump state " + dir + "/s.txt\ndump displaybits " + dir + "/bits.bin\n";
}

TEST_F(ImageWindowTest, CommandsWithoutADefinedCaseAreRefused) {
  FullPhase("start");
  const ScriptRun run = RunImageHost(
      drive, "undefined",
      "press 101\nmenu image 125\nmenu image 121\nmenu image 135\n" + Dumps(drive.path()));
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::string box =
      "BOX NO CASE DEFINED|Please load a case or save a new case with a valid\\npatient number "
      "before attempting any other actions|exclamation|OK|OK";
  EXPECT_EQ(run.Lines("BOX "), std::vector<std::string>(3, box));
  EXPECT_TRUE(run.Lines("DIALOG PhaseSel").empty()) << run.Joined();
  auto st = drive.State("s.txt");
  EXPECT_EQ(st["image.title"], "Image");
  EXPECT_EQ(st["image.size"], "0x0");
  EXPECT_EQ(st["image.view"], "0");
  EXPECT_EQ(st["image.zoom"], "2");
  EXPECT_EQ(st["image.origin"], "0,0");
  EXPECT_EQ(st["image.display"], "636x664");
  EXPECT_EQ(st["image.intensity"], "100,0,255,100,0,255");
  EXPECT_EQ(st["image.analysis"], "0");
  EXPECT_EQ(st["image.points0"], PointsText(CephPointSet{}));
  EXPECT_EQ(st["image.dialogs"], "");
  // The menu as the resource gives it: only scanning, deleting and Load Plan
  // can be chosen; Fast Ceph Point Entry starts checked.
  for (int id : {121, 122, 123, 124, 125, 135})
    EXPECT_EQ(st["image.menu." + std::to_string(id)], "0,0") << id;
  for (int id : {141, 142, 134, 128, 129, 130, 131, 136, 137, 145, 146, 140, 143, 147, 148})
    EXPECT_EQ(st["image.menu." + std::to_string(id)], "0,1") << id;
  EXPECT_EQ(st["image.menu.132"], "1,1");
  // The uniform picture made at construction.
  const auto bits = DisplayBits("bits.bin");
  ASSERT_EQ(bits.size(), static_cast<std::size_t>(kDisplayW) * kDisplayH);
  EXPECT_EQ(std::count(bits.begin(), bits.end(), 7), static_cast<long>(bits.size()));
}

TEST_F(ImageWindowTest, CommandsWithoutTheirImagesOrLandmarksAreRefused) {
  const ScriptRun run = RunImageHost(drive, "ungrayed",
                                     "press 101\nmenu image 141\nmenu image 142\nmenu image 134\n"
                                     "menu image 128\nmenu image 129\nmenu image 137\n" +
                                         Dumps(drive.path()));
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::vector<std::string> boxes = {
      "BOX NO XRAY LOADED|No XRay Available for this Plan|exclamation|OK|OK",
      "BOX NO ALIGNED PHOTO LOADED|No Aligned Photo Available for this Plan|exclamation|OK|OK",
      "BOX REQUIRED IMAGES NOT LOADED|Both X-Ray and Photo must be loaded\\nbefore interlace can "
      "be accomplished|exclamation|OK|OK",
      "BOX NO VALID POINTS|No Ceph Feature Points are defined|exclamation|OK|OK",
      "BOX REQUIRED IMAGES NOT LOADED|X-Ray and/or Photo must be loaded\\nbefore intensity "
      "balance can be modified|exclamation|OK|OK",
      "BOX NO ANALYSIS DISPLAYED|A completed analysis must be displayed before\\nattempting to "
      "compare to a previous one|information|OK|OK",
  };
  EXPECT_EQ(run.Lines("BOX "), boxes);
  auto st = drive.State("s.txt");
  EXPECT_EQ(st["image.view"], "0");
  EXPECT_EQ(st["image.dialogs"], "");
  for (int id : {141, 142, 134, 128, 137})
    EXPECT_EQ(st["image.menu." + std::to_string(id)], "0,0") << id;
  const auto bits = DisplayBits("bits.bin");
  EXPECT_EQ(std::count(bits.begin(), bits.end(), 7), static_cast<long>(bits.size()));
}

TEST_F(ImageWindowTest, IntensityCommandOpensOneDialog) {
  Put("start.kel", RampXRayFile(kW, kH));
  const ScriptRun run = drive.Run(kOpenCase + LoadPhase(103) +
                                  "menu image 129\nmenu image 129\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto st = drive.State("s.txt");
  EXPECT_EQ(st["image.dialogs"], "intensity");
  EXPECT_EQ(st["dialogs"], "Intnsity");
}

}  // namespace
}  // namespace vx::test
