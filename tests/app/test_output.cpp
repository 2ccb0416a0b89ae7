// The output commands through the real program: Print Case to a PDF, the
// image and the screen to the printer (a PDF) and to bitmap or PNG files,
// and the projection dialog's Film Print and File Print.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "casefiles/calibration_file.h"
#include "casefiles/norms_file.h"
#include "casefiles/points_file.h"
#include "ceph/kel_ceph.h"
#include "ceph/plan_report.h"
#include "ceph/report_columns.h"
#include "image/phase_image.h"
#include "vorantix_script.h"

namespace vx::test {
namespace {

// Pixel size of the X-ray and the photo that SetUp writes. The tests expect picture files and the
// printed image at exactly this size, and ExpectedRows derives its scales from it, so the
// landmarks and the picture must change together with it.
constexpr int kW = 640;
constexpr int kH = 480;

std::string PhotoFile() {
  PhaseImage img;
  img.width = kW;
  img.height = kH;
  img.pixels.resize(static_cast<std::size_t>(kW) * kH);
  // Tiles 9 pixels wide and 7 high that cycle through the values 0, 1 and 2: (1, 0) gives 0 + 0 =
  // 0, (9, 0) gives 1 and (9, 7) gives 2. The modulus must match the number of colours below,
  // because each value is an index into them.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      img.pixels[static_cast<std::size_t>(y) * kW + x] = (x / 9 + y / 7) % 3;
  img.colours = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}};
  return Bytes(EncodePhaseImage(img, true));
}

// The 16 rows the analysis window shows for SampleLandmarks() and the norms of a
// 12-year-old girl.
std::array<std::string, kReportRowCount> ExpectedRows() {
  // Runs the landmarks through the analysis library in the test itself, so the printed page is
  // checked against computed values and not against another output of the program. The scales are
  // 25.4 / 640 = 0.0397 across and 25.4 / 480 = 0.0529 down; they differ because the picture is
  // not square.
  KelCeph_CephFeatures* f =
      kelceph_CephFeaturesFromLandmarks(SampleLandmarks(), kH, 25.4f / kW, 25.4f / kH, nullptr);
  KelCeph_CephAnalysis* a = kelceph_CephAnalysisCreate();
  kelceph_CephFeaturesToAnalysis(f, a);
  const auto rows = FormatReportRows(*a, ParseNormsText(NormsFileText("12", "f")));
  // Both objects belong to this function and are released by hand. The rows are formatted before
  // that, since formatting reads the analysis.
  kelceph_CephAnalysisDelete(a);
  kelceph_CephFeaturesDelete(f);
  return rows;
}

// Looks in three fixed folders and ignores PATH. A missing tool is recorded as a failure that does
// not stop the test: a path is still returned, so the callers carry on with empty output and may
// report further failures that have the same cause.
std::string Tool(const char* name) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    const std::string p = std::string(dir) + name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  ADD_FAILURE() << name << " not found: install poppler-utils (scripts/setup-debian.sh)";
  return std::string("/usr/bin/") + name;
}

// A final newline adds no empty line at the end, and empty text gives an empty vector. A carriage
// return, if there is one, stays at the end of its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The first line from `from` on holding `key` carries the row's columns as
// the analysis window draws them: case, norm, deviation and unit, or its note.
void ExpectPrintedRow(std::vector<std::string>::const_iterator from,
                      std::vector<std::string>::const_iterator end, const ReportRowColumns& c,
                      const std::string& key, const std::string& text) {
  const auto line = std::find_if(
      from, end, [&](const std::string& l) { return l.find(key) != std::string::npos; });
  // The assertion leaves this helper alone, so a caller's loop goes on with its next row. It also
  // keeps the end iterator from being dereferenced below.
  ASSERT_NE(line, end) << c.label << "\n" << text;
  // Reading starts behind the label, because a label can itself contain blanks and would shift the
  // columns. What follows is split at white space, so a column is expected to be a single word.
  // Reading stops after four of them, and anything printed further right is ignored.
  std::istringstream words(line->substr(line->find(c.label) + c.label.size()));
  std::vector<std::string> got;
  for (std::string w; words >> w && got.size() < 4;) got.push_back(w);
  // A row with a note has no four columns to compare; the note may contain blanks, so it is
  // searched for as a whole.
  if (!c.note.empty()) {
    EXPECT_NE(line->find(c.note), std::string::npos) << *line;
  } else {
    EXPECT_EQ(got, (std::vector<std::string>{c.case_text, c.norm, c.deviation, c.unit})) << *line;
  }
}

