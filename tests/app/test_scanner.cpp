// The Scanner menu through the real program: Select Source, Scan X-Ray with
// the X-RAY IMPORT dialog, Scan Photo; replacing asks and moves the old files.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageWriter>
#include <array>
#include <filesystem>
#include <sstream>

#include "casefiles/calibration_file.h"
#include "casefiles/points_file.h"
#include "image/phase_image.h"
#include "mem/atomic_file.h"
#include "support/deep_dicom.h"
#include "support/source_images.h"
#include "vorantix_script.h"

namespace {

using namespace vx::test;
namespace fs = std::filesystem;

// Scan X-Ray into the phase of button `phase` from `file`; the dialog stays open.
std::string ScanXRay(int phase, const std::string& file) {
  // The chooser's answer is queued by "file" before menu item 122 opens the chooser. Button 103
  // stands for the phase saved as start, 104 for intr1, 105 for intr2 and 112 for final. The last
  // press confirms the phase, so a caller that expects the import dialog adds its own press 101 to
  // accept or 102 to cancel. A file that is refused opens no dialog and needs no further press.
  return "file " + file + "\nmenu image 122\npress " + std::to_string(phase) + "\npress 101\n";
}

// Each test makes its own Fixture, so it begins with a fresh drive holding case 1001 and none of
// its images. Input files go under "in", outside the case folder, so that whatever later appears
// in the case was put there by the program or by the test's own Write calls.
struct Fixture {
  ScratchDrive drive;
  Fixture() { drive.WriteCase("1001", {"Bar Patient", "1001", "30", "0", "f", "2026-12-01"}); }
  std::string Case(const std::string& name) const { return drive.CaseFile("1001", name); }
  // A 2000 x 2000 DICOM with a 100 mm bar at 0.1 mm a pixel.
  std::string Dicom() const {
    // The spacing is what lets OK succeed without a ruler. The bar runs from x = 500 to 1500 on
    // row 1000, and 1000 pixels at 0.1 mm give its 100 mm.
    DicomOptions o;
    o.pixel_spacing = {{0.1, 0.1}};
    o.window = {{2000, 4000}};
    const std::string path = drive.path() + "/in/ceph.dcm";
    // The folder has to exist before the file is written; tests that save further files under "in"
    // after calling this rely on it too.
    fs::create_directories(drive.path() + "/in");
    EXPECT_EQ(WriteDicom(path, BarSource(2000, 2000, 500, 3500, 500, 1500, 1000), o), "");
    return path;
  }
  // The same bar as an 8-bit PNG that states no resolution.
  std::string Png() const {
    const std::string path = drive.path() + "/in/ceph.png";
    fs::create_directories(drive.path() + "/in");
    // Background 40 and bar 220 take the place of the DICOM's 500 and 3500, since the samples here
    // have 8 bits. The geometry is the same, so clicks at (500, 1000) and (1500, 1000) hit the
    // bar's ends.
    EXPECT_EQ(WriteGreyImage(path, BarSource(2000, 2000, 40, 220, 500, 1500, 1000), false, "png"),
              "");
    // The PNG is read back and written again without its resolution. Were one left in the file,
    // the dialog could take a spacing from it, and the tests of a missing calibration would no
    // longer start from an empty one.
    auto bytes = vx::ReadWholeFile(path);
    EXPECT_TRUE(bytes.ok());
    drive.Write("in/ceph.png", Bytes(StripPngResolution(*bytes)));
    return path;
  }
};

// Starts the host program directly on a case called "undefined" instead of going through
// drive.Run, because the scripts used elsewhere begin by opening a case.
TEST(ScanXRay, RefusedWithoutACase) {
  Fixture f;
  // The image window of a case window that has no case defined.
  f.drive.Write("host.txt", "press 101\nmenu image 122\nmenu image 123\nmenu image 121\n");
  const ToolRun r = RunProgram(
      APP_TEST_HOST_PATH,
      {"image", "undefined", "--drive", f.drive.path(), "--script", f.drive.path() + "/host.txt"},
      f.drive.path());
  // The host's output is split into log lines by hand, so that Lines and Joined work here as they
  // do on the result of drive.Run.
  ScriptRun run;
  run.exit_code = r.exit_code;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) run.log.push_back(line);
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << r.err;
  // One box for each of the three menu items 122, 123 and 121; the missing phase dialog below
  // shows that the refusal comes before any question is asked.
  EXPECT_EQ(run.Lines("BOX NO CASE DEFINED").size(), 3u) << run.Joined();
  EXPECT_TRUE(run.Lines("DIALOG PhaseSel").empty());
}

