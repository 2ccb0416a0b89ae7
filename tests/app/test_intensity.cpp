// The intensity controls through the real program: a case with an X-ray and
// an aligned photo loaded through the menus, the device palette after scrolls
// in each view, RESET, DONE writing the phase's settings file and Load Plan
// reading it back.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "image/phase_image.h"
#include "support/temp_dir.h"
#include "vorantix_script.h"

namespace vx::test {
namespace {

// About box, Load Case of the only case, Load Plan of phase `button`.
constexpr const char* kOpenCase = "press 101\nmenu main 102\npick 103 0\npress 101\n";
std::string LoadPhase(int button) {
  return "menu image 125\npress " + std::to_string(button) + "\npress 101\n";
}

const std::vector<Rgb> kPhotoColours = {{10, 100, 200}, {255, 0, 60}, {128, 64, 32}};

// Case 1042 with an X-ray and an aligned photo for each stem.
void WriteCase(const ScratchDrive& drive, const std::vector<std::string>& stems) {
  drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
  PhaseImage xray{32, 24, {}, {}};
  PhaseImage photo{32, 24, {}, kPhotoColours};
  for (int i = 0; i < 32 * 24; ++i) {
    xray.pixels.push_back(static_cast<std::uint8_t>(i % 64));
    photo.pixels.push_back(static_cast<std::uint8_t>(i % 3));
  }
  for (const std::string& stem : stems) {
    drive.Write("vorantix/1042/" + stem + ".kel", Bytes(EncodePhaseImage(xray, false)));
    drive.Write("vorantix/1042/" + stem + "p.kel", Bytes(EncodePhaseImage(photo, true)));
  }
}

// `dump palette` lines: "R G B" of device entries 0-255.
std::vector<std::string> Palette(const ScratchDrive& drive, const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(drive.path() + "/" + name));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}
// The device entry of logical entry k.
std::string Device(const std::vector<std::string>& palette, int k) {
  return static_cast<std::size_t>(k + 10) < palette.size()
             ? palette[static_cast<std::size_t>(k + 10)]
             : "missing";
}

TEST(IntensityScript, BarsRecolourTheDevicePaletteAndObeyTheView) {
  ScratchDrive drive;
  WriteCase(drive, {"start"});
  // Load Plan shows the melded view: both groups act.
  const ScriptRun run =
      drive.Run(std::string(kOpenCase) + LoadPhase(103) +
                "dump palette @/p0.txt\n"
                "menu image 129\n"
                "scroll 110 thumb 50\nscroll 121 thumb 225\n"
                "dump palette @/p1.txt\ndump state @/s1.txt\n"
                // X-ray view: the photo bars stay put.
                "menu image 141\nscroll 120 lineup\nscroll 122 bottom\nscroll 111 lineup\n"
                "dump state @/s2.txt\n"
                // Photo view: the X-ray bars stay put.
                "menu image 142\nscroll 110 top\nscroll 112 pagedown\nscroll 120 pagedown\n"
                "dump state @/s3.txt\ndump palette @/p3.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto p0 = Palette(drive, "p0.txt");
  EXPECT_EQ(Device(p0, 20), "80 80 80");
  EXPECT_EQ(Device(p0, 64), "10 100 200");

  auto s1 = drive.State("s1.txt");
  EXPECT_EQ(s1["image.view"], "2");
  EXPECT_EQ(s1["image.intensity"], "150,0,255,100,30,255");
  EXPECT_EQ(s1["intensity.values"], "150,0,255,100,30,255");
  EXPECT_EQ(s1["intensity.bars"], "50,255,0,100,225,0");
  const auto p1 = Palette(drive, "p1.txt");
  EXPECT_EQ(Device(p1, 20), "120 120 120");  // 150% of 80
  EXPECT_EQ(Device(p1, 50), "255 255 255");  // 150% of 200, clamped
  EXPECT_EQ(Device(p1, 64), "40 130 230");
  EXPECT_EQ(Device(p1, 65), "255 30 90");  // 255 is at the limit
  EXPECT_EQ(Device(p1, 66), "158 94 62");
  EXPECT_EQ(p1[0], p0[0]);  // static colours untouched
  EXPECT_EQ(p1[255], p0[255]);

  auto s2 = drive.State("s2.txt");
  EXPECT_EQ(s2["image.view"], "0");
  EXPECT_EQ(s2["image.intensity"], "150,1,255,100,30,255");
  EXPECT_EQ(s2["intensity.bars"], "50,254,0,100,225,0");

  auto s3 = drive.State("s3.txt");
  EXPECT_EQ(s3["image.view"], "1");
  EXPECT_EQ(s3["image.intensity"], "150,1,255,90,30,255");
  EXPECT_EQ(s3["intensity.values"], "150,1,255,90,30,255");
  EXPECT_EQ(s3["intensity.bars"], "50,254,0,110,225,0");
  const auto p3 = Palette(drive, "p3.txt");
  EXPECT_EQ(Device(p3, 20), "121 121 121");  // 150% of 80 + 1, kept through the view changes
  EXPECT_EQ(Device(p3, 64), "39 120 210");   // trunc(90% of c) + 30
}

TEST(IntensityScript, ResetThenDoneWritesTheFileAndLoadPlanReadsItBack) {
  ScratchDrive drive;
  WriteCase(drive, {"start"});
  const ScriptRun run =
      drive.Run(std::string(kOpenCase) + LoadPhase(103) +
                "menu image 129\nscroll 110 top\nscroll 122 linedown\nscroll 121 pageup\n"
                "press 102\ndump state @/s1.txt\ndump palette @/p1.txt\n"
                "press 101\ndump state @/s2.txt\n"
                // New values, saved; then changed without saving.
                "menu image 129\nscroll 110 thumb 80\nscroll 121 thumb 250\n"
                "press 101\nmenu image 129\npress 102\ndump state @/s3.txt\n"
                // Load Plan brings the saved values back.
                + LoadPhase(103) + "dump state @/s4.txt\ndump palette @/p4.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto s1 = drive.State("s1.txt");
  EXPECT_EQ(s1["image.intensity"], "100,0,256,100,0,256");
  EXPECT_EQ(s1["intensity.values"], "100,0,256,100,0,256");
  EXPECT_EQ(s1["intensity.bars"], "100,255,0,100,255,0");
  const auto p1 = Palette(drive, "p1.txt");
  EXPECT_EQ(Device(p1, 63), "252 252 252");
  EXPECT_EQ(Device(p1, 65), "255 0 60");

  auto s2 = drive.State("s2.txt");
  EXPECT_EQ(s2["image.dialogs"], "");
  EXPECT_EQ(s2.count("intensity.values"), 0u);
  EXPECT_EQ(run.Lines("DIALOG Intnsity end").size(), 2u) << run.Joined();

  EXPECT_EQ(drive.State("s3.txt")["image.intensity"], "100,0,256,100,0,256");
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "starti.dat")), "120  0  256\r\n100  5  256\r\n");
  auto s4 = drive.State("s4.txt");
  EXPECT_EQ(s4["image.intensity"], "120,0,256,100,5,256");
  // The dialog left open shows what was loaded, so its next step starts there.
  EXPECT_EQ(s4["intensity.values"], "120,0,256,100,5,256");
  EXPECT_EQ(s4["intensity.bars"], "80,255,0,100,250,0");
  const auto p4 = Palette(drive, "p4.txt");
  EXPECT_EQ(Device(p4, 20), "96 96 96");
  EXPECT_EQ(Device(p4, 64), "15 105 205");
}