// `pdfimages -list` rows (after the two header lines): width and height.
std::vector<std::pair<int, int>> PdfImages(const std::string& pdf) {
  std::vector<std::pair<int, int>> out;
  const ToolRun r = RunProgram(Tool("pdfimages"), {"-list", pdf});
  const auto lines = Lines(r.out);
  // Starting at 2 skips the headers, and output with fewer lines gives an empty list, which the
  // tests read as a page without pictures. A row that does not parse up to its height is left out.
  for (std::size_t k = 2; k < lines.size(); ++k) {
    std::istringstream in(lines[k]);
    int page = 0, num = 0, w = 0, h = 0;
    std::string type;
    if (in >> page >> num >> type >> w >> h) out.emplace_back(w, h);
  }
  return out;
}

// x-ppi / y-ppi of the first image: 1 for a picture shown in its pixels'
// aspect.
double PdfImageStretch(const std::string& pdf) {
  const auto lines = Lines(RunProgram(Tool("pdfimages"), {"-list", pdf}).out);
  // Without an image row the result is 0, which no expected ratio comes near, so a page lacking
  // its picture fails the comparison.
  if (lines.size() < 3) return 0;
  std::istringstream in(lines[2]);
  std::vector<std::string> f;
  for (std::string w; in >> w;) f.push_back(w);
  // Counted from 0, words 12 and 13 hold the two resolutions, the object number and its generation
  // being two separate words before them. Pixels drawn 1.5 times as tall as wide fit fewer to the
  // inch vertically, for example 150 against 100, which gives 1.5.
  return f.size() > 13 ? std::stod(f[12]) / std::stod(f[13]) : 0;
}

// `pdfimages -list` encodings ("image" for pixels as they are, "jpeg" for
// lossy DCT), one per image.
std::vector<std::string> PdfImageEncodings(const std::string& pdf) {
  std::vector<std::string> out;
  const auto lines = Lines(RunProgram(Tool("pdfimages"), {"-list", pdf}).out);
  for (std::size_t k = 2; k < lines.size(); ++k) {
    std::istringstream in(lines[k]);
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    if (f.size() > 8) out.push_back(f[8]);
  }
  return out;
}

int PdfPages(const std::string& pdf) {
  const ToolRun r = RunProgram(Tool("pdfinfo"), {pdf});
  for (const std::string& l : Lines(r.out))
    if (l.rfind("Pages:", 0) == 0) return std::stoi(l.substr(6));
  // A file that is missing or cannot be read yields no page line, and -1 then differs from any
  // real page count.
  return -1;
}

std::string PdfText(const std::string& pdf) {
  // The layout option keeps the columns of a table row on one text line, which ExpectPrintedRow
  // depends on; the final dash sends the text to standard output instead of a file.
  return RunProgram(Tool("pdftotext"), {"-layout", pdf, "-"}).out;
}

std::string Rgb3(const QImage& img, int x, int y) {
  const QRgb c = img.pixel(x, y);
  return std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," + std::to_string(qBlue(c));
}

// Pixel for pixel (RGB, alpha ignored); the first difference is reported.
::testing::AssertionResult SamePixels(const QImage& a, const QImage& b) {
  // Comparing the sizes first keeps the loops below inside both pictures, as they run over the
  // size of the first one.
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff))
        return ::testing::AssertionFailure()
               << "differ at " << x << "," << y << ": " << Rgb3(a, x, y) << " vs " << Rgb3(b, x, y);
  return ::testing::AssertionSuccess();
}

// The doubled backslash leaves a backslash and an n in the expected text, as the script log writes
// a box on one line. The last three arguments are the icon, the buttons and the answer.
const std::string kNoCase =
    Box("NO CASE DEFINED",
        "Please load a case or save a new case with a valid\\npatient number before "
        "attempting any other actions",
        "exclamation", "OK", "OK");

// The test framework builds a new fixture for each test, so every test starts with its own drive
// and the case from SetUp. Within a test all runs share that drive: a file replaced with Put
// before a run is what the program finds, and output of an earlier run is still there.
class OutputTest : public ::testing::Test {
 protected:
  ScratchDrive drive;

