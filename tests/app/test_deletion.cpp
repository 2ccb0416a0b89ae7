// Delete X-Ray, Delete Photo and Delete Case through the real program: what
// goes into the bin goes whole and byte for byte, what stays stays, a move
// that fails removes nothing, and the windows follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "casefiles/norms_file.h"
#include "casefiles/points_file.h"
#include "image/phase_image.h"
#include "vorantix_script.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

// Runs the program with scripts of menu and dialog ids, then judges the outcome from the message
// boxes it logged, the state it dumped and the files on disk. The fixture writes a case with two
// phases and remembers the bytes it put there, so a moved or kept file can be compared with what
// was written. A script gives its answer before the step that raises the question. Runs within one
// test share a drive, so a later run sees what an earlier one left behind.
constexpr int kW = 320;
constexpr int kH = 240;

std::string PhotoFile() {
  PhaseImage img;
  img.width = kW;
  img.height = kH;
  // Each pixel holds index 1, the second of the two colours set below, so the palette must keep at
  // least two entries.
  img.pixels.assign(static_cast<std::size_t>(kW) * kH, 1);
  img.colours = {{200, 40, 40}, {40, 200, 40}};
  return Bytes(EncodePhaseImage(img, true));
}

CephPointSet Landmarks() {
  CephPointSet s{};
  // Twenty distinct points marked 1, from (40, 30) to (249, 163) at i = 19, so they lie within the
  // 320 x 240 image. Any further entries keep the zeros of the initialiser.
  for (int i = 0; i < 20; ++i)
    s[i] = CephMarkPoint{static_cast<std::int16_t>(40 + 11 * i),
                         static_cast<std::int16_t>(30 + 7 * i), 1};
  return s;
}

class DeletionTest : public ::testing::Test {
 protected:
  ScratchDrive drive;
  // Keys are relative to the case folder. An entry stays after the program moves its file, since
  // it records the expected bytes and not the current place.
  std::map<std::string, std::string> files;  // name -> bytes, as written

