// The analyses of definition files in the analysis window, through the real
// program: the Analysis menu's list, one analysis' rows with norms,
// deviations and what is missing, the scale, row highlighting and a faulty
// definition told once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QImage>
#include <algorithm>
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

constexpr int kSize = kFixtureXRaySize;

// 0.2 mm a pixel: whole millimetres land on whole pixels.
CephMarkPoint PixelOf(int x_mm, int y_mm) {
  // Millimetre heights grow upwards and image rows grow downwards, hence the subtraction. On the
  // 512-pixel X-ray, (80, 100) becomes column 400, row 12.
  return {static_cast<std::int16_t>(5 * x_mm), static_cast<std::int16_t>(kSize - 5 * y_mm), 1};
}

// The spacing that PixelOf relies on: 5 pixels of 0.2 mm make one millimetre on both axes.
// Changing one without the other shifts every expected distance, while angles would stay the same.
std::string FifthOfAMillimetre() {
  Calibration cal;
  cal.spacing.source = vx::SpacingSource::kTyped;
  cal.spacing.x_mm = cal.spacing.y_mm = 0.2;
  return FormatCalibration(cal);
}

// S-N level and 80 mm long, A straight below N: SNA 90; Go 60 mm below S.
CephPointSet Landmarks() {
  // Every entered landmark first gets the same spot, then the five that matter are moved to their
  // own places. Articulare is not set here, so the clinic's Ar-Go row stays without a value until
  // a test supplies Ar through start.lmk.
  CephPointSet s{};
  for (int i = 0; i < kEnteredLandmarkCount; ++i) s[i] = PixelOf(5, 5);
  s[kSella] = PixelOf(0, 100);
  s[kNasion] = PixelOf(80, 100);
  s[kPointA] = PixelOf(80, 40);
  s[kGonion] = PixelOf(0, 40);
  s[kGnathion] = PixelOf(40, 10);
  return s;
}

// Anatomical norms: the image's millimetres are compared as they are.
const char* const kClinicAnalysis =
    "analysis clinic\n"
    "title Clinic Check\n"
    "source Made up for this test.\n"
    "scale anatomical\n"
    "decimals 1\n"
    "group Skeletal\n"
    "row SNA = vertex S N A\n"
    "norm SNA 82 4\n"
    "row SGo \"S-Go\" = dist S Go\n"
    "norm SGo range 70 80\n"
    "group Ramus\n"
    "row ArGo \"Ar-Go\" = dist Ar Go\n"
    "norm ArGo 44 5\n"
    "row SN \"S-N\" = dist S N\n";

// A final newline does not produce an extra empty line, but an empty line in the middle is kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// `X,Y:TEXT` lines of a `dump report` file at height y, left to right.
std::vector<std::string> TextsAt(const std::string& report, int y) {
  // The number is kept beside the text so that the sort orders columns by x as integers, putting
  // 90 before 200. Only the first comma and first colon split a line, so a text such as
  // "Skeletal:" keeps its own colon.
  std::vector<std::pair<int, std::string>> found;
  for (const std::string& l : Lines(report)) {
    const auto comma = l.find(','), colon = l.find(':');
    if (std::stoi(l.substr(comma + 1, colon - comma - 1)) != y) continue;
    found.push_back({std::stoi(l.substr(0, comma)), l.substr(colon + 1)});
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(f.second);
  return out;
}

// The y of the line whose first text is `label`; -1 without one.
int YOf(const std::string& report, const std::string& label) {
  // The whole text after the first colon must match, so "S-N" does not find "SNA", and the first
  // match in dump order wins. A missing label gives -1, for which TextsAt normally finds no texts,
  // so the comparison in the test fails.
  for (const std::string& l : Lines(report)) {
    const auto comma = l.find(','), colon = l.find(':');
    if (l.substr(colon + 1) == label) return std::stoi(l.substr(comma + 1, colon - comma - 1));
  }
  return -1;
}

// Compares whole texts, not parts of them. A sentence of which only a piece is known has to be
// searched for line by line, as the scale check does.
bool Contains(const std::string& report, const std::string& text) {
  for (const std::string& l : Lines(report))
    if (l.substr(l.find(':') + 1) == text) return true;
  return false;
}

// A missing tool marks the test as failed but does not stop it: a path is still returned so that
// the callers have something to run.
std::string Tool(const char* name) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    const std::string p = std::string(dir) + name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  ADD_FAILURE() << name << " not found: install poppler-utils (scripts/setup-debian.sh)";
  return std::string("/usr/bin/") + name;
}