  void SetUp() override {
    drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
    // The norms are for age 12 and sex f, the same as in the case header above and in
    // ExpectedRows. Changing one of the three without the others makes the printed norms and
    // deviations disagree.
    Put("treatpln.def", NormsFileText("12", "f"));
    Put("start.kel", RampXRayFile(kW, kH));
    Put("startp.kel", PhotoFile());
    Put("start.ana", EncodePointsFile(SampleLandmarks()));
    // A brighter X-ray than the plain ramp: the output must show it so.
    Put("starti.dat", "150  10  256\r\n100  0  256\r\n");
  }
  void Put(const std::string& name, const std::string& bytes) const {
    drive.Write("vorantix/1042/" + name, bytes);
  }
  // Names written as @/ in a script end up here, at the root of the drive, while Put writes into
  // the folder of case 1042. Output therefore does not mix with the case files.
  std::string Out(const std::string& name) const { return drive.path() + "/" + name; }
  QImage Picture(const std::string& name) const {
    return QImage(QString::fromStdString(Out(name)));
  }
  bool Exists(const std::string& name) const { return ::access(Out(name).c_str(), F_OK) == 0; }
};

// ------------------------------------------------------------ Print Case

TEST_F(OutputTest, PrintCaseWritesOnePageWithTheHeaderTheRowsAndTheXRay) {
  const ScriptRun run = drive.Run(kOpenCase + kLoadStart +
                                  "planclick 20 130\nfile @/case.pdf\nmenu main 105\npress 302\n" +
                                  "dump state @/s.txt\ndump report @/r.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("FILE ").front(), "FILE print|PRINT CASE|" + Out("case.pdf"));
  EXPECT_EQ(drive.State("s.txt")["output.last"], Out("case.pdf"));
  EXPECT_EQ(PdfPages(Out("case.pdf")), 1);

  const std::string text = PdfText(Out("case.pdf"));
  for (const char* s :
       {"Jane Doe", "1042", "12 yrs, 3 mos", "05/07/94", "Pre-Treatment Phase",
        "Corvane D.D.S., M.S. Analysis", "film scale: distances assume a 7.345-inch film",
        "Shaded rows were highlighted on screen."})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;

  // Each row's line holds its label, then case, norm, deviation and unit as
  // the analysis window draws them.
  const auto lines = Lines(text);
  for (const std::string& row : ExpectedRows()) {
    const ReportRowColumns c = SplitReportRow(row);
    ExpectPrintedRow(lines.begin(), lines.end(), c, c.label, text);
  }

  const auto images = PdfImages(Out("case.pdf"));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_GE(images[0].first, kW);
  EXPECT_GE(images[0].second, kH);
}

// Under the report's rows the Steiner table, each row as the analysis window
// shows it once switched to the table, highlights included.
TEST_F(OutputTest, PrintCaseCarriesTheSteinerTableAsTheWindowShowsIt) {
  const ScriptRun run = drive.Run(kOpenCase + kLoadStart +
                                  "menu image 138\ndump report @/r.txt\nfile @/case.pdf\n"
                                  "menu main 105\npress 302\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  std::vector<std::string> window;
  for (const std::string& l : Lines(ReadFile(Out("r.txt"))))
    window.push_back(l.substr(l.find(':') + 1));
  ASSERT_EQ(window.size(), 15u);
  EXPECT_EQ(window[1], "Steiner Analysis");

  const std::string text = PdfText(Out("case.pdf"));
  const auto lines = Lines(text);
  const auto title = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Steiner Analysis") != std::string::npos;
  });
  ASSERT_NE(title, lines.end()) << text;
  const auto parts_last = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("16) E-Plane MND") != std::string::npos;
  });
  EXPECT_LT(parts_last, title);  // under the report's rows
  for (std::size_t k = 4; k < window.size(); ++k) {
    const ReportRowColumns c = SplitReportRow(window[k]);
    ExpectPrintedRow(title, lines.end(), c, c.label + " ", text);
  }
}