  void SetUp() override {
    // The patient record does not pass through Put, so `files` has no entry for it and tests look
    // for patinfo.dat separately.
    drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
    Put("treatpln.def", NormsFileText("12", "f"));
    // Ten files for each phase. Delete X-Ray takes nine and leaves the upp.kel scan; Delete Photo
    // takes six and leaves .kel, .ana, i.dat and x.cal.
    for (const char* stem : {"start", "final"}) {
      const std::string s = stem;
      Put(s + ".kel", DiagonalXRayFile(kW, kH));
      Put(s + "p.kel", PhotoFile());
      Put(s + "upp.kel", PhotoFile());
      Put(s + ".ana", EncodePointsFile(Landmarks()));
      Put(s + "i.dat", "120  0  256\r\n100  0  256\r\n");
      // Plain text stands in this file and in s.kel, as the tests here move them without loading
      // them as projections. The stem makes the bytes differ between the phases.
      Put(s + "d.kel", "projected " + s);
      Put(s + "d.dat", "1  2  3\n4  5  6\n");
      Put(s + "s.kel", "mandibular " + s);
      Put(s + "s.dat", "1  2\n");
      Put(s + "x.cal", "SPACING_SOURCE=film\r\n");
    }
  }
  // Files in the case folder that a test wants compared must be written through here, or the loops
  // over `files` miss them.
  void Put(const std::string& name, const std::string& bytes) {
    drive.Write("vorantix/1042/" + name, bytes);
    files[name] = bytes;
  }
  std::string Case() const { return drive.CaseRoot() + "/1042"; }
  bool InCase(const std::string& name) const { return fs::exists(Case() + "/" + name); }
  // The one folder below `parent`, or empty.
  static std::string OnlyFolder(const std::string& parent) {
    // Counts entries of either kind, file or folder. A missing parent sets `ec` and leaves the
    // list empty, so no bin and two bins both give the empty string.
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(parent, ec)) found.push_back(e.path().string());
    return found.size() == 1 ? found[0] : std::string();
  }
  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    // Throws if the folder does not exist, so callers first assert that OnlyFolder found one.
    for (const auto& e : fs::directory_iterator(folder))
      out.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets the result be compared with a list, which must
    // itself be in byte order ('.' sorts before letters, so start.kel precedes startd.dat).
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(DeletionTest, DeleteXRayOfTheLoadedPhaseMovesItsFilesAndEmptiesTheWindow) {
  // In the phase choice 103 picks the start phase and 112 the final one; 101 accepts it and brings
  // up the question.
  const ScriptRun run =
      drive.Run(kOpenCase + kLoadStart + "menu image 124\npress 103\nanswer Yes\npress 101\n" +
                "dump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto questions = run.Lines("BOX DELETE X-RAY|");
  ASSERT_EQ(questions.size(), 1u) << run.Joined();
  for (const char* name : {"start.kel", "start.ana", "starti.dat", "startp.kel", "startd.kel",
                           "startd.dat", "starts.kel", "starts.dat", "startx.cal"})
    EXPECT_NE(questions[0].find(name), std::string::npos) << name;
  EXPECT_EQ(questions[0].find("startupp.kel"), std::string::npos);
  EXPECT_NE(questions[0].find("Pre-Treatment phase"), std::string::npos);

  const std::string bin = OnlyFolder(Case() + "/deleted");
  ASSERT_FALSE(bin.empty());
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(fs::path(bin).filename().string().rfind("start-", 0), 0u) << bin;
  // Only the length of the time stamp is checked, 21 characters in all, because its digits change
  // with each run.
  EXPECT_EQ(fs::path(bin).filename().string().size(), std::string("start-YYYYMMDD-HHMMSS").size());
  const std::vector<std::string> moved = {"start.ana",  "start.kel",  "startd.dat",
                                          "startd.kel", "starti.dat", "startp.kel",
                                          "starts.dat", "starts.kel", "startx.cal"};
  EXPECT_EQ(Names(bin), moved);
  for (const std::string& name : moved) {
    // Names in `moved` must match those written by SetUp: operator[] would add an empty entry for
    // an unknown one.
    EXPECT_EQ(ReadFile(bin + "/" + name), files[name]) << name;
    EXPECT_FALSE(InCase(name)) << name;
  }
  EXPECT_TRUE(InCase("startupp.kel"));
  EXPECT_TRUE(InCase("final.kel"));

  auto s = drive.State("s.txt");
  EXPECT_EQ(s["output.last"], bin);
  EXPECT_EQ(s["image.size"], "0x0");
  EXPECT_EQ(s["image.title"], "Image");
  EXPECT_EQ(s["case.phase"], "NONE");
  EXPECT_EQ(s["plan.analysis"], "0");
  // A valid point ends in ",1", but a y that begins with 1 would match as well, so the coordinates
  // have to be cleared along with the flags.
  EXPECT_EQ(s["image.points0"].find(",1"), std::string::npos);
  // The second number is 1 for a grayed item, the first 1 for a checked one. Without an image
  // these commands are unchecked and grayed.
  for (const char* id : {"128", "141", "134", "130", "138", "139", "140", "143", "147", "148"})
    EXPECT_EQ(s[std::string("image.menu.") + id], "0,1") << id;
  // Loading a plan stays enabled, so another phase can still be opened.
  EXPECT_EQ(s["image.menu.125"], "0,0");
}

TEST_F(DeletionTest, DeleteXRayOfAnotherPhaseLeavesTheLoadedOneAlone) {
  const ScriptRun run =
      drive.Run(kOpenCase + kLoadStart + "menu image 124\npress 112\nanswer Yes\npress 101\n" +
                "dump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_FALSE(InCase("final.kel"));
  EXPECT_TRUE(InCase("start.kel"));
  auto s = drive.State("s.txt");
  // The loaded start image is still up although the final phase's files are gone.
  EXPECT_EQ(s["image.size"], std::to_string(kW) + "x" + std::to_string(kH));
  EXPECT_EQ(s["case.phase"].substr(0, 5), "start");
}

TEST_F(DeletionTest, NoCancelAndAFailingMoveRemoveNothing) {
  struct Step {
    const char* name;
    std::string script;
    const char* box;  // a box that must appear, or ""
  };
  // The cases run in order on one drive, each relying on the earlier ones having removed nothing.
  // The blocked bin comes last because its file stays in place.
  const std::vector<Step> cases = {
      {"answered No", "menu image 124\npress 103\nanswer No\npress 101\n", "BOX DELETE X-RAY|"},
      {"phase choice cancelled", "menu image 124\npress 102\n", ""},
      {"photo answered No", "menu image 135\npress 103\nanswer No\npress 101\n",
       "BOX DELETE PHOTO|"},
      // A file where the bin folder has to be: nothing can be moved there.
      {"bin blocked", "menu image 124\npress 103\nanswer Yes\npress 101\n",
       "BOX FILE DELETE ERROR|"},
  };
  for (const Step& c : cases) {
    // Going through Put also enters the blocking file in `files`, so the loop below checks that it
    // survives unchanged.
    if (std::string(c.name) == "bin blocked") Put("deleted", "not a folder");
    const ScriptRun run = drive.Run(kOpenCase + kLoadStart + c.script + "dump state @/s.txt\n");
    ASSERT_EQ(run.exit_code, 0) << c.name << "\n" << run.Joined() << run.err;
    if (*c.box != '\0') {
      EXPECT_EQ(run.Lines(c.box).size(), 1u) << c.name << "\n" << run.Joined();
    }
    for (const auto& [name, bytes] : files)
      EXPECT_EQ(ReadFile(Case() + "/" + name), bytes) << c.name << " " << name;
    EXPECT_EQ(drive.State("s.txt")["image.size"], std::to_string(kW) + "x" + std::to_string(kH))
        << c.name;
  }
}

// Enter in any of the three questions keeps what is there.
TEST_F(DeletionTest, EveryDeleteQuestionDefaultsToNo) {
  // The first two questions follow a phase choice, so their answer comes just before press 101;
  // Delete Case asks at once, so its answer precedes the menu command.
  const ScriptRun run =
      drive.Run(kOpenCase + kLoadStart + "menu image 124\npress 103\nanswer No\npress 101\n" +
                "menu image 135\npress 103\nanswer No\npress 101\n" + "answer No\nmenu main 104\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto boxes = run.Lines("BOX DELETE ");
  ASSERT_EQ(boxes.size(), 3u) << run.Joined();
  for (const std::string& box : boxes) {
    // The box line ends with its buttons, the default among them, and then the answer given. The
    // default is read from there, as the script answers No outright.
    const std::string tail = "|question|YesNo(default No)|No";
    // A shorter line would make the unsigned subtraction below wrap and substr throw.
    ASSERT_GE(box.size(), tail.size());
    EXPECT_EQ(box.substr(box.size() - tail.size()), tail) << box;
  }
  EXPECT_TRUE(fs::exists(Case() + "/start.kel"));
}

TEST_F(DeletionTest, DeletePhotoMovesTheScanTheAlignedPhotoAndTheProjections) {
  const ScriptRun run =
      drive.Run(kOpenCase + kLoadStart + "dump state @/before.txt\nmenu image 135\n" +
                "press 103\nanswer Yes\npress 101\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // The aligned photo is on show beforehand, so the view of 0 checked later is a real change back
  // to the X-ray.
  EXPECT_EQ(drive.State("before.txt")["image.view"], "2");
  const std::string bin = OnlyFolder(Case() + "/deleted");
  ASSERT_FALSE(bin.empty());
  const std::vector<std::string> moved = {"startd.dat", "startd.kel", "startp.kel",
                                          "starts.dat", "starts.kel", "startupp.kel"};
  EXPECT_EQ(Names(bin), moved);
  for (const std::string& name : moved) EXPECT_EQ(ReadFile(bin + "/" + name), files[name]) << name;
  for (const char* kept : {"start.kel", "start.ana", "starti.dat", "startx.cal", "finalupp.kel"})
    EXPECT_TRUE(InCase(kept)) << kept;
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["image.view"], "0");
  EXPECT_EQ(s["image.menu.141"], "1,0");
  EXPECT_EQ(s["image.menu.134"], "0,0");
  // The landmarks are not part of the photo, so the analysis stays loaded.
  EXPECT_EQ(s["image.analysis"], "1");
}

TEST_F(DeletionTest, DeleteCaseMovesTheFolderAndClosesItsWindows) {
  const ScriptRun run =
      drive.Run(kOpenCase + kLoadStart + "answer Yes\nmenu main 104\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto questions = run.Lines("BOX DELETE CASE|");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(questions[0].find("Jane Doe (ID# 1042)"), std::string::npos) << questions[0];
  EXPECT_FALSE(fs::exists(Case()));
  // This bin lies beside the cases and not inside one, since a folder cannot be moved into itself.
  const std::string bin = OnlyFolder(drive.CaseRoot() + "/deleted");
  ASSERT_FALSE(bin.empty());
  EXPECT_EQ(fs::path(bin).filename().string().rfind("1042-", 0), 0u) << bin;
  // The bin entry is the case folder under its new name.
  for (const auto& [name, bytes] : files) EXPECT_EQ(ReadFile(bin + "/" + name), bytes) << name;
  EXPECT_TRUE(fs::exists(bin + "/patinfo.dat"));
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["case.defined"], "0");
  EXPECT_EQ(s["patient.name"], "");
  EXPECT_EQ(s["windows"].find("Vorantix:IMAGE"), std::string::npos) << s["windows"];
  EXPECT_EQ(s["windows"].find("Vorantix:PLAN"), std::string::npos);
  // While the case is open the working directory is its own folder; after the move it must be the
  // case root, as the old folder is gone.
  EXPECT_EQ(s["cwd"], "/vorantix");
  EXPECT_EQ(s["output.last"], bin);
}

TEST_F(DeletionTest, DeleteCaseThatCannotMoveKeepsTheCaseOpen) {
  // Written directly because Put would place it inside the case folder, where it would not block
  // this bin.
  drive.Write("vorantix/deleted", "a file where the bin has to be");
  const ScriptRun run =
      drive.Run(kOpenCase + kLoadStart + "answer Yes\nmenu main 104\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX FILE DELETE ERROR|Unable to move the case into the bin").size(), 1u)
      << run.Joined();
  for (const auto& [name, bytes] : files) EXPECT_EQ(ReadFile(Case() + "/" + name), bytes) << name;
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["case.defined"], "1");
  // A failed move must leave the program in the case folder with the image still loaded, not half
  // closed.
  EXPECT_EQ(s["cwd"], "/vorantix/1042");
  EXPECT_EQ(s["image.size"], std::to_string(kW) + "x" + std::to_string(kH));
}

TEST_F(DeletionTest, DeleteCaseRefusalsAndNo) {
  {
    // Unlike the other scripts this one does not open a case, so the command is refused without a
    // question.
    const ScriptRun run = drive.Run("press 101\nmenu main 104\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined();
    EXPECT_EQ(run.Lines("BOX NO CASE DEFINED|").size(), 1u);
  }
  {
    const ScriptRun run = drive.Run(kOpenCase + "answer No\nmenu main 104\ndump state @/s.txt\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined();
    EXPECT_TRUE(fs::exists(Case() + "/patinfo.dat"));
    // Answering No must not even create an empty bin.
    EXPECT_FALSE(fs::exists(drive.CaseRoot() + "/deleted"));
    EXPECT_EQ(drive.State("s.txt")["case.defined"], "1");
  }
}

}  // namespace
}  // namespace vx::test