// Reads the "Pages:" line of pdfinfo; stoi skips the blanks between the label and the number.
// Without such a line the result is -1, which no expected page count matches.
int PdfPages(const std::string& pdf) {
  for (const std::string& l : Lines(RunProgram(Tool("pdfinfo"), {pdf}).out))
    if (l.rfind("Pages:", 0) == 0) return std::stoi(l.substr(6));
  return -1;
}

// The -layout option keeps the columns of a table row on one text line, which PdfRow depends on.
// The final "-" sends the text to standard output, where RunProgram collects it.
std::string PdfText(const std::string& pdf) {
  return RunProgram(Tool("pdftotext"), {"-layout", pdf, "-"}).out;
}

// The words of the PDF text's line that starts with `label`.
std::vector<std::string> PdfRow(const std::string& text, const std::string& label) {
  // The first matching line wins, so a caller must cut the text down when a label occurs in
  // several tables. Splitting at blanks turns a norm such as "82.0 ± 4.0" into three words. An
  // empty result means that no line starts with the label.
  for (const std::string& l : Lines(text)) {
    std::istringstream in(l);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (!words.empty() && words[0] == label) return words;
  }
  return {};
}

// Each test gets its own drive, while all runs within a test share it. Files that one run saves,
// such as landmarks or the chosen analyses, are therefore there for the next run.
class AnalysisWindowTest : public ::testing::Test {
 protected:
  ScratchDrive drive;

  // The definition goes into the analyses folder beside the case folder, not into the case. No
  // start.lmk is written, so tests that need further landmarks must add them before their run.
  void SetUp() override {
    drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
    Put("treatpln.def", NormsFileText("12", "f"));
    Put("start.kel", DiagonalXRayFile(kSize, kSize));
    Put("startx.cal", FifthOfAMillimetre());
    Put("start.ana", EncodePointsFile(Landmarks()));
    drive.Write("vorantix/analyses/clinic.txt", kClinicAnalysis);
  }
  void Put(const std::string& name, const std::string& bytes) const {
    drive.Write("vorantix/1042/" + name, bytes);
  }
  std::string Dumped(const std::string& name) const { return ReadFile(drive.path() + "/" + name); }
  // Every run opens the case and loads the start phase before the given script, so a script can
  // begin directly with image-window commands.
  ScriptRun Run(const std::string& script) const {
    return drive.Run(kOpenCase + kLoadStart + script);
  }
  // The menu command of the analysis `id` as the first run lists them.
  int CommandOf(const std::string& id) {
    // Commands are numbered from 2000 in the order of the list, so clinic, ninth in it, is 2008.
    // Looking the number up costs a program run of its own, but keeps the tests independent of how
    // many built-in analyses come first.
    ScriptRun run = Run("dump state @/list.txt\n");
    EXPECT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    std::istringstream ids(drive.State("list.txt")["plan.analyses"]);
    int k = 0;
    for (std::string s; ids >> s; ++k)
      if (s == id) return 2000 + k;
    ADD_FAILURE() << "no analysis " << id;
    return 0;
  }
};