TEST(IntensityScript, DoneAfterResetWritesTheDefaultsExactly) {
  ScratchDrive drive;
  WriteCase(drive, {"start"});
  const ScriptRun run =
      drive.Run(std::string(kOpenCase) + LoadPhase(103) + "menu image 129\npress 102\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "starti.dat")), "100  0  256\r\n100  0  256\r\n");
}

// A file with fewer than six readable numbers is still taken: the numbers it
// has replace the first members, the others keep what the previous phase set.
TEST(IntensityScript, ShortSettingsFileKeepsEarlierValuesForTheMissingOnes) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"77\r\n", "77,10,200,90,5,250"},
      {"77  3\r\n60  x  9\r\n", "77,3,60,90,5,250"},
      {"", "120,10,200,90,5,250"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScratchDrive drive;
    WriteCase(drive, {"start", "intr1"});
    drive.Write("vorantix/1042/starti.dat", "120  10  200\r\n90  5  250\r\n");
    drive.Write("vorantix/1042/intr1i.dat", c.text);
    const ScriptRun run =
        drive.Run(std::string(kOpenCase) + LoadPhase(103) + "dump state @/s1.txt\n" +
                  LoadPhase(104) + "dump state @/s2.txt\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    EXPECT_EQ(drive.State("s1.txt")["image.intensity"], "120,10,200,90,5,250");
    EXPECT_EQ(drive.State("s2.txt")["image.intensity"], c.expected);
  }
}

TEST(IntensityScript, SecondCommandOnlyActivatesAndAnUnwritableFileStillCloses) {
  ScratchDrive drive;
  WriteCase(drive, {"start"});
  // A folder where the settings file should go: neither read nor replaced.
  drive.Write("vorantix/1042/starti.dat/keep", "x");
  const ScriptRun run =
      drive.Run(std::string(kOpenCase) + LoadPhase(103) +
                "menu image 129\nscroll 110 lineup\nmenu image 129\ndump state @/s1.txt\n"
                "press 101\ndump state @/s2.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("DIALOG Intnsity open").size(), 1u) << run.Joined();
  auto s1 = drive.State("s1.txt");
  EXPECT_EQ(s1["dialogs"], "Intnsity");
  EXPECT_EQ(s1["image.intensity"], "101,0,255,100,0,255");  // the open dialog kept its values
  auto s2 = drive.State("s2.txt");
  EXPECT_EQ(s2["image.dialogs"], "");
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "starti.dat/keep")), "x");
  for (const std::string& box : run.Lines("BOX "))
    EXPECT_EQ(box.find("ERROR"), std::string::npos) << box;
}

// Loading the case again replaces the image window; the dialog it owned goes
// with it and the new window starts without one.
TEST(IntensityScript, ReloadingTheCaseTakesTheOpenDialogAlong) {
  ScratchDrive drive;
  WriteCase(drive, {"start"});
  const ScriptRun run =
      drive.Run(std::string(kOpenCase) + LoadPhase(103) + "menu image 129\nscroll 110 lineup\n" +
                "answer Yes\nmenu main 102\npick 103 0\npress 101\ndump state @/s1.txt\n" +
                LoadPhase(103) + "menu image 129\nscroll 111 lineup\ndump state @/s2.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto s1 = drive.State("s1.txt");
  EXPECT_EQ(s1["dialogs"], "");
  EXPECT_EQ(s1["image.dialogs"], "");
  EXPECT_EQ(s1["image.intensity"], "100,0,255,100,0,255");
  auto s2 = drive.State("s2.txt");
  EXPECT_EQ(s2["image.intensity"], "100,1,255,100,0,255");
  EXPECT_EQ(s2["intensity.values"], "100,1,255,100,0,255");
}

}  // namespace
}  // namespace vx::test