TEST(ScanXRay, DicomAtItsSpacingBecomesTheCalibratedXRayWithItsOriginal) {
  Fixture f;
  const std::string dcm = f.Dicom();
  // The state is dumped while the import dialog is still open, because the import.* values
  // describe that dialog; the last press then accepts it.
  const ScriptRun run =
      f.drive.Run(kOpenCase + ScanXRay(104, dcm) + "dump state @/s.txt\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  EXPECT_EQ(run.Lines("DIALOG XRayImport open").size(), 1u);
  EXPECT_EQ(run.Lines("FILE open|SCAN X-RAY|" + dcm).size(), 1u) << run.Joined();
  auto st = f.drive.State("s.txt");
  EXPECT_EQ(st["import.source"], "ceph.dcm 2000x2000");
  EXPECT_EQ(st["import.spacing"], "0.1|dicom-pixel-spacing");
  // Left, top, width and height in source pixels. The field is 186.563 mm wide, so at 0.1 mm a
  // pixel it takes 1865.63 pixels, and centring it leaves (2000 - 1865.63) / 2 = 67.185 on either
  // side.
  EXPECT_EQ(st["import.field"], "67.185,67.185,1865.63,1865.63");
  EXPECT_EQ(
      run.Lines("BOX X-RAY IMPORTED|The X-ray has been saved as intr1.kel\\n0.1 x 0.1 mm/pixel "
                "(dicom-pixel-spacing)|information|OK|OK")
          .size(),
      1u)
      << run.Joined();
  auto img = vx::ReadPhaseImage(f.Case("intr1.kel"), vx::PhaseImageKind::kXRay);
  ASSERT_TRUE(img.ok()) << img.message();
  // The saved size does not follow the source's 2000 x 2000: it is twice the 636 x 664 of the
  // older X-ray files used further down.
  EXPECT_EQ(img->width, 1272);
  EXPECT_EQ(img->height, 1328);
  auto cal = vx::ReadCalibrationFile(f.Case("intr1x.cal"));
  ASSERT_TRUE(cal.ok()) << cal.message();
  EXPECT_EQ(cal->source_name, "ceph.dcm");
  // The original is compared byte for byte, so a copy that had been decoded and written again
  // would fail even if its pixels were equal.
  EXPECT_EQ(ReadFile(f.Case("originals/intr1-xray.dcm")), ReadFile(dcm));
}

// A cephalostat's JPEG 2000 file imports as its uncompressed twin does, and
// its original is kept as it came.
TEST(ScanXRay, Jpeg2000DicomImportsAsTheUncompressedOne) {
  Fixture f;
  const std::string plain = f.Dicom();
  DicomOptions o;
  o.pixel_spacing = {{0.1, 0.1}};
  o.window = {{2000, 4000}};
  // The compressed image is split over two fragments, so the reader has to join them before it can
  // decode the picture.
  o.jpeg2000_fragments = 2;
  const std::string j2k = f.drive.path() + "/in/ceph-j2k.dcm";
  ASSERT_EQ(WriteDicom(j2k, BarSource(2000, 2000, 500, 3500, 500, 1500, 1000), o), "");
  // Both files go through one session into two phases; the press 101 between them closes the first
  // import dialog before the second scan starts.
  const ScriptRun run = f.drive.Run(kOpenCase + ScanXRay(104, plain) + "press 101\n" +
                                    ScanXRay(105, j2k) + "dump state @/s.txt\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  EXPECT_EQ(f.drive.State("s.txt")["import.source"], "ceph-j2k.dcm 2000x2000");
  EXPECT_EQ(f.drive.State("s.txt")["import.spacing"], "0.1|dicom-pixel-spacing");
  EXPECT_EQ(run.Lines("BOX X-RAY IMPORTED").size(), 2u) << run.Joined();
  ASSERT_TRUE(fs::exists(f.Case("intr2.kel"))) << run.Joined();
  // Source picture, spacing and window are the same, so the two phase files must match to the
  // byte. Any difference in decoding that reached the saved grey levels would show here.
  EXPECT_EQ(ReadFile(f.Case("intr2.kel")), ReadFile(f.Case("intr1.kel")));
  EXPECT_EQ(ReadFile(f.Case("originals/intr2-xray.dcm")), ReadFile(j2k));
}

// A film digitiser's JPEG-coded Secondary Capture of a grey film: imported
// at its scan spacing; the same film tinted is refused as a colour picture.
TEST(ScanXRay, AScannedFilmInColourDicomImportsAtItsScanSpacing) {
  Fixture f;
  fs::create_directories(f.drive.path() + "/in");
  const std::string film = f.drive.path() + "/in/film.dcm";
  const std::string tinted = f.drive.path() + "/in/tinted.dcm";
  DicomOptions o;
  o.rgb = true;
  o.jpeg_baseline = true;
  o.nominal_scanned_spacing = {{0.1, 0.1}};
  const GreySource bar = BarSource(2000, 2000, 40, 220, 500, 1500, 1000);
  ASSERT_EQ(WriteDicom(film, bar, o), "");
  // Red keeps the grey value while green and blue are lowered, so 220 becomes (220, 165, 110). The
  // film written before this line keeps its three channels equal.
  o.colour = [](int, int, int v) { return std::array{v, v * 3 / 4, v / 2}; };
  ASSERT_EQ(WriteDicom(tinted, bar, o), "");
  // The tinted file is refused before the import dialog opens, so the second scan can follow at
  // once without a press to close anything. It is aimed at start and the good film at intr1, which
  // keeps their results apart.
  const ScriptRun run = f.drive.Run(kOpenCase + ScanXRay(103, tinted) + ScanXRay(104, film) +
                                    "dump state @/s.txt\ndump texts dialog @/t.txt\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  EXPECT_EQ(run.Lines("BOX IMPORT ERROR|Unable to import the X-ray\\ntinted.dcm: a colour image is "
                      "not a radiograph|exclamation")
                .size(),
            1u)
      << run.Joined();
  // A single opening for two scans: the one for the grey film.
  EXPECT_EQ(run.Lines("DIALOG XRayImport open").size(), 1u);
  auto st = f.drive.State("s.txt");
  EXPECT_EQ(st["import.source"], "film.dcm 2000x2000");
  EXPECT_EQ(st["import.spacing"], "0.1|dicom-nominal-scanned-spacing");
  EXPECT_NE(
      ReadFile(f.drive.path() + "/t.txt").find("from the file (Nominal Scanned Pixel Spacing)"),
      std::string::npos)
      << ReadFile(f.drive.path() + "/t.txt");
  EXPECT_EQ(run.Lines("BOX X-RAY IMPORTED|The X-ray has been saved as intr1.kel\\n0.1 x 0.1 "
                      "mm/pixel (dicom-nominal-scanned-spacing)|information|OK|OK")
                .size(),
            1u)
      << run.Joined();
  auto img = vx::ReadPhaseImage(f.Case("intr1.kel"), vx::PhaseImageKind::kXRay);
  ASSERT_TRUE(img.ok()) << img.message();
  // The bar's middle at the field's centre, the background above it.
  EXPECT_NEAR(img->pixels[664 * 1272 + 636], 220 / 4, 2);
  // Index is row * 1272 + column. Row 300 lies near source row 67 + 300 / 1328 * 1865.63 = 489,
  // well above the bar on row 1000. The saved levels are a quarter of the 8-bit ones: 40 becomes
  // 10, and the bar's 220 becomes 55.
  EXPECT_NEAR(img->pixels[300 * 1272 + 636], 40 / 4, 1);
  // The refused file was meant for the start phase, so a calibration there would mean that a
  // refusal still writes to the case.
  EXPECT_FALSE(FileExists(f.Case("startx.cal")));
}

// Takes two runs, because the clicks depend on where the dialog draws the preview. The first run
// reads that position and cancels; the second opens the same file, so the preview lies in the same
// place.
TEST(ScanXRay, WithoutSpacingOkIsRefusedUntilTheRulerIsMeasured) {
  Fixture f;
  const std::string png = f.Png();
  // First run: where the preview lies, then cancel.
  ScriptRun run = f.drive.Run(kOpenCase + ScanXRay(103, png) + "dump state @/s.txt\npress 102\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  auto st = f.drive.State("s.txt");
  // The state joins value and source with a bar, so a lone bar means that neither is known.
  // Without a spacing there is no field either, as the next check shows.
  EXPECT_EQ(st["import.spacing"], "|");
  EXPECT_EQ(st["import.field"], "");
  int left = 0, top = 0;
  double scale = 0;
  {
    // The preview is given as left, top and scale with a separator between them, which c swallows.
    std::istringstream in(st["import.preview"]);
    char c;
    in >> left >> c >> top >> c >> scale;
  }
  // A scale left at 0 would put both clicks on one point and make the tolerance further down
  // divide by zero, so the test stops here.
  ASSERT_GT(scale, 0) << st["import.preview"];
  EXPECT_FALSE(FileExists(f.Case("start.kel")));
  // Source pixels to client pixels of the dialog.
  auto click = [&](double x, double y) {
    // Clicks land on whole client pixels, so each end of the bar may be off by up to half a pixel;
    // the tolerance on the measured spacing allows for that.
    return "dlgclick " + std::to_string(static_cast<int>(std::lround(left + x * scale))) + " " +
           std::to_string(static_cast<int>(std::lround(top + y * scale))) + "\n";
  };
  // The bar's ends, 1000 source pixels apart, are 100 mm.
  run = f.drive.Run(kOpenCase + ScanXRay(103, png) + "press 101\npress 205\n" + click(500, 1000) +
                    click(1500, 1000) + "dump state @/s.txt\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  EXPECT_EQ(
      run.Lines("BOX NO CALIBRATION|Enter the pixel spacing, measure the ruler, or choose Film "
                "scale|exclamation|OK|OK")
          .size(),
      1u)
      << run.Joined();
  st = f.drive.State("s.txt");
  const std::string spacing = st["import.spacing"];
  ASSERT_EQ(spacing.substr(spacing.find('|')), "|ruler");
  // The bar covers 1000 * scale client pixels, and the tolerance is the error of two of them. At a
  // scale of 0.2 that is 200 pixels and 0.1 / 200 * 2 = 0.001 mm. std::stod stops at the bar, so
  // the source name behind the number does no harm.
  EXPECT_NEAR(std::stod(spacing), 0.1, 0.1 / (1000 * scale) * 2) << spacing;
  auto cal = vx::ReadCalibrationFile(f.Case("startx.cal"));
  ASSERT_TRUE(cal.ok()) << cal.message();
  EXPECT_EQ(cal->spacing_source_name(), "ruler");
  EXPECT_NEAR(cal->spacing.x_mm, 0.1, 0.001);
}

TEST(ScanXRay, FilmScaleAndAFieldMovedByAClick) {
  Fixture f;
  const std::string png = f.Png();
  // Button 211 chooses Film scale, which lets OK through for a file without a spacing; the
  // calibration then records film instead of a measured value.
  ScriptRun run = f.drive.Run(kOpenCase + ScanXRay(103, png) + "press 211\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  auto cal = vx::ReadCalibrationFile(f.Case("startx.cal"));
  ASSERT_TRUE(cal.ok());
  EXPECT_TRUE(cal->film());
  EXPECT_DOUBLE_EQ(cal->map_sx, 0.636);

  // A click on the preview moves the field's centre; a typed spacing then
  // keeps that centre.
  const std::string dcm = f.Dicom();
  // The state is dumped before and after the click. The typed 0.125 has no dump of its own: it is
  // taken by the final OK and checked in the calibration file.
  run = f.drive.Run(kOpenCase + ScanXRay(112, dcm) + "dump state @/a.txt\ndlgclick 100 200\n" +
                    "dump state @/b.txt\nset 203 0.125\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  auto a = f.drive.State("a.txt"), b = f.drive.State("b.txt");
  // If the click had not moved the field, the centre checks below would hold for an untouched
  // field and prove nothing about the click.
  ASSERT_NE(a["import.field"], b["import.field"]);
  double x = 0, y = 0, w = 0, h = 0;
  char c = 0;
  std::istringstream(b["import.field"]) >> x >> c >> y >> c >> w >> c >> h;
  cal = vx::ReadCalibrationFile(f.Case("finalx.cal"));
  ASSERT_TRUE(cal.ok());
  EXPECT_EQ(cal->spacing_source_name(), "typed");
  EXPECT_DOUBLE_EQ(cal->spacing.x_mm, 0.125);
  // field_x is the left edge in source pixels. At 0.125 mm the field is 186.563 / 0.125 = 1492.5
  // pixels wide, so its centre lies 746.25 to the right of that edge. At the former 0.1 mm the
  // half width was 932.8, so the edge has to move for the centre to stay.
  EXPECT_NEAR(cal->field_x + 186.563 / 0.125 / 2, x + w / 2, 0.01);
  EXPECT_NEAR(cal->field_y + 186.563 / 0.125 / 2, y + h / 2, 0.01);
}

// Before OK the dialog names what the field leaves out of the radiograph on
// each side, the preview labels the field with its size, and the line under
// the spacing box follows what is typed (the field drawn at a typed spacing).
TEST(ScanXRay, TheDialogNamesTheFieldAndWhatItLeavesOut) {
  Fixture f;
  const std::string dcm = f.Dicom();  // 2000 x 2000 at 0.1 mm: 200 mm across
  // One session goes through the states in order, with a separate dump after each step. It ends
  // with Cancel, as only the dialog's texts and state matter here.
  const ScriptRun run = f.drive.Run(
      kOpenCase + ScanXRay(103, dcm) + "dump texts dialog @/start.txt\ndlgclick 100 60\n" +
      "dump texts dialog @/moved.txt\nset 203 0.2\ndump texts dialog @/typed.txt\n" +
      "dump state @/typed_state.txt\nset 203 abc\ndump texts dialog @/bad.txt\nset 203 0.1\n" +
      "dump texts dialog @/back.txt\ndump window dialog @/import.png\npress 102\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  // Returns the text of one control from a dump, or an empty string if the control is not listed,
  // which then fails the comparison.
  auto text = [&](const std::string& file, const std::string& id) {
    const std::string all = ReadFile(f.drive.path() + "/" + file);
    const std::size_t at = all.find("control " + id + ":");
    if (at == std::string::npos) return std::string();
    // Skips "control " (8 characters), the id and the colon, hence id.size() + 9.
    const std::size_t from = at + id.size() + 9;
    // A value runs to the next line that starts a control, not to the end of its line, because the
    // text of 213 spans two lines. For the last control the search finds nothing, and substr then
    // stops at the end of the text.
    const std::string value = all.substr(from, all.find("\ncontrol ", from) - from);
    return value.substr(0, value.find_last_not_of('\n') + 1);
  };
  // Centred: (200 - 186.563) / 2 mm on every side.
  EXPECT_EQ(text("start.txt", "213"), "Left out (mm): left 6.7, right 6.7,\ntop 6.7, bottom 6.7");
  EXPECT_NE(ReadFile(f.drive.path() + "/start.txt").find(":186.6 x 186.6 mm"), std::string::npos)
      << ReadFile(f.drive.path() + "/start.txt");
  EXPECT_EQ(text("start.txt", "204"), "from the file (Pixel Spacing)");
  // A click near the top: nothing left out above, the more below.
  const std::string moved = text("moved.txt", "213");
  EXPECT_NE(moved.find("top 0.0"), std::string::npos) << moved;
  EXPECT_EQ(moved.find("bottom 6.7"), std::string::npos) << moved;
  // 0.2 typed, not yet taken: 400 mm of radiograph, the field drawn at it
  // about the clicked centre, near the top left.
  EXPECT_EQ(text("typed.txt", "204"), "typed: taken with Enter or OK");
  // At 0.2 mm the field is 186.563 mm of the 400, which leaves 213.4 mm to share between left and
  // right. A right side of 237.1 means the field hangs about 23.7 mm over the left edge, and 289.1
  // below means 75.7 mm over the top. An overhang leaves nothing out, so it reads 0.0.
  EXPECT_EQ(text("typed.txt", "213"),
            "Left out (mm): left 0.0, right 237.1,\ntop 0.0, bottom 289.1");
  // The dialog's texts already follow the typed 0.2, but the spacing in force is still the file's
  // until Enter or OK takes the new one.
  EXPECT_EQ(f.drive.State("typed_state.txt")["import.spacing"], "0.1|dicom-pixel-spacing");
  EXPECT_EQ(text("bad.txt", "204"),
            "not a spacing: mm per pixel from 0.001 to 100, for example 0.1");
  // Typing the file's own 0.1 again brings back the file as the source, not "typed".
  EXPECT_EQ(text("back.txt", "204"), "from the file (Pixel Spacing)");
}

// After the import the image window shows the new image at once, without the
// notices of what a new image cannot have yet; a new scan of a phase with an
// X-ray is shown as scanned.
TEST(ScanXRay, TheNewImageIsShownAtOnce) {
  Fixture f;
  const std::string dcm = f.Dicom();
  QImage img(300, 400, QImage::Format_RGB32);
  img.fill(qRgb(200, 120, 60));
  // QImage::save makes no folders; "in" is there because Dicom() was called first.
  ASSERT_TRUE(img.save(QString::fromStdString(f.drive.path() + "/in/face.png"), "PNG"));
  // The photo goes into the same phase as the X-ray, and the press 102 after its phase dialog
  // answers the mirror question with NO.
  const ScriptRun run =
      f.drive.Run(kOpenCase + "dump state @/empty.txt\n" + ScanXRay(104, dcm) + "press 101\n" +
                  "dump state @/xray.txt\nfile " + f.drive.path() +
                  "/in/face.png\nmenu image 123\npress 104\npress 101\npress 102\n" +
                  "dump state @/photo.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  EXPECT_EQ(f.drive.State("empty.txt")["image.size"], "0x0") << run.Joined();
  auto xray = f.drive.State("xray.txt");
  EXPECT_EQ(xray["image.size"], "1272x1328");
  EXPECT_EQ(xray["image.title"], "Image: Intermediate Phase #1");
  EXPECT_EQ(xray["image.view"], "0");
  EXPECT_TRUE(run.Lines("BOX NO ALIGNED PHOTO DEFINED").empty()) << run.Joined();
  EXPECT_TRUE(run.Lines("BOX NO ANALYSIS SAVED").empty()) << run.Joined();
  // Collecting every box and asking for exactly two catches any notice, not just the two named
  // above.
  const auto boxes = run.Lines("BOX ");
  ASSERT_EQ(boxes.size(), 2u) << run.Joined();
  EXPECT_EQ(boxes[0].rfind("BOX X-RAY IMPORTED|", 0), 0u);
  EXPECT_EQ(boxes[1].rfind("BOX PHOTO IMPORTED|", 0), 0u);
  // The view goes from 0 after the X-ray to 4 after the photo, so the window turns to whatever was
  // imported last.
  EXPECT_EQ(f.drive.State("photo.txt")["image.view"], "4");
}

TEST(ScanXRay, ReplacingAsksAndMovesLandmarksPhotoAndProjectionsToTheBin) {
  Fixture f;
  const std::string dcm = f.Dicom();
  // An X-ray of 636 x 664 can be told from a new one of 1272 x 1328 by size alone, both in the
  // window's state and in the file.
  f.drive.Write("vorantix/1001/start.kel", DiagonalXRayFile(636, 664));
  vx::CephPointSet set{};
  for (auto& p : set) p = {100, 100, 1};
  ASSERT_TRUE(vx::WritePointsFile(f.Case("start.ana"), set).ok());
  f.drive.Write("vorantix/1001/startp.kel", "aligned photo");
  f.drive.Write("vorantix/1001/starts.dat", "projection");
  f.drive.Write("vorantix/1001/startupp.kel", "scan");
  // Kept from before the runs, because the second one moves the file away and its copy in the bin
  // has to be compared with something.
  const std::string old_ana = ReadFile(f.Case("start.ana"));

  // No: nothing changes.
  ScriptRun run = f.drive.Run(kOpenCase + ScanXRay(103, dcm) + "answer No\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  ASSERT_EQ(run.Lines("BOX REPLACE X-RAY").size(), 1u) << run.Joined();
  EXPECT_NE(run.Lines("BOX REPLACE X-RAY")[0].find("start.ana"), std::string::npos);
  EXPECT_EQ(ReadFile(f.Case("start.kel")), DiagonalXRayFile(636, 664));
  EXPECT_EQ(ReadFile(f.Case("start.ana")), old_ana);
  EXPECT_FALSE(fs::exists(f.Case("deleted")));

  // Yes, with the phase on show: the old files go to the bin, the window
  // shows the new X-ray as Load Plan would.
  run = f.drive.Run(kOpenCase + kLoadStart + "dump state @/before.txt\n" + ScanXRay(103, dcm) +
                    "answer Yes\npress 101\ndump state @/after.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  EXPECT_EQ(f.drive.State("before.txt")["image.size"], "636x664");
  auto after = f.drive.State("after.txt");
  EXPECT_EQ(after["image.size"], "1272x1328");
  EXPECT_EQ(after["image.analysis"], "0");
  EXPECT_FALSE(FileExists(f.Case("start.ana")));
  EXPECT_FALSE(FileExists(f.Case("startp.kel")));
  EXPECT_FALSE(FileExists(f.Case("starts.dat")));
  EXPECT_EQ(ReadFile(f.Case("startupp.kel")), "scan");  // the scan is not made on the X-ray
  std::vector<fs::path> bins;
  for (const auto& e : fs::directory_iterator(f.Case("deleted"))) bins.push_back(e.path());
  // One replacement makes one folder in the bin, named after the phase and the kind of image, so
  // the X-ray and what was made on it stay together.
  ASSERT_EQ(bins.size(), 1u);
  EXPECT_EQ(bins[0].filename().string().rfind("start-xray-", 0), 0u);
  EXPECT_EQ(ReadFile((bins[0] / "start.ana").string()), old_ana);
  EXPECT_EQ(ReadFile((bins[0] / "start.kel").string()), DiagonalXRayFile(636, 664));
  EXPECT_EQ(ReadFile((bins[0] / "startp.kel").string()), "aligned photo");
  auto img = vx::ReadPhaseImage(f.Case("start.kel"), vx::PhaseImageKind::kXRay);
  ASSERT_TRUE(img.ok());
  EXPECT_EQ(img->width, 1272);
}

TEST(ScanXRay, ABadFileOrACancelledChooserChangesNothing) {
  Fixture f;
  f.drive.Write("in/letter.dcm", "Dear colleague, the radiograph follows.");
  f.drive.Write("vorantix/1001/start.kel", DiagonalXRayFile(636, 664));
  // Three attempts in one session: a file that is not DICOM, a chooser closed without a file
  // ("file" with no path), and a phase dialog left with Cancel. A single error box shows that the
  // two cancelled ones pass in silence.
  const ScriptRun run =
      f.drive.Run(kOpenCase + ScanXRay(103, f.drive.path() + "/in/letter.dcm") +
                  "file\nmenu image 122\npress 103\npress 101\n" + "menu image 122\npress 102\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  const auto boxes = run.Lines("BOX IMPORT ERROR|Unable to import the X-ray\\nletter.dcm: ");
  EXPECT_EQ(boxes.size(), 1u) << run.Joined();
  EXPECT_TRUE(run.Lines("DIALOG XRayImport").empty());
  EXPECT_EQ(ReadFile(f.Case("start.kel")), DiagonalXRayFile(636, 664));
  EXPECT_FALSE(FileExists(f.Case("startx.cal")));
  EXPECT_FALSE(fs::exists(f.Case("originals")));
}

// Sequences nested 6000 deep crashed the program in DCMTK's parse, leaving
// the case locked; now they are an import error like any bad file.
TEST(ScanXRay, ADeeplyNestedDicomIsAnImportErrorAndTheCaseIsLeftAsItWas) {
  Fixture f;
  f.drive.Write("in/deep.dcm", Bytes(DeepDicomFile(DeepNesting{})));
  f.drive.Write("vorantix/1001/start.kel", DiagonalXRayFile(636, 664));
  // The script ends with the scan because no import dialog opens. A crash would show in the exit
  // code checked next.
  const ScriptRun run = f.drive.Run(kOpenCase + ScanXRay(103, f.drive.path() + "/in/deep.dcm"));
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  EXPECT_EQ(run.Lines("BOX IMPORT ERROR|Unable to import the X-ray\\ndeep.dcm: sequences are "
                      "nested more than 64 deep")
                .size(),
            1u)
      << run.Joined();
  EXPECT_EQ(ReadFile(f.Case("start.kel")), DiagonalXRayFile(636, 664));
  EXPECT_FALSE(FileExists(f.Case("startx.cal")));
  // The lock is gone, so the session ended in the ordinary way and the case can be opened again.
  EXPECT_FALSE(FileExists(f.Case("case.lock")));
}

TEST(ScanPhoto, AJpegBecomesTheScannedPhotoAndReplacingMovesTheAlignedPhoto) {
  Fixture f;
  QImage img(900, 1200, QImage::Format_RGB32);
  // Red grows with x, green with y, and blue stays at 128, so the colour tells the place in the
  // picture. At the centre, 450 * 255 / 900 and 600 * 255 / 1200 both give 127.
  for (int y = 0; y < 1200; ++y)
    for (int x = 0; x < 900; ++x) img.setPixel(x, y, qRgb(x * 255 / 900, y * 255 / 1200, 128));
  fs::create_directories(f.drive.path() + "/in");
  ASSERT_TRUE(img.save(QString::fromStdString(f.drive.path() + "/in/face.jpg"), "JPEG", 90));
  const std::string scan =
      "file " + f.drive.path() + "/in/face.jpg\nmenu image 123\npress 103\npress 101\n";
  // The mirror question is still open when its window is dumped; press 102 then answers it.
  ScriptRun run = f.drive.Run(kOpenCase + scan + "dump window dialog @/mirror.png\npress 102\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  EXPECT_EQ(run.Lines("DIALOG MirrorPho end 7").size(), 1u) << run.Joined();  // NO
  // The question shows the photo: its colours at the middle of the picture.
  const QImage mirror(QString::fromStdString(f.drive.path() + "/mirror.png"));
  ASSERT_FALSE(mirror.isNull());
  // The photo takes 155 of the dialog's 260 units of width, starting at the left, so its middle is
  // half of that; 88 of 176 is half the height. Multiplying before dividing keeps the integer
  // result exact enough: a width of 520 gives 155.
  const QRgb mid = mirror.pixel(mirror.width() * 155 / 260 / 2, mirror.height() * 88 / 176);
  EXPECT_NEAR(qRed(mid), 127, 16) << qRed(mid);
  EXPECT_NEAR(qGreen(mid), 127, 16) << qGreen(mid);
  EXPECT_NEAR(qBlue(mid), 128, 8) << qBlue(mid);
  auto photo = vx::ReadPhaseImage(f.Case("startupp.kel"), vx::PhaseImageKind::kPhoto);
  ASSERT_TRUE(photo.ok()) << photo.message();
  // The height comes down from 1200 to 664 and the width keeps the proportion: 900 * 664 / 1200 =
  // 498.
  EXPECT_EQ(photo->width, 498);
  EXPECT_EQ(photo->height, 664);
  EXPECT_LE(photo->colours.size(), 172u);
  EXPECT_EQ(ReadFile(f.Case("originals/start-photo.jpg")),
            ReadFile(f.drive.path() + "/in/face.jpg"));

  f.drive.Write("vorantix/1001/startp.kel", "aligned");
  // The photo scanned by the run before is now the one to replace, so the question comes up, with
  // its Yes already queued.
  run = f.drive.Run(kOpenCase + "answer Yes\n" + scan + "press 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  EXPECT_EQ(run.Lines("BOX REPLACE PHOTO").size(), 1u) << run.Joined();
  EXPECT_FALSE(FileExists(f.Case("startp.kel")));
  std::vector<fs::path> bins;
  for (const auto& e : fs::directory_iterator(f.Case("deleted"))) bins.push_back(e.path());
  ASSERT_EQ(bins.size(), 1u);
  EXPECT_EQ(ReadFile((bins[0] / "startp.kel").string()), "aligned");
  // The earlier scan goes into the same folder as the photo aligned from it.
  EXPECT_TRUE(FileExists((bins[0] / "startupp.kel").string()));

  // A file that is no picture leaves the scan as it was.
  const std::string before = ReadFile(f.Case("startupp.kel"));
  f.drive.Write("in/notes.png", "not a picture");
  run = f.drive.Run(kOpenCase + "file " + f.drive.path() +
                    "/in/notes.png\nmenu image 123\npress 103\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  EXPECT_EQ(run.Lines("BOX IMPORT ERROR|Unable to import the photo\\nnotes.png: ").size(), 1u)
      << run.Joined();
  EXPECT_EQ(ReadFile(f.Case("startupp.kel")), before);
}

// Two separate runs of the program, so the folder can reach the second one only if the first
// stored it on the drive.
TEST(ScannerSelect, TheChosenFolderIsKeptAcrossRuns) {
  Fixture f;
  fs::create_directories(f.drive.path() + "/scans");
  ScriptRun run = f.drive.Run(kOpenCase + "file @/scans\nmenu image 121\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  EXPECT_EQ(run.Lines("FILE folder|SELECT SOURCE|" + f.drive.path() + "/scans").size(), 1u)
      << run.Joined();
  // A later run, the chooser cancelled: the folder stays.
  run = f.drive.Run(kOpenCase + "file\nmenu image 121\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  EXPECT_EQ(f.drive.State("s.txt")["image.importsource"], f.drive.path() + "/scans");
}

}  // namespace
