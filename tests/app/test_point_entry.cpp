// Landmark entry and editing through the real program: the point-entry
// dialog's buttons, fast and normal entry, the FOP guide line, saving or
// dropping the entered plan, zoomed clicks and edit mode.
#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "casefiles/norms_file.h"
#include "casefiles/points_file.h"
#include "ceph/landmarks.h"
#include "image/phase_image.h"
#include "vorantix_script.h"

namespace vx::test {
namespace {

// Size of the X-ray file the program loads. It does not bound the landmarks: the edit test drags
// one to client (400, 300) and expects (800, 600) to be stored.
constexpr int kW = 640;
constexpr int kH = 480;

// A mouse position in the image window, not a stored landmark. In the normal view the stored value
// is twice as large, while in the zoomed view it is the client position plus the image origin.
struct Client {
  int x, y;
};

// Client positions of the 20 entered landmarks, all distinct.
Client ClickOf(int i) { return {20 + 11 * i, 30 + 9 * i}; }

// Ends with a newline, so script commands can be joined by plain concatenation.
std::string Click(Client c) {
  return "click " + std::to_string(c.x) + " " + std::to_string(c.y) + "\n";
}

// Clicks for landmarks first..last-1 in fast entry.
std::string FastClicks(int first, int last) {
  // The range is half open, so FastClicks(0, 19) followed by FastClicks(19, 20) makes the full 20
  // clicks. That split leaves room to queue an answer before the last click, which raises the save
  // question.
  std::string s;
  for (int i = first; i < last; ++i) s += Click(ClickOf(i));
  return s;
}

// The landmark set those clicks make in the normal view (client x 2).
CephPointSet EnteredSet() {
  // Value initialisation leaves slots 20 and 21 at 0,0,0, since no click enters them. Slot 19
  // comes from client (229, 201) and holds (458, 402).
  CephPointSet s{};
  for (int i = 0; i < 20; ++i) {
    const Client c = ClickOf(i);
    s[i] = CephMarkPoint{static_cast<std::int16_t>(2 * c.x), static_cast<std::int16_t>(2 * c.y), 1};
  }
  return s;
}

// A complete set with all 22 landmarks placed, running from (400, 100) to (463, 373). No slot
// equals the same slot of EnteredSet(), so a restored plan cannot be mistaken for an entered one.
CephPointSet SavedSet() {
  CephPointSet s{};
  for (int i = 0; i < 22; ++i)
    s[i] = CephMarkPoint{static_cast<std::int16_t>(400 + 3 * i),
                         static_cast<std::int16_t>(100 + 13 * i), 1};
  return s;
}

// Entry `i` of an `image.points0` value.
std::string PointOf(const std::string& points, int i) {
  // Skips i separators and then cuts up to the next one. For the last entry the search returns
  // npos, and the huge length makes substr run to the end of the string. The entry must exist: a
  // failed search in the loop gives npos + 1, which is 0, and would start again at the front.
  std::size_t at = 0;
  for (int k = 0; k < i; ++k) at = points.find(' ', at) + 1;
  return points.substr(at, points.find(' ', at) - at);
}

// The log line of the save question when the script has answered it. The last field is the answer
// given, so a run that answered No would not match.
const std::string kSaveBoxYes =
    Box("SAVE PLAN", "Are you sure you want to save this plan ?", "question", "YesNo", "Yes");

// Gives each test its own drive with case 1042, holding norms and an X-ray but no start.ana. Tests
// that need saved landmarks write that file before calling Run().
class PointEntryTest : public ::testing::Test {
 protected:
  ScratchDrive drive;

