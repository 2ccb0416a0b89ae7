/*
 * Runs the vxceph command-line tool on case folders built in a scratch folder and checks its exit
 * code, standard output and error text. A typical test writes a phase with WriteCase, adds
 * patient, calibration, landmark or analysis files as needed, calls RunVxceph and cuts the output
 * up with Lines and Fields. The expected exit codes are 0 for a finished run, 1 for input that
 * cannot be read and 2 for wrong usage. The runs of one test share nothing but the files on disk,
 * so where a test runs the tool again after changing a file, the order of writes, removals and
 * runs decides what is measured.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "casefiles/calibration_file.h"
#include "casefiles/case_fixture.h"
#include "casefiles/norms_file.h"
#include "casefiles/phase_analysis.h"
#include "casefiles/points_file.h"
#include "casefiles/text_io.h"
#include "ceph/kel_ceph.h"
#include "ceph/plan_report.h"
#include "ceph/steiner.h"
#include "support/run_tool.h"

namespace {

using vx::test::RunVxceph;
using vx::test::TempDir;

// Splits at line feeds. A final line feed adds no empty line, so "a\nb\n" gives two lines and the
// size checks count real output lines; an empty line in the middle is kept, and so is a last line
// without its line feed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

// Keeps empty fields, also at the end: "a\t\t" gives three, and an empty line gives one. It knows
// nothing of CSV quotes, so a quoted name with a comma in it would be cut in two; such rows are
// compared as whole text instead.
std::vector<std::string> Fields(const std::string& line, char sep) {
  std::vector<std::string> f;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = line.find(sep, start);
    f.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return f;
    start = at + 1;
  }
}

// The only line feed must be the last character: a second message, a message broken in two and one
// without its line end all fail.
bool IsOneLine(const std::string& err) {
  return !err.empty() && err.back() == '\n' && std::count(err.begin(), err.end(), '\n') == 1;
}

// A case folder with the example phase as `stem` and norms for 12-year-old boys.
void WriteCase(const TempDir& dir, const std::string& folder, const std::string& stem,
               const vx::CephPointSet& points) {
  // The three files share the folder, but only the X-ray and the points carry the phase's stem. A
  // second call with another stem therefore adds a phase to the case, and one with the same stem
  // replaces its points.
  dir.Write(folder + "/" + stem + ".kel",
            vx::test::XRayFile(vx::test::kFixtureXRaySize, vx::test::kFixtureXRaySize));
  dir.Write(folder + "/" + stem + ".ana", vx::EncodePointsFile(points));
  dir.Write(folder + "/treatpln.def", vx::NormsFileText("12", "m"));
}

TEST(VxcephMeasure, PrintsSeventeenSlotsWithTheExampleValues) {
  TempDir dir;
  WriteCase(dir, "case", "intr3", vx::test::ExampleLandmarks());
  auto run = RunVxceph({"measure", dir.File("case"), "intr3"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  auto lines = Lines(run.out);
  // A fatal check, because the loop below indexes lines[0] to lines[16].
  ASSERT_EQ(lines.size(), 17u) << run.out;
  EXPECT_EQ(run.out.back(), '\n');
  for (int slot = 0; slot < 17; ++slot) {
    auto f = Fields(lines[slot], '\t');
    ASSERT_EQ(f.size(), 4u) << lines[slot];
    EXPECT_EQ(f[0], std::to_string(slot));
    EXPECT_EQ(f[1], vx::kMeasurementNames[slot]);
    EXPECT_EQ(f[2], "1");
    auto v = vx::ParseStrictFloat(f[3]);
    ASSERT_TRUE(v.has_value()) << f[3];
    EXPECT_NEAR(*v, vx::test::kExampleMeasurements[slot], 0.006) << f[1];
  }
}

TEST(VxcephMeasure, InvalidSlotsShowZeroAndValuesUseNineDigits) {
  TempDir dir;
  vx::CephPointSet set{};
  // Only two points are set; the rest stay all zero. S-N is 256 of 512 pixels, and this mode
  // counts the film as 186 whole millimetres, so slot 5 is expected to be exactly 93.
  set[vx::kSella] = {256, 256, 1};
  set[vx::kNasion] = {512, 256, 1};
  WriteCase(dir, "case", "start", set);
  auto run = RunVxceph({"measure", dir.File("case"), "start"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[1], "1\tSnFop\t0\t0");
  EXPECT_EQ(lines[5], "5\tSellaNasion\t1\t93");
  // Porion converts to (0, 186) mm, Nasion to (186, 93) mm.
  EXPECT_EQ(lines[6],
            "6\tPorionNasion\t1\t" + vx::FormatFloat9g(std::sqrt(186.0f * 186.0f + 93.0f * 93.0f)));
}

// The first three columns of each line.
std::vector<std::string> ThreeColumns(const std::string& out) {
  // The size check does not stop the test, so the test before push_back keeps a short line from
  // being indexed past its end. Such a line drops out, and the caller's comparison of whole lists
  // then fails too.
  std::vector<std::string> rows;
  for (const std::string& line : Lines(out)) {
    auto f = Fields(line, '\t');
    EXPECT_EQ(f.size(), 6u) << line;
    if (f.size() >= 3) rows.push_back(f[0] + "\t" + f[1] + "\t" + f[2]);
  }
  return rows;
}

// The example's Steiner rows agree with the precise measurements that are
// the same angles by other routes, and --precise changes nothing.
TEST(VxcephMeasureSteiner, RowsAreInDoublePrecisionWithTheirNorms) {
  TempDir dir;
  WriteCase(dir, "case", "intr3", vx::test::ExampleLandmarks());
  auto run = RunVxceph({"measure", "--analysis", "steiner", dir.File("case"), "intr3"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Both spellings of the option, "--analysis steiner" and "--analysis=steiner", must be taken
  // alike.
  EXPECT_EQ(
      RunVxceph({"measure", "--analysis=steiner", "--precise", dir.File("case"), "intr3"}).out,
      run.out);
  // The 17-slot output starts with the slot number, so its value is field 3, while a Steiner row
  // has its value in field 2. Comparing them as text demands the same two decimals, not just a
  // near number.
  const auto precise = Lines(RunVxceph({"measure", "--precise", dir.File("case"), "intr3"}).out);
  const auto rows = Lines(run.out);
  ASSERT_EQ(rows.size(), 12u) << run.out;
  // Interincisal is slot 10, OccPlane-SN slot 1 (SnFop) of the precise analysis.
  EXPECT_EQ(Fields(rows[vx::kSteinerInterincisal], '\t')[2], Fields(precise[10], '\t')[3]);
  EXPECT_EQ(Fields(rows[vx::kSteinerOccPlaneSn], '\t')[2], Fields(precise[1], '\t')[3]);
  // Norm, SD and deviation in SD; Pog-NB has no norm; GoGn-SN is not placed.
  EXPECT_EQ(Fields(rows[vx::kSteinerSna], '\t')[3], "82.00");
  EXPECT_EQ(Fields(rows[vx::kSteinerSna], '\t')[4], "3.50");
  const double sna = std::stod(Fields(rows[vx::kSteinerSna], '\t')[2]);
  // Both numbers are read back from rounded text, so the deviation recomputed here can differ a
  // little from the printed one.
  EXPECT_NEAR(std::stod(Fields(rows[vx::kSteinerSna], '\t')[5]), (sna - 82) / 3.5, 0.006);
  // Norm, SD and deviation are left empty but keep their tabs, so the row still has six fields.
  EXPECT_EQ(rows[vx::kSteinerPogNbMm].substr(rows[vx::kSteinerPogNbMm].size() - 3), "\t\t\t");
  EXPECT_EQ(rows[vx::kSteinerGoGnSn], "GoGn-SN\t0\t0.00\t32.00\t5.00\t");
}

// Landmarks at 5 pixels per millimetre of a hand-worked set (S-N level, A
// straight below N, 3-4-5 and 1-3 triangles elsewhere) on a 512-pixel X-ray.
vx::CephPointSet HandWorkedPixels() {
  struct P {
    int landmark, x_mm, y_mm;
  };
  // Millimetres with y counted upwards from the film's lower edge. Two examples: N to B is (-30,
  // -40), a 3-4-5 triangle, so SNB is acos(30 / 50) = 53.13 degrees; the upper incisor runs (10,
  // -30) from apex to tip beside the upright N-A, so U1-NA is atan(10 / 30) = 18.43 degrees.
  const P points[] = {
      {vx::kSella, 0, 100},           {vx::kNasion, 80, 100},
      {vx::kPointA, 80, 40},          {vx::kPointB, 50, 60},
      {vx::kPogonion, 50, 10},        {vx::kUpperIncisorApex, 80, 70},
      {vx::kUpperIncisorTip, 90, 40}, {vx::kLowerIncisorApex, 70, 20},
      {vx::kLowerIncisorTip, 70, 50}, {vx::kFopRear, 20, 50},
      {vx::kFopFront, 60, 20},        {vx::kGonion, 10, 40},
      {vx::kGnathion, 40, 10},
  };
  // Pixel rows count downwards, hence 512 minus the scaled height: Nasion at (80, 100) mm becomes
  // pixel (400, 12). Sella lands on column 0 and is a placed point all the same, because its third
  // member is 1. Points missing from the table keep 0 there.
  vx::CephPointSet set{};
  for (const P& p : points)
    set[p.landmark] = {static_cast<std::int16_t>(5 * p.x_mm),
                       static_cast<std::int16_t>(512 - 5 * p.y_mm), 1};
  return set;
}

TEST(VxcephMeasureSteiner, PreciseUsesThePixelsAndTheCalibration) {
  TempDir dir;
  WriteCase(dir, "case", "start", HandWorkedPixels());
  vx::Calibration cal;
  cal.spacing.source = vx::SpacingSource::kTyped;
  // With the map below, an image pixel spans 0.1 / 0.5 = 0.2 mm. That is the 5 pixels a millimetre
  // of HandWorkedPixels, so the distances must come out as the hand-worked millimetres.
  cal.spacing.x_mm = cal.spacing.y_mm = 0.1;
  cal.map_sx = cal.map_sy = 0.5;  // two image pixels per source pixel: 0.2 mm each
  dir.Write("case/startx.cal", vx::FormatCalibration(cal));
  // The lower incisor stands upright while N-B leans back: -36.87.
  const std::vector<std::string> hand = {
      "SNA\t1\t90.00",         "SNB\t1\t53.13",       "ANB\t1\t36.87",
      "U1-NA deg\t1\t18.43",   "U1-NA mm\t1\t10.00",  "L1-NB deg\t1\t-36.87",
      "L1-NB mm\t1\t22.00",    "Pog-NB mm\t1\t30.00", "Interincisal\t1\t161.57",
      "OccPlane-SN\t1\t36.87", "GoGn-SN\t1\t45.00",   "Holdaway L1-Pog\t1\t-8.00"};
  auto run =
      RunVxceph({"measure", "--analysis", "steiner", "--precise", dir.File("case"), "start"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ThreeColumns(run.out), hand);

  // Without the calibration: the film's 186.563 mm over 512 pixels, in
  // double. Angles stay; a distance of 50 pixels becomes 18.22 mm.
  ASSERT_EQ(std::remove(dir.File("case/startx.cal").c_str()), 0);
  run = RunVxceph({"measure", "--precise", "--analysis", "steiner", dir.File("case"), "start"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto film = hand;
  // Takes pixels, which are the hand-worked millimetres times 5: 10, 22 and 30 mm are 50, 110 and
  // 150 pixels.
  auto mm = [](double pixels) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", pixels * 25.4 * 7.345 / 512);
    return std::string(buf);
  };
  film[vx::kSteinerU1NaMm] = "U1-NA mm\t1\t" + mm(50);
  film[vx::kSteinerL1NbMm] = "L1-NB mm\t1\t" + mm(110);
  film[vx::kSteinerPogNbMm] = "Pog-NB mm\t1\t" + mm(150);
  // The Holdaway row comes after the 11 numbered rows, so the row count is its index. It is the
  // lower incisor's distance to N-B less that of Pogonion, 22 - 30 = -8 mm, or 110 - 150 pixels.
  film[vx::kSteinerRowCount] = "Holdaway L1-Pog\t1\t" + mm(110 - 150);
  EXPECT_EQ(ThreeColumns(run.out), film);
  EXPECT_EQ(film[vx::kSteinerU1NaMm], "U1-NA mm\t1\t18.22");

  // Without --precise: the same.
  EXPECT_EQ(RunVxceph({"measure", "--analysis", "steiner", dir.File("case"), "start"}).out,
            run.out);

  // Millimetres at the detector with a stated magnification of 1.2 are
  // brought to the norms' 8 %: 0.2 mm per pixel * 1.08 / 1.2.
  cal.magnification = 1.2;
  // 50 pixels at 0.2 * 1.08 / 1.2 = 0.18 mm each give 9.00.
  dir.Write("case/startx.cal", vx::FormatCalibration(cal));
  run = RunVxceph({"measure", "--analysis", "steiner", dir.File("case"), "start"});
  EXPECT_EQ(ThreeColumns(run.out)[vx::kSteinerU1NaMm], "U1-NA mm\t1\t9.00");
  // Anatomical millimetres have no enlargement to take out, so they are only brought up to the
  // norms' 8 %: 50 * 0.2 * 1.08 = 10.80.
  cal.plane = vx::ScalePlane::kAnatomical;
  cal.magnification = 0;
  dir.Write("case/startx.cal", vx::FormatCalibration(cal));
  run = RunVxceph({"measure", "--analysis", "steiner", dir.File("case"), "start"});
  EXPECT_EQ(ThreeColumns(run.out)[vx::kSteinerU1NaMm], "U1-NA mm\t1\t10.80");
  // The next run is compared with `film`, whose distances are at the film's own scale, so the
  // calibration must be gone first.
  ASSERT_EQ(std::remove(dir.File("case/startx.cal").c_str()), 0);

  // A missing Gonion (0 0 in the points file) leaves only GoGn-SN out.
  vx::CephPointSet no_gonion = HandWorkedPixels();
  no_gonion[vx::kGonion] = {0, 0, 0};
  WriteCase(dir, "case", "start", no_gonion);
  run = RunVxceph({"measure", "--analysis", "steiner", "--precise", dir.File("case"), "start"});
  auto want = film;
  want[vx::kSteinerGoGnSn] = "GoGn-SN\t0\t0.00";
  EXPECT_EQ(ThreeColumns(run.out), want);
}

// The CSV's Steiner columns follow --precise as the 17 measurements do.
TEST(VxcephExportCsv, SteinerColumnsFollowPrecise) {
  TempDir root;
  root.Write("4/patinfo.dat", vx::test::PatientInfoText("Four", "4"));
  WriteCase(root, "4", "start", HandWorkedPixels());
  vx::Calibration cal;
  cal.spacing.source = vx::SpacingSource::kTyped;
  // The 0.2 mm fits the 5 pixels a millimetre of the points, so the hand-worked values return in
  // the CSV.
  cal.spacing.x_mm = cal.spacing.y_mm = 0.2;
  root.Write("4/startx.cal", vx::FormatCalibration(cal));
  auto run = RunVxceph({"export-csv", "--precise", root.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  auto fields = Fields(lines[1], ',');
  // Seven patient and phase columns and the 17 measurements make 24; the 11 Steiner columns
  // follow, so SNA is at index 24. The Holdaway row that measure prints has no column here.
  ASSERT_EQ(fields.size(), 24u + 11u);
  const std::vector<std::string> steiner(fields.begin() + 24, fields.end());
  EXPECT_EQ(steiner,
            (std::vector<std::string>{"90.00", "53.13", "36.87", "18.43", "10.00", "-36.87",
                                      "22.00", "30.00", "161.57", "36.87", "45.00"}));
  // Without --precise: the same values in %.9g (the 17 measurements from
  // whole film millimetres).
  run = RunVxceph({"export-csv", root.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  fields = Fields(Lines(run.out)[1], ',');
  ASSERT_EQ(fields.size(), 24u + 11u);
  // SNA, U1-NA mm and L1-NB mm are whole numbers by construction, so %.9g shows them without
  // decimals.
  EXPECT_EQ(fields[24], "90");
  EXPECT_EQ(fields[24 + 4], "10");
  EXPECT_EQ(fields[24 + 6], "22");
}

TEST(VxcephMeasureSteiner, UnreadableCalibrationIsBadInput) {
  TempDir dir;
  WriteCase(dir, "case", "final", HandWorkedPixels());
  // The calibration belongs to a phase by its name, the stem followed by "x.cal". The source is
  // valid here and only the spacing is not a number.
  dir.Write("case/finalx.cal", "SPACING_SOURCE=typed\r\nSPACING_X=abc\r\n");
  auto run =
      RunVxceph({"measure", "--analysis", "steiner", "--precise", dir.File("case"), "final"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(IsOneLine(run.err)) << run.err;
  EXPECT_NE(run.err.find("finalx.cal"), std::string::npos) << run.err;
  // Nothing may be printed before the fault is found, so that no partial table can be taken for a
  // result.
  EXPECT_EQ(run.out, "");
}

TEST(VxcephReport, PrintsTheSixteenRowsAsTheWindowDrawsThem) {
  TempDir dir;
  WriteCase(dir, "case", "final", vx::test::ExampleLandmarks());
  auto run = RunVxceph({"report", dir.File("case"), "final"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 16u) << run.out;
  EXPECT_EQ(lines[0], "01) WITS\t   2\t   1\t   1\t mm");  // R(-0.10 + 2.5) = 2 against 1
  EXPECT_EQ(lines[4], "05) S-Na\t  70\t  73\t  -3\t mm");  // 70.03 against 73 at age 12
  // The library formats the same files again and each of the 16 rows must match the tool's text.
  // The two rows written out above tie the result to fixed numbers, so an error shared by tool and
  // library would still show there.
  auto analysis = vx::AnalysePhaseFiles(dir.File("case/final.kel"), dir.File("case/final.ana"));
  auto norms = vx::ReadNormsFile(dir.File("case/treatpln.def"));
  ASSERT_TRUE(analysis.ok() && norms.ok());
  auto rows = vx::FormatReportRows(*analysis, *norms);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(lines[k], rows[k]);
}

TEST(VxcephReport, MissingNormsFileGivesTheWindowsMessage) {
  TempDir dir;
  WriteCase(dir, "case", "start", vx::test::ExampleLandmarks());
  // WriteCase has put the norms file in place, so it has to be taken away again.
  ASSERT_EQ(std::remove(dir.File("case/treatpln.def").c_str()), 0);
  auto run = RunVxceph({"report", dir.File("case"), "start"});
  EXPECT_EQ(run.exit_code, 1);
  // The whole text is compared: this message carries no folder path, unlike the faults in X-ray
  // and points files.
  EXPECT_EQ(run.err, "Error opening treatpln.def file\n");
  EXPECT_EQ(run.out, "");
}

TEST(VxcephNorms, WritesTheNormsFileBytes) {
  auto run = RunVxceph({"norms", "12", "f"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The output is the file's exact content: it ends in a space, without a line feed.
  EXPECT_EQ(run.out, "1 16 8 71.5 97 97 109 0 0 1 135 60 75 -4 -2 0 0 0 0 0 0 0 ");
  // The same file the case dialogs write: "F" is female there too.
  auto adult = RunVxceph({"norms", "40", "F"});
  EXPECT_EQ(adult.out, vx::NormsFileText("40", "f"));
  EXPECT_EQ(RunVxceph({"norms", "40", "M"}).out.substr(0, 21), "1 16 8 78 108 108 120");
}

TEST(VxcephExportCsv, CasesInNumberOrderWithBadCaseReportedAndSkipped) {
  // The cases are written as 10, 9, 11 and the phases of case 9 as intr1, start. The expected
  // order is 9 before 10, where sorting as text would put "10" first, and start before intr1,
  // where the alphabet would not.
  TempDir root;
  vx::CephPointSet sn{};
  sn[vx::kSella] = {256, 256, 1};
  sn[vx::kNasion] = {512, 256, 1};
  root.Write("10/patinfo.dat", vx::test::PatientInfoText("Ten, Tom", "10"));
  WriteCase(root, "10", "start", vx::test::ExampleLandmarks());
  root.Write("9/patinfo.dat", vx::test::PatientInfoText("Nine", "9", "30", "f"));
  WriteCase(root, "9", "intr1", sn);
  WriteCase(root, "9", "start", vx::test::ExampleLandmarks());
  root.Write("11/patinfo.dat", vx::test::PatientInfoText("Eleven", "11"));
  WriteCase(root, "11", "start", vx::test::ExampleLandmarks());
  root.Write("11/start.ana", "12 13\r\n");  // cut short

  auto run = RunVxceph({"export-csv", root.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(IsOneLine(run.err)) << run.err;
  EXPECT_NE(run.err.find("11/start.ana: line 2"), std::string::npos) << run.err;
  auto lines = Lines(run.out);
  // The header, two phases of case 9 and one of case 10; case 11 gives no row, yet the run ends
  // with 0.
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(
      lines[0].rfind("patient_number,name,age_years,age_months,sex,xray_date,phase,Wits,SnFop,", 0),
      0u);
  EXPECT_EQ(Fields(lines[0], ',').size(), 24u + 11u);
  EXPECT_NE(lines[0].find(",PogonionPointAPerp,SNA,SNB,ANB,U1-NA deg,U1-NA mm,L1-NB deg,L1-NB mm,"
                          "Pog-NB mm,Interincisal,OccPlane-SN,GoGn-SN"),
            std::string::npos)
      << lines[0];
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(lines[1].rfind("9,Nine,30,3,f,05/07/94,start,", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("9,Nine,30,3,f,05/07/94,intr1,", 0), 0u) << lines[2];
  // A name with a comma is put in quotes.
  EXPECT_EQ(lines[3].rfind("10,\"Ten, Tom\",12,3,m,05/07/94,start,", 0), 0u) << lines[3];
  auto sn_fields = Fields(lines[2], ',');
  ASSERT_EQ(sn_fields.size(), 24u + 11u);
  // Measurement slot k is column 7 + k, after the seven patient and phase columns. A slot that is
  // not valid is left empty here, while the measure command prints it as 0.
  EXPECT_EQ(sn_fields[7 + 1], "");    // SnFop not valid
  EXPECT_EQ(sn_fields[7 + 5], "93");  // SellaNasion
}

// The clinic's older Windows program wrote its names in Windows-1252.
TEST(VxcephExportCsv, Windows1252NamesComeOutInUtf8) {
  TempDir root;
  // The bytes EB and FC are single letters in Windows-1252; the row below expects them as the
  // two-byte UTF-8 pairs C3 AB and C3 BC.
  root.Write("3/patinfo.dat", vx::test::PatientInfoText("Zo\xeb M\xfcller", "3"));
  WriteCase(root, "3", "start", vx::test::ExampleLandmarks());
  auto run = RunVxceph({"export-csv", root.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[1].rfind("3,Zo\xC3\xAB M\xC3\xBCller,12,3,m,05/07/94,start,", 0), 0u) << lines[1];
}

TEST(VxcephAnalysis, BadInputIsOneLineNamingTheFile) {
  TempDir dir;
  WriteCase(dir, "case", "start", vx::test::ExampleLandmarks());
  dir.Write("case/intr1.kel", std::string(256, '\0'));  // a header giving 0 x 0
  dir.Write("case/intr1.ana", vx::EncodePointsFile(vx::test::ExampleLandmarks()));
  dir.Write("case/intr2.kel", vx::test::XRayFile(8, 8));
  dir.Write("case/intr2.ana", "1 2\r\n3 x\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string names;
  };
  // `names` is a part of the error text that must appear. Phase final was never written, so its
  // X-ray is the file reported.
  const Case cases[] = {
      {{"measure", dir.File("case"), "final"}, "final.kel"},
      {{"measure", dir.File("case"), "intr1"}, "intr1.kel: image size 0 x 0 is not valid"},
      {{"report", dir.File("case"), "intr2"}, "intr2.ana: line 2"},
      {{"export-csv", dir.File("no-such-root")}, "no-such-root"},
  };
  for (const auto& c : cases) {
    auto run = RunVxceph(c.args);
    EXPECT_EQ(run.exit_code, 1) << c.names;
    EXPECT_TRUE(IsOneLine(run.err)) << run.err;
    EXPECT_NE(run.err.find(c.names), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// A FIFO or a device in place of a case file is refused at once: an ordinary
// open would wait for a writer for ever (the run is killed after a while).
TEST(VxcephAnalysis, AFifoInPlaceOfACaseFileIsRefusedWithoutHanging) {
  TempDir dir;
  WriteCase(dir, "fifo-xray/case", "start", vx::test::ExampleLandmarks());
  dir.Write("fifo-xray/case/patinfo.dat", vx::test::PatientInfoText("Fi Fo", "7"));
  ::unlink(dir.File("fifo-xray/case/start.kel").c_str());
  // mkfifo fails on a path that exists, so the regular file from WriteCase is unlinked first.
  // Writing that file first also creates the folders.
  ASSERT_EQ(::mkfifo(dir.File("fifo-xray/case/start.kel").c_str(), 0644), 0);
  // This folder is itself the case, with a good X-ray and points, so that report gets as far as
  // the norms. A FIFO there gives the same message as a missing norms file.
  WriteCase(dir, "fifo-norms", "start", vx::test::ExampleLandmarks());
  ::unlink(dir.File("fifo-norms/treatpln.def").c_str());
  ASSERT_EQ(::mkfifo(dir.File("fifo-norms/treatpln.def").c_str(), 0644), 0);
  const std::string xray_case = dir.File("fifo-xray/case");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {{"measure", xray_case, "start"}, 1, "start.kel: not a regular file\n"},
      {{"report", xray_case, "start"}, 1, "start.kel: not a regular file\n"},
      {{"report", dir.File("fifo-norms"), "start"}, 1, "Error opening treatpln.def file\n"},
      {{"to-png", xray_case + "/start.kel", dir.File("out.png")},
       1,
       "start.kel: not a regular file\n"},
      {{"export-csv", dir.File("fifo-xray")}, 0, ""},  // a phase without an X-ray file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    auto run = RunVxceph(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    // The messages start with the scratch folder's path, which differs from run to run, so only
    // the end is compared. The size test comes first because the subtraction would wrap round if
    // the message were shorter than the expected text.
    EXPECT_TRUE(run.err.size() >= c.err.size() &&
                run.err.compare(run.err.size() - c.err.size(), c.err.size(), c.err) == 0)
        << run.err;
  }
}

TEST(VxcephNorms, AgesTheCaseDialogsRefuseAreUsageErrors) {
  // 8 and 151 lie just outside the accepted range, whose ends 9 and 150 are tried below. The long
  // numbers do not fit 32 bits and must be refused, not wrapped into range. Letters after the
  // digits are let through, as in "12abc", but not before them.
  for (const char* age : {"-99999999999", "99999999999", "8", "151", "x12", ""}) {
    auto run = RunVxceph({"norms", age, "m"});
    EXPECT_EQ(run.exit_code, 2) << age << ": " << run.out;
    EXPECT_EQ(run.out, "") << age;
  }
  for (const char* age : {"9", "150", "12abc"})
    EXPECT_EQ(RunVxceph({"norms", age, "m"}).exit_code, 0) << age;
}

// File names in messages are outside input too: a line break or a control
// byte in a folder name is escaped, so every problem stays one line.
TEST(VxcephExportCsv, ControlBytesInFolderNamesAreEscaped) {
  TempDir root;
  // Unescaped, the line feed in this name would split the message and IsOneLine would fail. The
  // expected text has a backslash followed by "n" and by "x01" instead.
  const std::string folder = "bad\nname\x01";
  root.Write(folder + "/patinfo.dat", vx::test::PatientInfoText("Odd", "5"));
  WriteCase(root, folder, "start", vx::test::ExampleLandmarks());
  root.Write(folder + "/start.ana", "12 13\r\n");  // cut short
  auto run = RunVxceph({"export-csv", root.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(IsOneLine(run.err)) << run.err;
  EXPECT_NE(run.err.find("bad\\nname\\x01/start.ana"), std::string::npos) << run.err;
}

TEST(VxcephAnalysis, BadUsageExitsTwo) {
  // The phase must be one of the known names in lower case, and options count as usage too: an
  // unknown analysis or a missing value is refused. The folders named here hold no case; the
  // arguments alone must lead to exit code 2 rather than 1.
  const std::vector<std::vector<std::string>> cases = {
      {"measure", "case"},
      {"measure", "case", "start", "x"},
      {"measure", ".", "intr9"},
      {"report", ".", "START"},
      {"norms", "12"},
      {"export-csv"},
      {"export-csv", "a", "b"},
      {"measure", "--analysis", "nosuch", ".", "start"},
      {"measure", "--analysis", "steiner", ".", "intr9"},
      {"measure", "--analysis"},
  };
  for (const auto& args : cases) {
    auto run = RunVxceph(args);
    EXPECT_EQ(run.exit_code, 2) << args[0] << " " << args.size();
    // The usage text must be that of the command given, which is the first argument in each case.
    EXPECT_NE(run.err.find("usage: vxceph " + args[0]), std::string::npos) << run.err;
  }
}

}  // namespace

namespace {

// The root's clinic folder: Steiner replaced, an analysis of its own on a
// further landmark, and a file with a fault.
void WriteClinicAnalyses(const TempDir& root) {
  // One row takes the place of the built-in's twelve, with a norm of 88 and an SD of 2, so a test
  // can tell from the output which definition was used.
  root.Write("analyses/steiner.txt",
             "analysis steiner\ntitle Our Steiner\nrow SNA = vertex S N A\nnorm SNA 88 2\n");
  root.Write("analyses/ours.txt",
             "analysis ours\ntitle Ours\nscale anatomical\nline SN = through S N\n"
             "row ArSN \"Ar below S-N\" = pdist Ar SN\nnorm ArSN -20 5\n");
  // The landmark Q is unknown, and it stands on the third line, the one the problem report names.
  root.Write("analyses/bad.txt", "analysis bad\ntitle Bad\nrow X = vertex S N Q\n");
}

TEST(VxcephAnalyses, ListsBuiltInAndClinicAnalysesAndTheProblems) {
  auto run = RunVxceph({"analyses"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto builtin = Lines(run.out);
  ASSERT_EQ(builtin.size(), 8u) << run.out;
  for (const std::string& line : builtin) EXPECT_EQ(Fields(line, '\t').back(), "built-in") << line;
  EXPECT_EQ(Fields(builtin[5], '\t')[0], "steiner");
  EXPECT_EQ(Fields(builtin[5], '\t')[1], "Steiner Analysis");
  EXPECT_EQ(Fields(builtin[5], '\t')[3], "12");

  TempDir root;
  WriteClinicAnalyses(root);
  run = RunVxceph({"analyses", root.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto lines = Lines(run.out);
  // The 8 built-in entries, one new analysis and one problem. The clinic's steiner adds no line:
  // it takes over the built-in's place at index 5, while ours goes behind the built-ins. The
  // faulty file is reported in the list and does not make the run fail.
  ASSERT_EQ(lines.size(), 10u) << run.out;
  EXPECT_EQ(lines[5], "steiner\tOur Steiner\t" + root.File("analyses/steiner.txt") + "\t1\tclinic");
  EXPECT_EQ(lines[8], "ours\tOurs\t" + root.File("analyses/ours.txt") + "\t1\tclinic");
  EXPECT_EQ(lines[9],
            "problem\t" + root.File("analyses/bad.txt") + ": line 3: unknown landmark \"Q\"");
}

TEST(VxcephAnalyses, MeasureAndExportUseTheCaseRootsDefinitionsAndTheLmk) {
  TempDir root;
  WriteClinicAnalyses(root);
  root.Write("7/patinfo.dat", vx::test::PatientInfoText("Seven", "7"));
  WriteCase(root, "7", "start", HandWorkedPixels());
  vx::Calibration cal;
  cal.spacing.source = vx::SpacingSource::kTyped;
  cal.spacing.x_mm = cal.spacing.y_mm = 0.2;
  // Anatomical here and in ours.txt, so that analysis gets its millimetres unscaled, while wits
  // further down is brought to the norms' 8 %.
  cal.plane = vx::ScalePlane::kAnatomical;
  root.Write("7/startx.cal", vx::FormatCalibration(cal));
  // Ar 15 mm below S-N (S-N at 100 mm from the bottom, 5 pixels a mm).
  root.Write("7/start.lmk", "Ar 50 87\r\n");

  // Only the case folder is given; the definitions are found in the analyses folder beside it,
  // under the root. Options may also come after the other arguments.
  auto run = RunVxceph({"measure", root.File("7"), "start", "--analysis", "ours"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Ar is at row 87 and S-N at row 12: 75 pixels * 0.2 mm = 15 mm, negative below the line. The
  // deviation is (-15 + 20) / 5 = 1.00.
  EXPECT_EQ(run.out, "Ar below S-N\t1\t-15.00\t-20.00\t5.00\t1.00\n");
  run = RunVxceph({"measure", root.File("7"), "start", "--analysis", "steiner"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The angle is still 90, but the deviation is (90 - 88) / 2 = 1.00 by the clinic's norm, and its
  // single row is the whole output.
  EXPECT_EQ(run.out, "SNA\t1\t90.00\t88.00\t2.00\t1.00\n");
  // Without Ar the row is invalid and has no deviation.
  root.Write("7/start.lmk", "");
  run = RunVxceph({"measure", root.File("7"), "start", "--analysis", "ours"});
  EXPECT_EQ(run.out, "Ar below S-N\t0\t0.00\t-20.00\t5.00\t\n");
  // A .lmk with a fault is bad input naming it.
  root.Write("7/start.lmk", "Ar 50\r\n");
  // The line has a name and one coordinate, two items where three are needed.
  run = RunVxceph({"measure", root.File("7"), "start", "--analysis", "ours"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(IsOneLine(run.err)) << run.err;
  EXPECT_NE(run.err.find("start.lmk: line 1: 2 items"), std::string::npos) << run.err;
  // The built-in analysis the clinic replaced is gone; one it does not know
  // is a usage error naming those there are.
  run = RunVxceph({"measure", root.File("7"), "start", "--analysis", "bad"});
  EXPECT_EQ(run.exit_code, 2);
  // The list keeps the order of the analyses command. An analysis whose file has a fault is not in
  // it and counts as unknown, so asking for it ends with 2, not 1.
  EXPECT_NE(run.err.find("unknown analysis 'bad' (downs, jarabak, mcnamara, ricketts, "
                         "soft-tissue, steiner, tweed, wits, ours)"),
            std::string::npos)
      << run.err;

  // The landmark file was left faulty by the step above and has to be good again for the export.
  root.Write("7/start.lmk", "Ar 50 87\r\n");
  run = RunVxceph({"export-csv", root.path(), "--analysis", "ours", "--analysis", "wits"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  const auto header = Fields(lines[0], ',');
  // Each --analysis adds its rows as columns after the usual 35, in the order given and headed
  // "analysis:row". The 11 Steiner columns stay, although the clinic's own steiner has just one
  // row.
  ASSERT_EQ(header.size(), 24u + 11u + 2u);
  EXPECT_EQ(header[35], "ours:Ar below S-N");
  EXPECT_EQ(header[36], "wits:AO-BO");
  // The last column works out as (1200 + 600) / 50 = 36 mm along the plane, times 1.08 = 38.88.
  const auto row = Fields(lines[1], ',');
  ASSERT_EQ(row.size(), header.size());
  EXPECT_EQ(row[35], "-15.00");
  // A - B = (30, -20) along the occlusal plane (40, -30) / 50, at the norms' 8 %.
  EXPECT_EQ(row[36], vx::FormatFixed2((30 * 40 + -20 * -30) / 50.0 * 1.08));
  run = RunVxceph({"export-csv", root.path(), "--analysis", "nosuch"});
  EXPECT_EQ(run.exit_code, 2);
}

}  // namespace