// The fixed report has its own command, 156, and counts as one of the choices: it is checked at
// the start, loses its check when an analysis is shown and gets it back when picked again.
TEST_F(AnalysisWindowTest, TheMenuListsTheReportThenEveryAnalysisOneChecked) {
  ScriptRun run = Run("dump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto s = drive.State("s.txt");
  // The built-in ones in file order, the clinic's new one last.
  EXPECT_EQ(s["plan.analyses"],
            "downs jarabak mcnamara ricketts soft-tissue steiner tweed wits clinic");
  EXPECT_EQ(s["plan.shown"], "report");
  EXPECT_EQ(s["image.menu.156"], "1,0");

  const int clinic = CommandOf("clinic");
  // One script shows clinic, then downs (2000), then the report (156), with a state dump after
  // each, so every switch is checked from a different starting choice.
  run = Run("menu image " + std::to_string(clinic) + "\ndump state @/a.txt\ndump report @/a.rep\n" +
            "menu image 2000\ndump state @/b.txt\nmenu image 156\ndump state @/c.txt\n"
            "dump report @/c.rep\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(drive.State("a.txt")["plan.shown"], "clinic");
  // Nine analysis items with the one at index 8, clinic, checked. With the report shown the index
  // is -1, so no analysis keeps a check beside it.
  EXPECT_EQ(drive.State("a.txt")["image.analysisitems"], "9,8");
  EXPECT_EQ(drive.State("c.txt")["image.analysisitems"], "9,-1");
  EXPECT_EQ(drive.State("a.txt")["image.menu.156"], "0,0");
  EXPECT_EQ(drive.State("b.txt")["plan.shown"], "downs");
  EXPECT_EQ(drive.State("c.txt")["plan.shown"], "report");
  EXPECT_EQ(drive.State("c.txt")["image.menu.156"], "1,0");
  EXPECT_TRUE(Contains(Dumped("a.rep"), "Clinic Check"));
  EXPECT_TRUE(Contains(Dumped("c.rep"), "Corvane D.D.S., M.S. Analysis"));
}

// The expected deviations follow from the landmarks. SNA is 90 against 82 ± 4, so (90 - 82) / 4 =
// +2.0. S-Go is 60 against 70 to 80, whose middle is 75 and half width 5, so (60 - 75) / 5 = -3.0.
TEST_F(AnalysisWindowTest, RowsShowValueNormDeviationAndWhatIsMissing) {
  const int clinic = CommandOf("clinic");
  ScriptRun run = Run("menu image " + std::to_string(clinic) + "\ndump report @/a.rep\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::string rep = Dumped("a.rep");
  using V = std::vector<std::string>;
  EXPECT_EQ(TextsAt(rep, YOf(rep, "Skeletal:")), V{"Skeletal:"});
  EXPECT_EQ(TextsAt(rep, YOf(rep, "SNA")), (V{"SNA", "90.0", "deg", "82.0 \xC2\xB1 4.0", "+2.0"}));
  // A range: its middle and half width make the SD.
  EXPECT_EQ(TextsAt(rep, YOf(rep, "S-Go")), (V{"S-Go", "60.0", "mm", "70.0 to 80.0", "-3.0"}));
  // Ar-Go has a norm in the definition, yet without Ar the row shows only what it needs.
  EXPECT_EQ(TextsAt(rep, YOf(rep, "Ar-Go")), (V{"Ar-Go", "needs Ar"}));
  // No norm is defined for S-N, so the row ends after the unit.
  EXPECT_EQ(TextsAt(rep, YOf(rep, "S-N")), (V{"S-N", "80.0", "mm"}));
  EXPECT_TRUE(Contains(rep, "Norms: Made up for this test."));
  bool scale = false;
  for (const std::string& l : Lines(rep))
    scale = scale || l.find("anatomical") != std::string::npos;
  EXPECT_TRUE(scale) << rep;
}

// The first run only finds out at which heights the rows are drawn. The second repeats the same
// display, so the heights still hold for its clicks.
TEST_F(AnalysisWindowTest, ClicksHighlightRowsNotHeadingsAndANewComputationClearsThem) {
  const int clinic = CommandOf("clinic");
  ScriptRun run = Run("menu image " + std::to_string(clinic) + "\ndump report @/a.rep\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::string rep = Dumped("a.rep");
  // Clicks two pixels below the y of the row's text, which lands inside the row.
  auto at = [&](const char* label) {
    return "planclick 30 " + std::to_string(YOf(rep, label) + 2) + "\n";
  };
  // The image window is captured before the first click and again while SNA and S-N are
  // highlighted, so the two pictures differ by the highlighting.
  run =
      Run("menu image " + std::to_string(clinic) + "\ndump window image @/x0.png\n" + at("SNA") +
          at("Ramus:") + at("S-N") +
          "dump state @/s1.txt\ndump window plan @/w.png\ndump window image @/x1.png\n" +
          at("SNA") + "dump state @/s2.txt\nmenu image 131\nmenu image 131\ndump state @/s3.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // One digit for each row in definition order: SNA, S-Go, Ar-Go, S-N. The click on "Ramus:"
  // changes nothing, and headings take up no digit. The fixed report's own highlights, on the next
  // line, stay untouched.
  EXPECT_EQ(drive.State("s1.txt")["plan.analysishighlight"], "1001");
  EXPECT_EQ(drive.State("s1.txt")["plan.highlight"], "0000000000000000");
  // A second click on SNA takes its highlight off again and leaves S-N alone.
  EXPECT_EQ(drive.State("s2.txt")["plan.analysishighlight"], "0001");
  EXPECT_EQ(drive.State("s3.txt")["plan.analysishighlight"], "0000");
  const QImage w(QString::fromStdString(drive.path() + "/w.png"));
  ASSERT_FALSE(w.isNull());
  // The sample at x = 3 lies in the left margin, where a highlighted row is red; the S-Go row, not
  // clicked, is the counter-check.
  EXPECT_EQ(w.pixel(3, YOf(rep, "SNA") + 3), qRgb(255, 0, 0));
  EXPECT_NE(w.pixel(3, YOf(rep, "S-Go") + 3), qRgb(255, 0, 0));
  // SNA's arms on the X-ray: N-A runs down client x = 200 (N at 6, A at 156).
  const QImage x0(QString::fromStdString(drive.path() + "/x0.png"));
  const QImage x1(QString::fromStdString(drive.path() + "/x1.png"));
  ASSERT_FALSE(x0.isNull() || x1.isNull());
  // N and A are both at image column 400, which is client column 200 at half size. Row 100 lies
  // between their rows 6 and 156, so the yellow arm passes through it.
  EXPECT_EQ(x1.pixel(200, 100), qRgb(255, 255, 0));
  EXPECT_NE(x0.pixel(200, 100), qRgb(255, 255, 0));
}

// The faulty row is the fourth line of the file and names a landmark, Zz, that does not exist.
// Both facts must appear in the message so that a user can find the mistake.
TEST_F(AnalysisWindowTest, AFaultyDefinitionIsToldOnceWithItsLineAndTheOthersLoad) {
  drive.Write("vorantix/analyses/bad.txt",
              "analysis bad\ntitle Bad\nscale anatomical\nrow X = vertex S N Zz\n");
  // The script goes on after the dump with a main-window command and a pick, so a message told
  // again later would show up in the box count.
  ScriptRun run = Run("dump state @/s.txt\nanswer Yes\nmenu main 102\npick 103 0\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::vector<std::string> boxes = run.Lines("BOX ANALYSIS DEFINITION ERROR|");
  ASSERT_EQ(boxes.size(), 1u) << run.Joined();
  EXPECT_NE(boxes[0].find("bad.txt: line 4:"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("Zz"), std::string::npos) << boxes[0];
  // The faulty analysis is left out of the list, while the clinic's valid file in the same folder
  // still loads.
  EXPECT_EQ(drive.State("s.txt")["plan.analyses"],
            "downs jarabak mcnamara ricketts soft-tissue steiner tweed wits clinic");
}

// The check list: lines of the catalog, soft tissue (4) and the clinic's (8)
// checked by picking them.
const std::string kChooseSoftTissueAndClinic =
    "menu image 155\npick 301 4\npick 301 8\npick 301 0\npick 301 0\ndump texts dialog @/list.txt\n"
    "press 302\n";

// Four landmarks are missing for the two chosen analyses, so the entry ends with the fourth click.
// The answer to the save question is given before that click, because the click is what brings up
// the box.
TEST_F(AnalysisWindowTest, EntryAsksForWhatTheChosenAnalysesLackInOrderAndSavesTheLmk) {
  ScriptRun run = Run(kChooseSoftTissueAndClinic + "dump state @/p1.txt\nclick 100 100\n" +
                      "dump state @/p2.txt\nclick 110 100\nclick 120 100\nanswer Yes\n" +
                      "click 130 100\ndump state @/done.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::string list = Dumped("list.txt");
  EXPECT_NE(list.find("control 301[4]:[x] Soft Tissue Analysis"), std::string::npos) << list;
  EXPECT_NE(list.find("control 301[8]:[x] Clinic Check"), std::string::npos) << list;
  // A pick toggles its line: the first line was picked twice and is unchecked again.
  EXPECT_NE(list.find("control 301[0]:[ ] Downs Analysis"), std::string::npos) << list;
  auto p1 = drive.State("p1.txt");
  EXPECT_EQ(p1["dialogs"], "PlaceAnaF");
  EXPECT_EQ(p1["image.pointname"],
            "Articulare (Ar)\\nwhere the back of the ramus crosses the basi-occiput");
  // The state dump writes a line break as a backslash and an n, so the name and its break take 27
  // characters. The description after them is left out of the comparison.
  EXPECT_EQ(drive.State("p2.txt")["image.pointname"].substr(0, 27), "Soft Tissue Glabella (G')\\n");
  EXPECT_EQ(run.Lines("BOX SAVE PLAN").size(), 1u);
  auto done = drive.State("done.txt");
  EXPECT_EQ(done["image.dialogs"], "");
  // Clicks are in client pixels and landmarks in image pixels, twice as many: a click at (110,
  // 100) is stored as (220, 200).
  EXPECT_EQ(done["image.extra"], "Ar:200,200 G':220,200 N':240,200 Cm:260,200");
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "start.lmk")),
            "Ar 200 200\r\nG' 220 200\r\nN' 240 200\r\nCm 260 200\r\n");
  // The 22 are as they were.
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "start.ana")), EncodePointsFile(Landmarks()));
}

TEST_F(AnalysisWindowTest, TheChoiceIsRememberedAndNothingMissingIsSaid) {
  // All four landmarks the two analyses lack are already on file, so confirming the choice brings
  // the message instead of the entry dialog.
  Put("start.lmk", "Ar 200 200\r\nG' 220 200\r\nN' 240 200\r\nCm 260 200\r\n");
  ScriptRun run = Run(kChooseSoftTissueAndClinic);
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX NO POINTS TO ENTER").size(), 1u) << run.Joined();
  // A new run on the same drive: the checks can only come from what the run before it saved.
  run = Run("menu image 155\ndump texts dialog @/list.txt\npress 303\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::string list = Dumped("list.txt");
  EXPECT_NE(list.find("control 301[4]:[x] Soft Tissue Analysis"), std::string::npos) << list;
  EXPECT_NE(list.find("control 301[8]:[x] Clinic Check"), std::string::npos) << list;
  EXPECT_EQ(drive.State("s.txt")["image.dialogs"], "");
  // Nothing checked: OK is refused, the dialog stays.
  run = Run("menu image 155\npick 301 4\npick 301 8\npress 302\npress 303\n");
  // The two picks removed the remembered checks, which is what left nothing selected.
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX NO ANALYSIS SELECTED").size(), 1u) << run.Joined();
}

TEST_F(AnalysisWindowTest, FurtherLandmarksAreNamedEditedAndTakenBackLikeTheOthers) {
  Put("start.lmk", "Ar 200 200\r\n");
  const int clinic = CommandOf("clinic");
  // Ar at image (200, 200) is drawn at client (100, 100), so the click at (101, 101) picks it up
  // from one pixel away. Dropping it at (150, 120) stores (300, 240), exactly twice the drop
  // point, so the offset of the first click is not carried along.
  ScriptRun run = Run("menu image " + std::to_string(clinic) + "\nmenu image 127\n" +
                      "dump texts image @/names.txt\nmenu image 131\nclick 101 101\n" +
                      "move 150 120\nclick 150 120\ndump state @/moved.txt\n" +
                      "dump report @/moved.rep\nkey image ctrl+z\ndump state @/back.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::string names = Dumped("names.txt");
  EXPECT_NE(names.find(":Ar\n"), std::string::npos) << names;
  EXPECT_EQ(drive.State("moved.txt")["image.extra"], "Ar:300,240");
  // Ar-Go has its value, norm and deviation now.
  const std::string rep = Dumped("moved.rep");
  // Label, value, unit, norm and deviation; without Ar the row had only two texts.
  EXPECT_EQ(TextsAt(rep, YOf(rep, "Ar-Go")).size(), 5u) << rep;
  EXPECT_EQ(drive.State("back.txt")["image.extra"], "Ar:200,200");
}

TEST_F(AnalysisWindowTest, PrintCaseAddsTheShownAnalysisOrThoseChosenOnFurtherPages) {
  const int clinic = CommandOf("clinic");
  // The one on screen is checked at first.
  ScriptRun run = Run("menu image " + std::to_string(clinic) +
                      "\nfile @/one.pdf\nmenu main 105\ndump texts dialog @/list.txt\npress 302\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_NE(Dumped("list.txt").find("control 301[8]:[x] Clinic Check"), std::string::npos);
  const std::string one = PdfText(drive.path() + "/one.pdf");
  // The fixed report takes the first page and the clinic's analysis the second.
  EXPECT_EQ(PdfPages(drive.path() + "/one.pdf"), 2);
  for (const char* s :
       {"Corvane D.D.S., M.S. Analysis", "Clinic Check", "Deviation from norm (Dev, in SD)",
        "Norms: Made up for this test.", "page 1 of 2", "page 2 of 2", "Skeletal"})
    EXPECT_NE(one.find(s), std::string::npos) << s << "\n" << one;
  using V = std::vector<std::string>;
  // Page 1 holds the Steiner table's SNA too: the clinic's comes after its title.
  const std::string clinic_page = one.substr(one.find("Clinic Check"));
  // The printed row puts the unit last, unlike the window, where it follows the value.
  EXPECT_EQ(PdfRow(clinic_page, "SNA"),
            (V{"SNA", "90.0", "82.0", "\xC2\xB1", "4.0", "+2.0", "deg"}));
  EXPECT_EQ(PdfRow(clinic_page, "Ar-Go"), (V{"Ar-Go", "needs", "Ar"}));
  EXPECT_EQ(one.find("Downs Analysis"), std::string::npos);

  // Every analysis: as many pages as they need, each titled and numbered.
  std::string picks;
  for (int k = 0; k < 8; ++k) picks += "pick 301 " + std::to_string(k) + "\n";
  run = Run("menu image " + std::to_string(clinic) + "\nfile @/all.pdf\nmenu main 105\n" + picks +
            "press 302\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const int pages = PdfPages(drive.path() + "/all.pdf");
  // Only a lower limit, since the number of pages depends on how the tables fill them; the "page n
  // of n" check below ties the printed numbering to the real count.
  EXPECT_GE(pages, 3);
  const std::string all = PdfText(drive.path() + "/all.pdf");
  for (const char* s : {"Downs Analysis", "Jarabak Analysis", "McNamara Analysis",
                        "Ricketts Summary", "Soft Tissue Analysis", "Steiner Analysis",
                        "Tweed Analysis", "Wits Appraisal", "Clinic Check"})
    EXPECT_NE(all.find(s), std::string::npos) << s;
  EXPECT_NE(all.find("page " + std::to_string(pages) + " of " + std::to_string(pages)),
            std::string::npos);
  // CANCEL prints nothing.
  run = Run("file @/none.pdf\nmenu main 105\npress 303\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // A nonzero result from access means that the file does not exist.
  EXPECT_NE(::access((drive.path() + "/none.pdf").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace vx::test