TEST_F(OutputTest, PrintCaseShowsMissingNormsAsTheWindowDoes) {
  Put("treatpln.def", "1 2 3\r\n");  // rows 05 onwards have no norm
  const ScriptRun run =
      drive.Run(kOpenCase + kLoadStart + "file @/case.pdf\nmenu main 105\npress 302\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto lines = Lines(PdfText(Out("case.pdf")));
  auto after = [&](const std::string& label) {
    for (const std::string& l : lines)
      if (const auto at = l.find(label); at != std::string::npos)
        return l.substr(at + label.size());
    return std::string();
  };
  std::istringstream fh(after("03) FH - FOP"));
  std::string case_value, norm;
  fh >> case_value >> norm;
  EXPECT_EQ(norm, "3");
  for (const char* label : {"05) S-Na", "10) Pog-ptA Prp", "16) E-Plane MND"}) {
    EXPECT_NE(after(label).find("<< *** NO NORM *** >>"), std::string::npos) << label;
  }
}

TEST_F(OutputTest, PrintCaseWithoutAPhasePrintsTheHeaderOnlyAndSaysSo) {
  // The script opens the case but loads no phase, so there is a header to print and neither rows
  // nor an X-ray.
  const ScriptRun run = drive.Run(kOpenCase + "file @/case.pdf\nmenu main 105\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::string text = PdfText(Out("case.pdf"));
  EXPECT_NE(text.find("Jane Doe"), std::string::npos);
  EXPECT_NE(text.find("No treatment phase is loaded"), std::string::npos) << text;
  EXPECT_EQ(text.find("01) WITS"), std::string::npos);
  EXPECT_TRUE(PdfImages(Out("case.pdf")).empty());
}

TEST_F(OutputTest, PrintCaseRefusalsCancelAndUnwritablePath) {
  {
    const ScriptRun run = drive.Run("press 101\nmenu main 105\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    EXPECT_EQ(run.Lines("BOX "), std::vector<std::string>{kNoCase});
    EXPECT_TRUE(run.Lines("FILE ").empty());
  }
  {
    const ScriptRun run =
        drive.Run(kOpenCase + kLoadStart + "file\nmenu main 105\npress 302\ndump state @/s.txt\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    EXPECT_EQ(run.Lines("FILE ").size(), 1u);
    EXPECT_EQ(drive.State("s.txt")["output.last"], "");
  }
  {
    const ScriptRun run = drive.Run(kOpenCase + kLoadStart +
                                    "file @/no/such/folder/case.pdf\nmenu main 105\npress 302\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    const auto boxes = run.Lines("BOX FILE OPEN ERROR|");
    ASSERT_EQ(boxes.size(), 1u) << run.Joined();
    EXPECT_NE(boxes[0].find("case.pdf cannot be written"), std::string::npos) << boxes[0];
  }
}

TEST_F(OutputTest, PrintCaseGivesTheScaleOfTheCalibrationRecord) {
  Calibration cal;
  cal.source_name = "ceph.dcm";
  cal.source_size = 1000;
  cal.source_sha256 = std::string(64, 'b');
  cal.spacing.x_mm = 0.1;
  cal.spacing.y_mm = 0.15;  // pixels half again as tall as wide
  cal.spacing.source = vx::SpacingSource::kPixelSpacing;
  struct Step {
    const char* name;
    std::string file;  // startx.cal, empty = none
    std::string line;  // expected on the page
    double stretch;    // x-ppi / y-ppi of the X-ray on the page
  };
  for (const Step& step : std::vector<Step>{
           {"calibrated", FormatCalibration(cal), CalibrationSummary(&cal), 1.5},
           {"unreadable record", "SPACING_SOURCE=typed\r\n",
            "film scale: distances assume a 7.345-inch film (", 1.0},
       }) {
    Put("startx.cal", step.file);
    const ScriptRun run =
        drive.Run(kOpenCase + kLoadStart + "file @/case.pdf\nmenu main 105\npress 302\n");
    ASSERT_EQ(run.exit_code, 0) << step.name << run.Joined() << run.err;
    const std::string text = PdfText(Out("case.pdf"));
    EXPECT_NE(text.find("Scale: " + step.line), std::string::npos) << step.name << "\n" << text;
    EXPECT_NEAR(PdfImageStretch(Out("case.pdf")), step.stretch, 0.02) << step.name;
  }
}

// The page names the spacing of the pixels printed, which an import that
// resampled its source changed, and a 10 mm bar on the X-ray measures it.
TEST_F(OutputTest, PrintCaseGivesTheSpacingOfTheImagePrintedAndAScaleBar) {
  Calibration cal;
  cal.source_name = "ceph.dcm";
  cal.source_size = 1000;
  cal.source_sha256 = std::string(64, 'b');
  cal.spacing.x_mm = 0.127;
  cal.spacing.y_mm = 0.127;
  cal.spacing.source = vx::SpacingSource::kPixelSpacing;
  cal.map_sx = 0.127 / 0.147;
  cal.map_sy = 0.127 / 0.14;
  Put("startx.cal", FormatCalibration(cal));
  const ScriptRun run =
      drive.Run(kOpenCase + kLoadStart + "file @/case.pdf\nmenu main 105\npress 302\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::string text = PdfText(Out("case.pdf"));
  EXPECT_NE(text.find("Scale: 0.147 x 0.14 mm/pixel (dicom-pixel-spacing; imported at 0.127 x "
                      "0.127 mm/pixel)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("10 mm"), std::string::npos) << text;
  EXPECT_EQ(text.find("film scale)"), std::string::npos) << text;
  // Without a record the bar measures film-scale millimetres and says so.
  Put("startx.cal", "");
  std::remove(drive.CaseFile("1042", "startx.cal").c_str());
  ASSERT_EQ(
      drive.Run(kOpenCase + kLoadStart + "file @/film.pdf\nmenu main 105\npress 302\n").exit_code,
      0);
  EXPECT_NE(PdfText(Out("film.pdf")).find("10 mm (film scale)"), std::string::npos);
}

// The radiograph goes into the PDF as its pixels, never as lossy JPEG.
TEST_F(OutputTest, PrintedXRaysAreEmbeddedLosslessly) {
  const ScriptRun run =
      drive.Run(kOpenCase + kLoadStart + "file @/case.pdf\nmenu main 105\npress 302\n" +
                "file @/image.pdf\nmenu image 140\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  for (const char* pdf : {"case.pdf", "image.pdf"}) {
    EXPECT_EQ(PdfImageEncodings(Out(pdf)), std::vector<std::string>{"image"}) << pdf;
    EXPECT_EQ(ReadFile(Out(pdf)).find("/DCTDecode"), std::string::npos) << pdf;
  }
}

// CLINIC DETAILS keeps the practice's lines in the case root; every printed
// page carries them above everything, and Print Case names the version
// `--version` prints.
TEST_F(OutputTest, ClinicDetailsHeadEveryPrintedPage) {
  const ScriptRun run = drive.Run(
      kOpenCase + kLoadStart +
      "menu main 110\nset 103 Riverside Orthodontics\nset 104 12 Quay Street, Springfield\n" +
      "set 105 Dr. A. Example\npress 101\nfile @/case.pdf\nmenu main 105\npress 302\n" +
      "file @/image.pdf\nmenu image 140\nmenu main 110\ndump texts dialog @/again.txt\n" +
      "press 102\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(ReadFile(drive.CaseRoot() + "/clinic.txt"),
            "NAME=Riverside Orthodontics\r\nADDRESS=12 Quay Street, Springfield\r\n"
            "DOCTOR=Dr. A. Example\r\n");
  for (const char* pdf : {"case.pdf", "image.pdf"}) {
    const auto lines = Lines(PdfText(Out(pdf)));
    ASSERT_GE(lines.size(), 3u) << pdf;
    EXPECT_NE(lines[0].find("Riverside Orthodontics"), std::string::npos) << pdf << lines[0];
    EXPECT_NE(lines[0].find("Dr. A. Example"), std::string::npos) << pdf << lines[0];
    EXPECT_NE(lines[1].find("12 Quay Street, Springfield"), std::string::npos) << pdf;
  }
  // The dialog opens on what was saved.
  const std::string again = ReadFile(Out("again.txt"));
  EXPECT_NE(again.find("control 103:Riverside Orthodontics"), std::string::npos) << again;
  EXPECT_NE(again.find("control 105:Dr. A. Example"), std::string::npos) << again;

  const ToolRun version = RunProgram(VORANTIX_PATH, {"--version"});
  ASSERT_EQ(version.exit_code, 0);
  ASSERT_EQ(version.out.rfind("Vorantix ", 0), 0u) << version.out;
  const std::string v = version.out.substr(0, version.out.find('\n'));
  EXPECT_NE(PdfText(Out("case.pdf")).find("by " + v), std::string::npos) << v;
  // The command-line tool names the same version.
  const ToolRun tool = RunProgram(VXCEPH_PATH, {"--version"});
  ASSERT_EQ(tool.exit_code, 0);
  EXPECT_EQ(tool.out, "vxceph (" + v + ")\n");
}

TEST_F(OutputTest, ClinicDetailsRefuseWhatCannotBePrintedAndKeepTheFile) {
  drive.Write("vorantix/clinic.txt", "NAME=Old Clinic\r\n");
  const ScriptRun run = drive.Run("press 101\nmenu main 110\nset 104 " + std::string(121, 'x') +
                                  "\npress 101\npress 102\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto boxes = run.Lines("BOX ");
  ASSERT_EQ(boxes.size(), 1u) << run.Joined();
  EXPECT_EQ(
      boxes[0].rfind("BOX INVALID CLINIC DETAILS|The address must fit on one printed line", 0), 0u)
      << boxes[0];
  EXPECT_EQ(ReadFile(drive.CaseRoot() + "/clinic.txt"), "NAME=Old Clinic\r\n");
  // A file that cannot be read is said when printing; the page goes without it.
  drive.Write("vorantix/clinic.txt", "NAME=a\x01b\r\n");
  const ScriptRun print =
      drive.Run(kOpenCase + kLoadStart + "file @/case.pdf\nmenu main 105\npress 302\n");
  ASSERT_EQ(print.exit_code, 0) << print.Joined() << print.err;
  const auto warned = print.Lines("BOX CLINIC DETAILS|");
  ASSERT_EQ(warned.size(), 1u) << print.Joined();
  EXPECT_NE(warned[0].find("control character in NAME"), std::string::npos) << warned[0];
  EXPECT_NE(PdfText(Out("case.pdf")).find("Cephalometric Analysis Report"), std::string::npos);
}

// ------------------------------------------------------------ image to file

TEST_F(OutputTest, ImageToBmpHoldsTheXRayAsDisplayedAndTheOverlayInItsColours) {
  const ScriptRun run =
      drive.Run(kOpenCase + kLoadStart + "menu image 141\ndump display @/d.png\n" +
                "file @/x.bmp\nmenu image 147\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("FILE ").front(), "FILE save|PRINT IMAGE TO BMP FILE|" + Out("x.bmp"));
  EXPECT_EQ(drive.State("s.txt")["output.last"], Out("x.bmp"));
  const std::string bytes = ReadFile(Out("x.bmp"));
  // A BMP file begins with a 14-byte file header and a 40-byte information header, so more than 54
  // bytes means that something follows them. It also keeps the read of byte 28, the low byte of
  // the bit depth, within the data.
  ASSERT_GT(bytes.size(), 54u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<int>(bytes[28]), 8);  // bits per pixel

  const QImage bmp = Picture("x.bmp");
  const QImage display = Picture("d.png");
  ASSERT_FALSE(bmp.isNull());
  ASSERT_EQ(bmp.format(), QImage::Format_Indexed8);
  EXPECT_EQ(bmp.size(), QSize(kW, kH));
  // Away from the overlay every X-ray pixel keeps its level and shows the
  // colour the display shows at its place (display pixel = image pixel / 2).
  int compared = 0;
  // Covers display columns 0 to 78 and rows 0 to 57, that is image points up to (156, 114), which
  // lie clear of the markings. The steps give 27 x 20 = 540 samples.
  for (int y = 0; y < 60; y += 3) {
    for (int x = 0; x < 80; x += 3) {
      // The index must be the unchanged X-ray level while the colour matches the display: the
      // intensity settings belong in the colour table and not in the pixel data.
      ASSERT_EQ(bmp.pixelIndex(2 * x, 2 * y), RampValue(2 * x, 2 * y)) << x << "," << y;
      ASSERT_EQ(Rgb3(bmp, 2 * x, 2 * y), Rgb3(display, x, y)) << x << "," << y;
      ++compared;
    }
  }
  EXPECT_GT(compared, 400);
  // The comparison above would also pass if the display and the file both ignored the settings, so
  // one level is checked for no longer being its plain grey.
  EXPECT_NE(Rgb3(bmp, 60, 60), "60,60,60") << "the intensity settings are not in the picture";
  // The red cross of Tip of Nose (501, 151), its arms 6 pixels long.
  EXPECT_EQ(Rgb3(bmp, 505, 151), "255,0,0");
  // Four pixels above the centre; the point before lies four to its right, so both the horizontal
  // and the vertical arm are checked.
  EXPECT_EQ(Rgb3(bmp, 501, 147), "255,0,0");
  // The magenta S-N line through the middle of Sella (200, 100)-Nasion (400, 100).
  EXPECT_EQ(Rgb3(bmp, 300, 100), "255,0,255");
  // The yellow Frankfort line starts at Porion (110, 190) towards Orbitale.
  EXPECT_EQ(Rgb3(bmp, 200, 190), "255,255,0");
}

TEST_F(OutputTest, ImageToPngByNameAndWithoutMarkings) {
  const ScriptRun run =
      drive.Run(kOpenCase + kLoadStart +
                "menu image 128\nfile @/x.png\nmenu image 147\nfile @/x.bmp\nmenu image 147\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // The dialog is the one for BMP files, yet the ending of the name decides the format. The first
  // byte of a PNG signature is not a letter, hence the start at 1.
  EXPECT_EQ(ReadFile(Out("x.png")).substr(1, 3), "PNG");
  const QImage png = Picture("x.png");
  const QImage bmp = Picture("x.bmp");
  ASSERT_EQ(png.size(), QSize(kW, kH));
  // Markings off: no overlay, and the melded view interlaces the photo.
  EXPECT_TRUE(SamePixels(png, bmp));
  EXPECT_NE(Rgb3(png, 505, 151), "255,0,0");
  EXPECT_EQ(Rgb3(png, 1, 0), "200,40,40");  // photo value 0 where x + y is odd
}

TEST_F(OutputTest, ImageOutputRefusalsCancelAndUnwritableFile) {
  {
    // Before a phase is loaded the Print items are grayed.
    const ScriptRun run = drive.Run(kOpenCase + "dump state @/s.txt\nmenu image 147\n");
    // Choosing a grayed item ends the script with exit code 4. The state is dumped before that
    // command, so it is written all the same.
    EXPECT_EQ(run.exit_code, 4) << run.Joined();
    auto s = drive.State("s.txt");
    // The second number is 1 while an item is grayed and turns to 0 once a phase is loaded, as the
    // next block checks for the same four commands.
    for (const char* id : {"140", "143", "147", "148"})
      EXPECT_EQ(s[std::string("image.menu.") + id], "0,1") << id;
  }
  {
    const ScriptRun run =
        drive.Run(kOpenCase + kLoadStart + "dump state @/s.txt\nfile\nmenu image 147\nfile\n" +
                  "menu image 148\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    auto s = drive.State("s.txt");
    for (const char* id : {"140", "143", "147", "148"})
      EXPECT_EQ(s[std::string("image.menu.") + id], "0,0") << id;
    EXPECT_EQ(run.Lines("FILE ").size(), 2u);
    EXPECT_TRUE(run.Lines("BOX ").empty()) << run.Joined();
  }
  {
    const ScriptRun run =
        drive.Run(kOpenCase + kLoadStart +
                  "file @/none/x.bmp\nmenu image 147\nfile @/none/s.png\nmenu image 148\n" +
                  "file\nmenu image 143\ndump state @/s.txt\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    EXPECT_EQ(run.Lines("BOX FILE OPEN ERROR|Unable to write the picture file").size(), 2u)
        << run.Joined();
    EXPECT_EQ(run.Lines("FILE print|PRINT SCREEN|").size(), 1u);
    // Two failed writes and one cancelled dialog leave the name empty: it is set by output that
    // was written, not by the choice of a file.
    EXPECT_EQ(drive.State("s.txt")["output.last"], "");
  }
}

// ------------------------------------------------------------ screen

TEST_F(OutputTest, ScreenToBmpShowsTheCaseWindowWithTheImageWindowOverIt) {
  const ScriptRun run =
      drive.Run(kOpenCase + kLoadStart + "dump window main @/main.png\n" +
                "dump window image @/image.png\nfile @/screen.bmp\nmenu image 148\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::string bytes = ReadFile(Out("screen.bmp"));
  ASSERT_GT(bytes.size(), 54u);
  EXPECT_EQ(static_cast<int>(bytes[28]), 24);
  // All three pictures are brought to one format, because the files differ in depth and the
  // comparisons are meant to judge the pixels alone.
  const QImage screen = Picture("screen.bmp").convertToFormat(QImage::Format_RGB32);
  const QImage main = Picture("main.png").convertToFormat(QImage::Format_RGB32);
  const QImage image = Picture("image.png").convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(screen.size(), main.size());
  // The header of the case window is in it as it is on screen...
  EXPECT_EQ(screen.copy(0, 0, main.width(), 40), main.copy(0, 0, main.width(), 40));
  // ...and the image window's picture lies over it to the right (its right
  // and lower edges cut where the screen ends).
  const QImage top = image.copy(0, 0, 400, 300);
  // Tries each place from column 300 on at which the 400 x 300 corner fits completely. The single
  // corner pixel is compared first, so the costly copy and full comparison run at few places.
  bool found = false;
  for (int y = 0; y + top.height() <= screen.height() && !found; ++y)
    for (int x = 300; x + top.width() <= screen.width() && !found; ++x)
      found = screen.pixel(x, y) == top.pixel(0, 0) &&
              SamePixels(screen.copy(x, y, top.width(), top.height()), top);
  EXPECT_TRUE(found);
}

// ------------------------------------------------------------ to the printer

TEST_F(OutputTest, PrintImageAndPrintScreenGoThroughThePrintDialog) {
  const ScriptRun run =
      drive.Run(kOpenCase + kLoadStart + "file @/image.pdf\nmenu image 140\n" +
                "file @/screen.pdf\nmenu image 143\nfile\nmenu image 140\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("FILE print|").size(), 3u);
  // The third dialog is cancelled, and a cancel keeps the name of the last output instead of
  // clearing it.
  EXPECT_EQ(drive.State("s.txt")["output.last"], Out("screen.pdf"));
  const auto image = PdfImages(Out("image.pdf"));
  ASSERT_EQ(image.size(), 1u);
  // Exact here, unlike the X-ray on the case page: the image must reach the printer with its own
  // pixels, neither enlarged nor reduced.
  EXPECT_EQ(image[0], std::make_pair(kW, kH));
  EXPECT_NE(PdfText(Out("image.pdf")).find("Jane Doe (1042) - Image: Pre-Treatment Phase"),
            std::string::npos);
  const auto screen = PdfImages(Out("screen.pdf"));
  ASSERT_EQ(screen.size(), 1u);
  EXPECT_GE(screen[0].first, 1000);
}

// ------------------------------------------------------------ projection dialog

TEST_F(OutputTest, FilmPrintAndFilePrintOfALoadedProjection) {
  // A saved dental projection of the 636 x 664 projection window.
  std::string kel(256, '\0');
  // Adds 636 x 664 = 422304 bytes after the 256 bytes of header. The width is a multiple of 3, so
  // every row starts with 74 again and the picture consists of upright stripes whose colour
  // depends on x % 3.
  for (int k = 0; k < 636 * 664; ++k) kel += static_cast<char>(74 + k % 3);  // display bytes
  // The lengths are given explicitly because the zero bytes would otherwise end the string early.
  // The four bytes are the number of colours, lowest byte first, and three bytes for each colour
  // follow.
  kel += std::string("\x03\0\0\0", 4);
  kel += std::string("\xC8\x28\x28\x28\xC8\x28\x28\x28\xC8", 9);
  Put("startd.kel", kel);
  Put("startd.dat", "1  2  3\n4  5  6\n");
  // The answers are queued in the order of use: the bitmap for 128, the PDF for 127, then a cancel
  // for each. The projection is loaded by 105 before anything is printed.
  const ScriptRun run =
      drive.Run(kOpenCase + kLoadStart + "post Vorantix:MAIN 409\npress 105\n" +
                "dump display @/d.png\nfile @/p.bmp\npress 128\nfile @/p.pdf\npress 127\n" +
                "file\npress 128\nfile\npress 127\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto files = run.Lines("FILE ");
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(drive.State("s.txt")["output.last"], Out("p.pdf"));  // the cancels wrote nothing
  EXPECT_EQ(files[0], "FILE save|FILE PRINT|" + Out("p.bmp"));
  const QImage bmp = Picture("p.bmp");
  const QImage display = Picture("d.png");
  ASSERT_EQ(bmp.size(), QSize(636, 664));
  // The photo as the projection window shows it (the markers over it).
  EXPECT_EQ(Rgb3(bmp, 0, 0), Rgb3(display, 0, 0));
  // Pixel 1 holds 74 + 1 = 75 and must show the second colour, so 74 stands for the first.
  EXPECT_EQ(Rgb3(bmp, 1, 0), "40,200,40");
  EXPECT_EQ(Rgb3(bmp, 5, 300), Rgb3(display, 5, 300));
  // Halving drops the remainder, so the centre is (250, 75), and three pixels to the right lies on
  // the arm of the cross. Pure red is not among the colours of the saved photo, so it can come
  // from the marker alone.
  EXPECT_EQ(Rgb3(bmp, 250 + 3, 75), "255,0,0");  // Tip of Nose (501, 151) halved
  const auto images = PdfImages(Out("p.pdf"));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0], std::make_pair(636, 664));
}

}  // namespace
}  // namespace vx::test