  void SetUp() override {
    drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
    // The norms are made for the same "12" and "f" that the case record above carries.
    Put("treatpln.def", NormsFileText("12", "f"));
    Put("start.kel", DiagonalXRayFile(kW, kH));
  }
  void Put(const std::string& name, const std::string& bytes) const {
    drive.Write("vorantix/1042/" + name, bytes);
  }
  // Reads from the case folder, where the program keeps its own files. Report() below reads from
  // the root of the drive, where the script's "@/" dumps land.
  std::string Get(const std::string& name) const { return ReadFile(drive.CaseFile("1042", name)); }
  std::string Report(const std::string& name) const { return ReadFile(drive.path() + "/" + name); }
  // Every call starts the program afresh, opens the case and loads the start phase before the
  // given script. Files stay on the drive between calls, so a second run in one test sees what the
  // first one saved.
  ScriptRun Run(const std::string& script) const {
    return drive.Run(kOpenCase + kLoadStart + script);
  }
};

TEST_F(PointEntryTest, FastEntryOfTwentyClicksSavesThePlanAndAnalysesIt) {
  // The answer is queued before the twentieth click because that click itself completes the plan
  // and brings up the question. No ACCEPT press is needed in fast entry.
  const ScriptRun run =
      Run("menu image 130\ndump state @/open.txt\n" + FastClicks(0, 19) + "answer Yes\n" +
          FastClicks(19, 20) + "dump state @/s.txt\ndump report @/entered.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto open = drive.State("open.txt");
  EXPECT_EQ(open["dialogs"], "PlacePtF");
  EXPECT_EQ(open["image.pointname"], "Tip of Nose");
  EXPECT_EQ(open["image.menu.128"], "1,0");
  EXPECT_EQ(run.Lines("BOX SAVE PLAN"), std::vector<std::string>{kSaveBoxYes});
  // The question keeps clear of the landmarks: clicks (20, 30) to (229, 201),
  // their crosses and the names right of them.
  EXPECT_EQ(run.Lines("KEEPCLEAR"), std::vector<std::string>{"KEEPCLEAR SAVE PLAN|8,18,305,213"});

  auto st = drive.State("s.txt");
  EXPECT_EQ(st["dialogs"], "");
  EXPECT_EQ(st["image.dialogs"], "");
  EXPECT_EQ(st["image.analysis"], "1");
  EXPECT_EQ(st["plan.analysis"], "1");
  // Only the 20 clicked landmarks are compared, here and in the file below; slots 20 and 21 have
  // no click to check against.
  const CephPointSet want = EnteredSet();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(PointOf(st["image.points0"], i), Text(want[i])) << i;

  Result<CephPointSet> saved = ReadPointsFile(drive.CaseFile("1042", "start.ana"));
  ASSERT_TRUE(saved.ok()) << saved.message();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Text((*saved)[i]), Text(want[i])) << i;

  // Loading the saved phase again shows the same report as the entry left.
  const ScriptRun again = Run("dump report @/loaded.txt\ndump state @/s2.txt\n");
  ASSERT_EQ(again.exit_code, 0) << again.Joined() << again.err;
  EXPECT_EQ(drive.State("s2.txt")["plan.analysis"], "1");
  const std::string entered = Report("entered.txt");
  EXPECT_EQ(entered, Report("loaded.txt"));
  // Two copies of the "Not Displayed" notice would also compare equal, so this makes sure that a
  // real report was compared.
  EXPECT_EQ(entered.find("Not Displayed"), std::string::npos) << entered;
}

// Menu command 132 turns fast entry off before 130 starts the plan, and button 151 is ACCEPT. It
// is pressed three times: with no click since the start, after two clicks, and again straight
// after the accepted landmark.
TEST_F(PointEntryTest, NormalEntryNeedsAClickAndKeepsTheLastPlace) {
  const ScriptRun run =
      Run("click 50 50\nmenu image 132\nmenu image 130\ndump state @/open.txt\npress 151\n"
          "click 100 100\nclick 120 130\ndump state @/s1.txt\npress 151\ndump state @/s2.txt\n"
          "press 151\ndump state @/s3.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const std::string refused =
      Box("NO POINT SELECTED", "Please Left-Click on a valid point before selecting ACCEPT",
          "exclamation", "OK", "OK");
  // The first and third presses are refused, the second is not. Exactly two boxes therefore also
  // show that the click at (50, 50) before the entry did not count.
  EXPECT_EQ(run.Lines("BOX NO POINT"), (std::vector<std::string>{refused, refused}));
  auto open = drive.State("open.txt");
  EXPECT_EQ(open["dialogs"], "PlacePt");
  // The click before the entry does not count for the first landmark.
  EXPECT_EQ(open["image.click"], "-1,-1");
  auto s1 = drive.State("s1.txt");
  EXPECT_EQ(s1["image.current"], "0");
  EXPECT_EQ(s1["image.click"], "120,130");
  // The second click replaces the first: (120, 130) doubled is (240, 260), and nothing of (100,
  // 100) remains.
  EXPECT_EQ(PointOf(s1["image.points0"], 0), "240,260,1");
  auto s2 = drive.State("s2.txt");
  EXPECT_EQ(s2["image.current"], "1");
  // Accepting resets the pending click, which is why the next press is refused until the user
  // clicks again.
  EXPECT_EQ(s2["image.click"], "-1,-1");
  EXPECT_EQ(s2["image.pointname"], kLandmarkNames[1]);
  EXPECT_EQ(PointOf(s2["image.points0"], 0), "240,260,1");
  EXPECT_EQ(PointOf(s2["image.points0"], 1), "0,0,0");
  EXPECT_EQ(drive.State("s3.txt")["image.current"], "1");  // refused: no new click
}

TEST_F(PointEntryTest, FopFrontFollowsTheMouseWithARedGuideLineAndIsAcceptedOnClick) {
  // Landmarks 0-12 up in the top left, FOP Rear (13) at client (200, 298).
  std::string script = "menu image 132\nmenu image 130\n";
  // Normal entry needs an ACCEPT after each click. These 13 landmarks only bring the entry to
  // index 13 and lie well above the rows sampled for the guide line.
  for (int i = 0; i < 13; ++i) script += Click({10 + 5 * i, 10 + 3 * i}) + "press 151\n";
  script += "click 200 298\npress 151\ndump state @/rear.txt\n";
  script +=
      "move 300 300\ndump state @/m1.txt\nmove 310 320\ndump window image @/w.png\n"
      "dump state @/m2.txt\nclick 305 306\ndump state @/s.txt\n";
  const ScriptRun run = Run(script);
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // A refused ACCEPT would add a third box, so this also shows that all 14 landmarks were taken.
  EXPECT_TRUE(run.Lines("BOX ").size() == 2u) << run.Joined();  // only the two load notices
  auto rear = drive.State("rear.txt");
  EXPECT_EQ(rear["image.current"], "14");
  // Accepting FOP Rear does not place FOP Front yet; only the first mouse move gives it a
  // position.
  EXPECT_EQ(PointOf(rear["image.points0"], 14), "0,0,0");

  auto m1 = drive.State("m1.txt");
  // While following the mouse the landmark sits two client pixels left of and above it: (300 - 2)
  // * 2 is 596 on both axes. The click further down stores the exact position instead, (305, 306)
  // doubled to (610, 612).
  EXPECT_EQ(PointOf(m1["image.points0"], 14), "596,596,1");
  EXPECT_EQ(m1["image.fopline"].substr(0, 10), "1,200,298,");
  EXPECT_EQ(m1["image.fopline"], "1,200,298,298,298");
  EXPECT_EQ(drive.State("m2.txt")["image.fopline"], "1,200,298,308,318");

  // The repaint of the second move drew the line to the first move's end:
  // horizontal at row 298 from FOP Rear to x 298.
  const QImage w(QString::fromStdString(drive.path() + "/w.png"));
  ASSERT_FALSE(w.isNull());
  // Both samples lie between the line's ends at x 200 and 298. The third, at row 310, is below the
  // line and shows that red is not simply the colour of the area.
  EXPECT_EQ(w.pixel(250, 298), qRgb(255, 0, 0));
  EXPECT_EQ(w.pixel(280, 298), qRgb(255, 0, 0));
  EXPECT_NE(w.pixel(250, 310), qRgb(255, 0, 0));

  // The click places FOP Front and accepts it without ACCEPT POINT.
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["image.current"], "15");
  EXPECT_EQ(PointOf(s["image.points0"], 14), "610,612,1");
  // The first field is the flag for a visible guide line, which goes off once FOP Front is
  // accepted.
  EXPECT_EQ(s["image.fopline"].substr(0, 2), "0,");
}

// Button 153 steps back. It is pressed once on the very first landmark, and once on the third
// after that one was clicked but not accepted.
TEST_F(PointEntryTest, PreviousPointStepsBackButNotBelowTheFirst) {
  const ScriptRun run =
      Run("menu image 132\nmenu image 130\nclick 50 60\npress 153\ndump state @/s0.txt\n"
          "click 50 60\npress 151\nclick 70 80\npress 151\nclick 90 95\npress 153\n"
          "dump state @/s1.txt\npress 151\ndump state @/s2.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto s0 = drive.State("s0.txt");
  EXPECT_EQ(s0["image.current"], "0");
  EXPECT_EQ(s0["image.pointname"], "Tip of Nose");
  EXPECT_EQ(s0["image.click"], "-1,-1");
  // Stepping back clears only the placed flag and leaves the coordinates: (50, 60) is still there
  // as 100,120 but with 0 behind it. Code that reads a landmark must therefore look at the flag,
  // not at the numbers.
  EXPECT_EQ(PointOf(s0["image.points0"], 0), "100,120,0");
  auto s1 = drive.State("s1.txt");
  EXPECT_EQ(s1["image.current"], "1");
  EXPECT_EQ(PointOf(s1["image.points0"], 1), "140,160,1");  // stepped back to, kept
  EXPECT_EQ(PointOf(s1["image.points0"], 2), "180,190,0");  // left, cleared
  // Accepting the landmark stepped back to needs a new click.
  EXPECT_EQ(drive.State("s2.txt")["image.current"], "1");
  // The one refusal belongs to the last press of 151. Stepping back drops the pending click, so
  // the kept position of landmark 1 is not enough to accept it again.
  EXPECT_EQ(run.Lines("BOX NO POINT SELECTED").size(), 1u);
}

TEST_F(PointEntryTest, DroppingOrAbortingTheEntryRestoresTheSavedPlan) {
  // What start.ana holds when the phase is loaded: no file, a valid set, or text that cannot be
  // read as landmarks.
  enum class Ana { kNone, kSaved, kUnreadable };
  struct Case {
    const char* name;
    Ana ana;
    std::string ending;  // after the plan was started
  };
  // The twentieth click raises the save question, so the No has to be queued after the nineteenth.
  const std::string finish_no = FastClicks(0, 19) + "answer No\n" + FastClicks(19, 20);
  // Button 152 aborts the entry, here with five landmarks placed and the rest still empty.
  const std::string abort = FastClicks(0, 5) + "press 152\n";
  const std::vector<Case> cases = {
      {"no to save, no file", Ana::kNone, finish_no},
      {"no to save, saved file", Ana::kSaved, finish_no},
      {"abort, no file", Ana::kNone, abort},
      {"abort, saved file", Ana::kSaved, abort},
      {"toggle markings, saved file", Ana::kSaved,
       FastClicks(0, 5) + "answer Yes\nmenu image 128\n"},
      // The half-entered points must not be analysed nor saved over the file.
      {"abort, unreadable file", Ana::kUnreadable, abort},
  };
  // Kept as bytes, so that the file on disk can be compared exactly after the entry is dropped.
  const std::string saved = EncodePointsFile(SavedSet());
  const std::string unreadable = "12 34\nnot a number\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A drive of its own for each case, because a start.ana left by one would change the outcome
    // of the next. The fixture's drive is not used here.
    ScratchDrive d;
    d.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
    d.Write("vorantix/1042/treatpln.def", NormsFileText("12", "f"));
    d.Write("vorantix/1042/start.kel", DiagonalXRayFile(kW, kH));
    if (c.ana == Ana::kSaved) d.Write("vorantix/1042/start.ana", saved);
    if (c.ana == Ana::kUnreadable) d.Write("vorantix/1042/start.ana", unreadable);
    const ScriptRun run =
        d.Run(kOpenCase + kLoadStart + "menu image 130\n" + c.ending + "dump state @/s.txt\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    auto st = d.State("s.txt");
    EXPECT_EQ(st["image.dialogs"], "");
    EXPECT_EQ(st["dialogs"], "");
    EXPECT_EQ(st["image.current"], "0");
    if (c.ana == Ana::kSaved) {
      // The saved set is back in full, with none of the half-entered landmarks mixed in, and its
      // markings and analysis are shown again.
      EXPECT_EQ(st["image.points0"], PointsText(SavedSet()));
      EXPECT_EQ(st["image.menu.128"], "1,0");
      EXPECT_EQ(st["image.analysis"], "1");
      EXPECT_EQ(ReadFile(d.CaseFile("1042", "start.ana")), saved);
    } else {
      // The last character of an entry is its placed flag. Coordinates are not checked, since
      // clearing a landmark may leave them behind.
      for (int i = 0; i < 22; ++i) EXPECT_EQ(PointOf(st["image.points0"], i).back(), '0') << i;
      EXPECT_EQ(st["image.menu.128"], "0,0");
      EXPECT_EQ(st["image.analysis"], "0");
      EXPECT_EQ(st["plan.analysis"], "0");
      if (c.ana == Ana::kNone) {
        // Opening for reading fails when the file does not exist, so dropping the entry must not
        // have created one.
        EXPECT_FALSE(std::ifstream(d.CaseFile("1042", "start.ana")).good());
      } else {
        // Neither the half-entered points nor an empty set may replace a file the program could
        // not read; its contents stay as they were.
        EXPECT_EQ(ReadFile(d.CaseFile("1042", "start.ana")), unreadable);
        // Once when the phase was loaded, once when the entry was aborted.
        EXPECT_EQ(run.Lines("BOX FILE READ ERROR").size(), 2u) << run.Joined();
      }
    }
  }
}

TEST_F(PointEntryTest, EnteringANewPlanDuringOneAsksFirst) {
  const ScriptRun run = Run("menu image 130\n" + FastClicks(0, 3) +
                            "answer No\nmenu image 130\ndump state @/no.txt\n"
                            "answer Yes\nmenu image 130\ndump state @/yes.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // The common part of both log lines; the answer is appended below. The log writes the line break
  // in the question as a backslash and an n, which keeps each box on one line.
  const std::string q =
      "BOX PLAN IN PROGRESS|This will abort the current plan being "
      "entered...\\nAre you sure ?|question|YesNo|";
  // Comparing the whole list checks the order as well: first the refused restart, then the
  // confirmed one.
  EXPECT_EQ(run.Lines("BOX PLAN IN PROGRESS"), (std::vector<std::string>{q + "No", q + "Yes"}));
  auto no = drive.State("no.txt");
  // After No the entry goes on where it was, with three landmarks placed and the fourth one next.
  EXPECT_EQ(no["image.current"], "3");
  EXPECT_EQ(PointOf(no["image.points0"], 2), Text(EnteredSet()[2]));
  auto yes = drive.State("yes.txt");
  EXPECT_EQ(yes["dialogs"], "PlacePtF");
  EXPECT_EQ(yes["image.current"], "0");
  EXPECT_EQ(yes["image.pointname"], "Tip of Nose");
  for (int i = 0; i < 22; ++i) EXPECT_EQ(PointOf(yes["image.points0"], i).back(), '0') << i;
}

// Another dialog taking the focus during the entry: zooming or maximizing
// hands it back to the point-entry dialog, which the next press reaches.
TEST_F(PointEntryTest, ZoomAndMaximizeReactivateThePointEntryDialog) {
  // A right click zooms the image and the second action maximizes its window. Each is tried in a
  // separate run of the program.
  const std::vector<std::string> actions = {"rclick 100 50\n", "maximize image\n"};
  for (const std::string& action : actions) {
    SCOPED_TRACE(action);
    const ScriptRun run = Run("menu image 130\n" + FastClicks(0, 2) + "menu image 129\n" + action +
                              "press 153\ndump state @/s.txt\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
    auto st = drive.State("s.txt");
    // Two clicks bring the entry to landmark 2, and button 153 steps back to 1. Had the press gone
    // to the other dialog, the index would still be 2.
    EXPECT_EQ(st["image.current"], "1");
    EXPECT_EQ(PointOf(st["image.points0"], 2), "0,0,0");
  }
}

TEST_F(PointEntryTest, ZoomedClickStoresTheImagePointUnderIt) {
  // Zooming in at (100, 50) puts the origin at (2*100 - 318, 2*50 - 332).
  const ScriptRun run =
      Run("rclick 100 50\nmenu image 132\nmenu image 130\nclick 300 400\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto st = drive.State("s.txt");
  EXPECT_EQ(st["image.origin"], "-118,-232");
  EXPECT_EQ(st["image.zoom"], "1");
  // When zoomed in, a click is shifted by the origin and not doubled: 300 - 118 is 182 and 400 -
  // 232 is 168. The normal view would have stored (600, 800).
  EXPECT_EQ(PointOf(st["image.points0"], 0), "182,168,1");
}

TEST_F(PointEntryTest, SwitchingFastEntryReplacesTheDialogAtTheSameLandmark) {
  // Seven fast clicks leave landmark 7 next. The first switch must carry on there with the normal
  // dialog, and the second, after one accepted landmark, must return to the fast dialog at 8.
  const ScriptRun run = Run("menu image 130\n" + FastClicks(0, 7) +
                            "menu image 132\ndump state @/s1.txt\nclick 300 300\npress 151\n"
                            "menu image 132\ndump state @/s2.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto s1 = drive.State("s1.txt");
  EXPECT_EQ(s1["dialogs"], "PlacePt");
  EXPECT_EQ(s1["image.current"], "7");
  EXPECT_EQ(s1["image.pointname"], "Sella");
  EXPECT_EQ(s1["image.pointwhere"], "centre of the sella turcica");
  EXPECT_EQ(s1["image.menu.132"], "0,0");
  auto s2 = drive.State("s2.txt");
  EXPECT_EQ(s2["dialogs"], "PlacePtF");
  EXPECT_EQ(s2["image.current"], "8");
  EXPECT_EQ(s2["image.pointname"], "Nasion");
  EXPECT_NE(s2["image.pointwhere"], "");  // the fast dialog says where, too
  EXPECT_EQ(PointOf(s2["image.points0"], 7), "600,600,1");
}

// The saved file makes the markings visible after loading, so the first 128 hides them and the
// second shows them again. Each attempt at edit mode thus meets only one obstacle and gets its own
// message.
TEST_F(PointEntryTest, EditModeIsRefusedDuringAPlanAndWithMarkingsHidden) {
  Put("start.ana", EncodePointsFile(SavedSet()));
  const ScriptRun run =
      Run("menu image 128\nmenu image 131\ndump state @/hidden.txt\nmenu image 128\n"
          "menu image 130\nmenu image 131\ndump state @/plan.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX NO POINTS DISPLAYED"),
            std::vector<std::string>{Box("NO POINTS DISPLAYED",
                                         "Ceph Feature Points must be displayed before editing",
                                         "exclamation", "OK", "OK")});
  EXPECT_EQ(run.Lines("BOX PLAN IN PROGRESS"),
            std::vector<std::string>{Box("PLAN IN PROGRESS",
                                         "Edit mode not available while creating new plan",
                                         "exclamation", "OK", "OK")});
  EXPECT_EQ(drive.State("hidden.txt")["image.menu.131"], "0,0");
  auto plan = drive.State("plan.txt");
  EXPECT_EQ(plan["image.menu.131"], "0,0");
  EXPECT_EQ(plan["dialogs"], "PlacePtF");
}

TEST_F(PointEntryTest, EditModePicksTheNearestLandmarkCarriesItAndSavesOnExit) {
  // Landmark 3 at client (100, 100) and 5 at (150, 100); the rest far off.
  CephPointSet s{};
  for (int i = 0; i < 22; ++i)
    s[i] = CephMarkPoint{static_cast<std::int16_t>(1000 + 4 * i), 900, 1};
  // The click at (125, 100) is 25 client pixels from both landmark 3 and landmark 5, and 40 from
  // Gnathion. The tie goes to the lower index.
  s[3] = CephMarkPoint{200, 200, 1};
  s[5] = CephMarkPoint{300, 200, 1};
  s[20] = CephMarkPoint{250, 120, 1};  // Gnathion at client (125, 60)
  Put("start.ana", EncodePointsFile(s));
  // In edit mode one click picks a landmark up and the next drops it, so the move to (10, 10)
  // after the drop must change nothing. From (0, 0) Gnathion is about 139 pixels away and landmark
  // 5 about 180, so 20 is picked. The last click drops it before edit mode is left.
  const ScriptRun run =
      Run("menu image 131\ndump state @/on.txt\nclick 125 100\ndump state @/tie.txt\n"
          "move 400 300\ndump state @/moved.txt\nclick 400 300\nmove 10 10\ndump state @/down.txt\n"
          "click 0 0\ndump state @/far.txt\nclick 0 0\nmenu image 131\ndump state @/off.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto on = drive.State("on.txt");
  EXPECT_EQ(on["image.menu.131"], "1,0");
  EXPECT_EQ(on["image.editpoint"], "-1");
  EXPECT_EQ(drive.State("tie.txt")["image.editpoint"], "3");
  auto moved = drive.State("moved.txt");
  EXPECT_EQ(PointOf(moved["image.points0"], 3), "800,600,1");
  auto down = drive.State("down.txt");
  EXPECT_EQ(down["image.editpoint"], "-1");
  EXPECT_EQ(PointOf(down["image.points0"], 3), "800,600,1");
  // Far from everything, the nearest still wins: Gnathion (20), once placed,
  // is picked like the others, before 5 at (150, 100).
  EXPECT_EQ(drive.State("far.txt")["image.editpoint"], "20");
  auto off = drive.State("off.txt");
  EXPECT_EQ(off["image.menu.131"], "0,0");
  EXPECT_EQ(off["image.analysis"], "1");
  Result<CephPointSet> saved = ReadPointsFile(drive.CaseFile("1042", "start.ana"));
  ASSERT_TRUE(saved.ok()) << saved.message();
  // Leaving edit mode writes the file without asking. Landmark 5, which was only a candidate in
  // the tie, keeps its saved place.
  EXPECT_EQ(Text((*saved)[3]), "800,600,1");
  EXPECT_EQ(Text((*saved)[5]), "300,200,1");
}

// Ctrl+Z in edit mode takes drops back, latest first, down to the set edit
// mode began with, recomputing the report each time; a landmark being carried
// goes back to where it was picked up. Nothing reaches the file until edit
// mode is left.
TEST_F(PointEntryTest, CtrlZTakesEditDropsBackOneByOneWithoutSaving) {
  const CephPointSet saved = SavedSet();  // Sella at client (210, 95), Nasion at (212, 102)
  const std::string file = EncodePointsFile(saved);
  Put("start.ana", file);
  // The expected state after one undo: Sella dropped at client (300, 300), stored as (600, 600),
  // and Nasion back in its place.
  CephPointSet sella_moved = saved;
  sella_moved[7] = CephMarkPoint{600, 600, 1};
  {
    // The report of the set with only Sella moved, as a fresh load shows it.
    Put("start.ana", EncodePointsFile(sella_moved));
    const ScriptRun ref = Run("dump report @/sella_moved.txt\n");
    ASSERT_EQ(ref.exit_code, 0) << ref.Joined() << ref.err;
    // Puts the unmoved set back, since the main run must begin from it and its file is compared
    // with these bytes.
    Put("start.ana", file);
  }
  // Two landmarks are dropped and Ctrl+Z is pressed three times, once more than there are drops.
  // Then Sella is picked up again and Ctrl+Z comes while it is still being carried.
  const ScriptRun run =
      Run("dump report @/r0.txt\nkey image ctrl+z\ndump state @/before.txt\nmenu image 131\n"
          "click 210 95\nmove 300 300\nclick 300 300\n"
          "click 212 102\nmove 100 400\nclick 100 400\ndump state @/two.txt\n"
          "key image ctrl+z\ndump state @/u1.txt\ndump report @/r1.txt\n"
          "key image ctrl+z\ndump state @/u2.txt\ndump report @/r2.txt\n"
          "key image ctrl+z\ndump state @/u3.txt\n"
          "click 210 95\nmove 50 50\nkey image ctrl+z\ndump state @/carry.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // The script never leaves edit mode, so this also covers the end of the program: closing it with
  // edits pending does not write them.
  EXPECT_EQ(Get("start.ana"), file);  // not saved while editing

  // Outside edit mode Ctrl+Z does nothing.
  EXPECT_EQ(drive.State("before.txt")["image.points0"], PointsText(saved));
  auto two = drive.State("two.txt");
  EXPECT_EQ(PointOf(two["image.points0"], 7), "600,600,1");
  EXPECT_EQ(PointOf(two["image.points0"], 8), "200,800,1");
  // One entry for each drop; picking up and moving add none of their own.
  EXPECT_EQ(two["image.undo"], "2");

  auto u1 = drive.State("u1.txt");
  EXPECT_EQ(u1["image.points0"], PointsText(sella_moved));
  EXPECT_EQ(u1["image.undo"], "1");
  EXPECT_EQ(u1["image.menu.131"], "1,0");
  EXPECT_EQ(Report("r1.txt"), Report("sella_moved.txt"));

  auto u2 = drive.State("u2.txt");
  EXPECT_EQ(u2["image.points0"], PointsText(saved));
  EXPECT_EQ(u2["image.undo"], "0");
  EXPECT_EQ(Report("r2.txt"), Report("r0.txt"));
  // If moving Sella did not change the report, the two comparisons above would pass even without
  // any recomputing.
  EXPECT_NE(Report("r1.txt"), Report("r0.txt"));

  EXPECT_EQ(drive.State("u3.txt")["image.points0"], PointsText(saved));  // nothing left

  auto carry = drive.State("carry.txt");
  EXPECT_EQ(carry["image.editpoint"], "-1");
  EXPECT_EQ(carry["image.points0"], PointsText(saved));
  // Taking back a carried landmark uses up no undo entry and leaves none behind.
  EXPECT_EQ(carry["image.undo"], "0");
}

// The image window with every command enabled before any phase is loaded
// (no menu path leads there: the grays guard it).
ScriptRun RunUngrayedImageHost(const ScratchDrive& drive, const std::string& script) {
  // The host program reads its commands from a file. Nothing is put in front of the script, so no
  // case is open and no phase is loaded.
  drive.Write("host.txt", script);
  const ToolRun r = RunProgram(
      APP_TEST_HOST_PATH,
      {"image", "ungrayed", "--drive", drive.path(), "--script", drive.path() + "/host.txt"},
      drive.path());
  ScriptRun run;
  run.exit_code = r.exit_code;
  run.err = r.err;
  // Splits the output into lines as the log, so that Lines() and Joined() work on this run as on
  // one made through the drive.
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) run.log.push_back(line);
  return run;
}

TEST_F(PointEntryTest, NoEntryWithoutAnXRayAndDialogMessagesNeedTheDialog) {
  Put("start.ana", EncodePointsFile(SavedSet()));
  const ScriptRun bare = RunUngrayedImageHost(
      drive, "press 101\nmenu image 130\ndump state " + drive.path() + "/bare.txt\n");
  ASSERT_EQ(bare.exit_code, 0) << bare.Joined() << bare.err;
  // Exactly one box in the whole run: the press before it raises none, and the new plan is refused
  // before a dialog opens.
  EXPECT_EQ(bare.Lines("BOX "),
            std::vector<std::string>{Box("NO X-RAY DISPLAYED",
                                         "An X-Ray must be displayed before entering a new plan",
                                         "exclamation", "OK", "OK")});
  auto st = drive.State("bare.txt");
  EXPECT_EQ(st["dialogs"], "");
  EXPECT_EQ(st["image.menu.128"], "0,0");

  // Posts messages 400 to 402 to the image window while no point-entry dialog is open. The state
  // is dumped on both sides, so that any effect would show up as a difference.
  const ScriptRun run =
      Run("dump state @/before.txt\npost Vorantix:IMAGE 400\n"
          "post Vorantix:IMAGE 401\npost Vorantix:IMAGE 402\n"
          "dump state @/after.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // A message handled as an ACCEPT would have complained about the missing click.
  EXPECT_TRUE(run.Lines("BOX NO POINT").empty()) << run.Joined();
  auto before = drive.State("before.txt"), after = drive.State("after.txt");
  for (const char* k : {"image.points0", "image.menu.128", "image.analysis", "image.current",
                        "image.click", "dialogs"})
    EXPECT_EQ(after[k], before[k]) << k;
}

}  // namespace
}  // namespace vx::test
