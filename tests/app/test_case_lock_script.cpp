// Two workstations on one case root: two program instances (two script
// drivers) on one scratch drive, and the lock a killed instance leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "casefiles/case_lock.h"
#include "projection_case.h"
#include "vorantix_script.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

const std::string kReadOnlyBox =
    Box("READ ONLY CASE", "This case is open read-only...\\nnothing can be saved to it",
        "exclamation", "OK", "OK");

bool LockOf(const std::string& folder, CaseLockHolder& holder) {
  return ParseCaseLock(ReadFile(folder + "/case.lock"), holder);
}

std::vector<std::string> Without(std::vector<std::string> lines, const std::string& prefix) {
  std::erase_if(lines, [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  return lines;
}

class TwoWorkstations : public ::testing::Test {
 protected:
  void SetUp() override {
    drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
    drive.WriteCase("2001", {"Al Bee", "2001", "14", "0", "m", "01/02/95"});
    drive.Write("vorantix/1042/start.kel", DiagonalXRayFile(64, 48));
    std::string ana;
    for (int i = 0; i < kLandmarkCount; ++i)
      ana += std::to_string(10 + i) + " " + std::to_string(20 + i) + "\r\n";
    drive.Write("vorantix/1042/start.ana", ana);
  }

  // The first instance opens case 1042 and stays until it is killed.
  void StartFirstInstance() {
    drive.Write("first.txt", kOpenCase + "pause 120000\n");
    first = std::make_unique<BackgroundProgram>(
        VORANTIX_PATH,
        std::vector<std::string>{"--drive", drive.path(), "--script", drive.path() + "/first.txt"},
        drive.path() + "/first.out", drive.path() + "/first.err");
    ASSERT_TRUE(WaitFor([&] { return FileExists(case1042 + "/case.lock"); }, 30000))
        << first->Output() << first->Errors();
  }

  ScratchDrive drive;
  std::string case1042 = drive.CaseRoot() + "/1042";
  std::unique_ptr<BackgroundProgram> first;
};

TEST_F(TwoWorkstations, TheSecondOpensReadOnlyAndWritesNothing) {
  StartFirstInstance();
  CaseLockHolder holder;
  ASSERT_TRUE(LockOf(case1042, holder));
  EXPECT_EQ(holder.pid, first->pid());
  EXPECT_EQ(holder.host, LocalHostName());
  const std::string ana_before = ReadFile(case1042 + "/start.ana");
  struct stat before {};
  ::stat((case1042 + "/start.ana").c_str(), &before);

  drive.Write("vorantix/1042/casenote.txt", "Seen in March\n");
  // Case 1042 read-only: every writing command refused, the notes opened for
  // reading; then case 2001, free.
  const ScriptRun second =
      drive.Run("answer Yes\n" + kOpenCase + "dump state @/ro.txt\n" +
                "menu main 108\nmenu main 109\n" + kLoadStart +
                "menu image 130\n"                                   // Enter New Ceph Points
                "menu image 136\n"                                   // Photo Alignment
                "menu image 139\n"                                   // Enter Mandibular Plane
                "menu image 129\npress 101\n"                        // Intensity, DONE
                "menu main 104\nmenu image 124\n"                    // Delete Case, Delete X-Ray
                "file @/vorantix/1042/screen.bmp\nmenu image 148\n"  // a picture into the case
                "file @/outside.bmp\nmenu image 148\n"               // and one elsewhere
                "answer Yes\nmenu main 102\npick 103 1\npress 101\ndump state @/rw.txt\n"
                "menu main 108\nanswer Yes\npress 101\n");
  ASSERT_EQ(second.exit_code, 0) << second.Joined() << second.err;

  const std::string question = "Case 1042 is open on " + holder.host + " by " + holder.user +
                               " since " + FormatLockTime(holder.time) + ". Open it read-only?";
  const std::vector<std::string> boxes = Without(second.Lines("BOX "), "BOX CLEAR CURRENT CASE");
  ASSERT_GE(boxes.size(), 6u) << second.Joined();
  EXPECT_EQ(boxes[0], Box("CASE IN USE", question, "question", "YesNo", "Yes"));
  // Edit Case, Enter New Ceph Points, Photo Alignment, Enter Mandibular
  // Plane, Intensity DONE, Delete Case, Delete X-Ray, the picture into the
  // case folder.
  EXPECT_EQ(second.Lines("BOX READ ONLY CASE"), std::vector<std::string>(8, kReadOnlyBox))
      << second.Joined();
  // Add Notes: a read-only copy outside the case.
  const auto opened = second.Lines("EXEC xdg-open ");
  ASSERT_EQ(opened.size(), 1u) << second.Joined();
  const std::string copy = opened[0].substr(std::string("EXEC xdg-open ").size());
  EXPECT_EQ(copy.find(case1042), std::string::npos) << copy;
  EXPECT_EQ(fs::path(copy).filename(), "casenote.txt");
  EXPECT_EQ(ReadFile(copy), "Seen in March\n");
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::owner_write, fs::perms::none);
  fs::permissions(copy, fs::perms::owner_all);
  fs::remove_all(fs::path(copy).parent_path());
  EXPECT_EQ(second.Lines("BOX DELETE CASE"), std::vector<std::string>{});
  EXPECT_FALSE(FileExists(case1042 + "/screen.bmp"));
  EXPECT_TRUE(FileExists(drive.path() + "/outside.bmp"));
  EXPECT_TRUE(FileExists(case1042 + "/start.kel"));
  EXPECT_EQ(second.Lines("DIALOG CaseEdit open").size(), 1u);  // only in case 2001
  // Case 2001 was free: Edit Case there saves as ever.
  EXPECT_EQ(boxes.back(), Box("CASE SAVED", "Current patient information saved without errors",
                              "information", "OK", "OK"));

  auto ro = drive.State("ro.txt");
  EXPECT_EQ(ro["case.defined"], "1");
  EXPECT_EQ(ro["case.read_only"], "1");
  EXPECT_EQ(ro["patient.name"], "Jane Doe");
  auto rw = drive.State("rw.txt");
  EXPECT_EQ(rw["case.read_only"], "0");
  EXPECT_EQ(rw["patient.number"], "2001");

  // Nothing of 1042 changed: loading the plan did not re-save the points, the
  // intensity settings were not written, the first instance still holds it.
  EXPECT_EQ(ReadFile(case1042 + "/start.ana"), ana_before);
  struct stat after {};
  ::stat((case1042 + "/start.ana").c_str(), &after);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_FALSE(FileExists(case1042 + "/starti.dat"));
  CaseLockHolder still;
  ASSERT_TRUE(LockOf(case1042, still));
  EXPECT_EQ(still.pid, first->pid());
  // The second instance released 2001's lock when it ended.
  EXPECT_FALSE(FileExists(drive.CaseRoot() + "/2001/case.lock"));
}

TEST_F(TwoWorkstations, NoToTheQuestionKeepsThePreviousCase) {
  StartFirstInstance();
  const ScriptRun second = drive.Run(
      "press 101\nmenu main 102\npick 103 1\npress 101\n"              // 2001
      "answer Yes\nanswer No\nmenu main 102\npick 103 0\npress 101\n"  // 1042 in use: No
      "dump state @/s.txt\n");
  ASSERT_EQ(second.exit_code, 0) << second.Joined() << second.err;
  EXPECT_EQ(second.Lines("BOX CASE IN USE").size(), 1u) << second.Joined();
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["patient.number"], "2001");
  EXPECT_EQ(s["cwd"], "/vorantix/2001");
  EXPECT_EQ(s["case.read_only"], "0");
  EXPECT_NE(s["windows"].find("Vorantix:IMAGE"), std::string::npos);
}

TEST_F(TwoWorkstations, ALockOfAKilledInstanceIsTakenOverWithoutAQuestion) {
  StartFirstInstance();
  const int dead = first->pid();
  first->Signal(SIGKILL);
  EXPECT_EQ(first->Wait(10000), -1);  // killed, not exited
  CaseLockHolder left;
  ASSERT_TRUE(LockOf(case1042, left));
  EXPECT_EQ(left.pid, dead);

  const ScriptRun second = drive.Run(kOpenCase +
                                     "dump state @/s.txt\nmenu main 108\n"
                                     "answer Yes\npress 101\n");
  ASSERT_EQ(second.exit_code, 0) << second.Joined() << second.err;
  EXPECT_EQ(second.Lines("BOX CASE IN USE"), std::vector<std::string>{});
  EXPECT_EQ(second.Lines("BOX CASE SAVED").size(), 1u) << second.Joined();
  EXPECT_EQ(drive.State("s.txt")["case.read_only"], "0");
  EXPECT_FALSE(FileExists(case1042 + "/case.lock"));  // released at exit
}

// The case folder's files but the lock, by name.
std::map<std::string, std::string> CaseFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file() && e.path().filename() != kCaseLockFileName)
      files[fs::relative(e.path(), folder).string()] = ReadFile(e.path().string());
  }
  return files;
}

// Ended from outside (a shutdown or logout, the terminal closed, Ctrl+C) the
// program closes as Exit closes it: the lock goes, and what was saved stays as
// it was; a landmark moved in edit mode and not saved is not written, as on
// Exit.
TEST_F(TwoWorkstations, ATerminationSignalClosesTheProgramAsExitDoes) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(::strsignal(signal_number));
    const std::map<std::string, std::string> saved = CaseFiles(case1042);
    ASSERT_TRUE(saved.count("start.ana") == 1);
    drive.Write("moved.txt", "");
    drive.Write("first.txt", kOpenCase + kLoadStart +
                                 "menu image 131\nclick 10 10\nmove 300 300\n" +
                                 "click 300 300\ndump state " + drive.path() + "/moved.txt\n" +
                                 "pause 120000\n");
    BackgroundProgram program(
        VORANTIX_PATH,
        std::vector<std::string>{"--drive", drive.path(), "--script", drive.path() + "/first.txt"},
        drive.path() + "/first.out", drive.path() + "/first.err");
    ASSERT_TRUE(WaitFor([&] { return drive.State("moved.txt").count("windows") == 1; }, 30000))
        << program.Output() << program.Errors();
    ASSERT_EQ(drive.State("moved.txt")["image.undo"], "1");  // a drop not yet saved
    ASSERT_TRUE(FileExists(case1042 + "/case.lock"));

    program.Signal(signal_number);
    EXPECT_EQ(program.Wait(20000), 0) << program.Output() << program.Errors();
    EXPECT_FALSE(FileExists(case1042 + "/case.lock"));
    EXPECT_EQ(CaseFiles(case1042), saved);
  }
}

TEST_F(TwoWorkstations, AnOldLockOfAnotherHostIsOfferedForTakeover) {
  const CaseLockHolder old{"reception", "anna", 321, 1000000000};
  drive.Write("vorantix/1042/case.lock", FormatCaseLock(old));
  const ScriptRun run = drive.Run("answer Yes\n" + kOpenCase + "dump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX CASE IN USE"),
            std::vector<std::string>{
                Box("CASE IN USE",
                    "Case 1042 is open on reception by anna since " + FormatLockTime(old.time) +
                        ". The lock is older than 12 hours. Take the case over?",
                    "question", "YesNo", "Yes")});
  EXPECT_EQ(drive.State("s.txt")["case.read_only"], "0");
}

// An empty lock, as a crash of an older version between creating and writing
// it leaves, names nobody: the takeover is offered at once. No keeps the
// lock and offers the case read-only.
TEST_F(TwoWorkstations, AnEmptyLockIsOfferedForTakeoverAtOnce) {
  const std::string question =
      Box("CASE IN USE",
          "The lock of case 1042 is empty or damaged. A crash of an older version leaves it so. "
          "Take the case over?",
          "question", "YesNo", "Yes");
  drive.Write("vorantix/1042/case.lock", "");
  ScriptRun run = drive.Run("answer Yes\n" + kOpenCase + "dump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX CASE IN USE"), std::vector<std::string>{question});
  EXPECT_EQ(drive.State("s.txt")["case.read_only"], "0");
  EXPECT_FALSE(FileExists(case1042 + "/case.lock"));  // released at the end

  drive.Write("vorantix/1042/case.lock", "");
  run = drive.Run("answer No\nanswer Yes\n" + kOpenCase + "dump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto boxes = run.Lines("BOX CASE IN USE");
  ASSERT_EQ(boxes.size(), 2u) << run.Joined();
  EXPECT_EQ(boxes[0], Box("CASE IN USE",
                          "The lock of case 1042 is empty or damaged. A crash of an older version "
                          "leaves it so. Take the case over?",
                          "question", "YesNo", "No"));
  EXPECT_EQ(boxes[1],
            Box("CASE IN USE", "The lock of case 1042 is empty or damaged. Open it read-only?",
                "question", "YesNo", "Yes"));
  EXPECT_EQ(drive.State("s.txt")["case.read_only"], "1");
  EXPECT_EQ(ReadFile(case1042 + "/case.lock"), "");
}

// The lock of an open case taken over elsewhere (after the 12-hour question
// there): the next writing command here finds out and the case turns read-only.
TEST_F(TwoWorkstations, ALockTakenOverElsewhereMakesTheOpenCaseReadOnly) {
  drive.Write("first.txt",
              kOpenCase + "pause 3000\nmenu main 108\ndump state " + drive.path() + "/s.txt\n");
  BackgroundProgram program(VORANTIX_PATH,
                            {"--drive", drive.path(), "--script", drive.path() + "/first.txt"},
                            drive.path() + "/first.out", drive.path() + "/first.err");
  ASSERT_TRUE(WaitFor([&] { return FileExists(case1042 + "/case.lock"); }, 30000));
  const CaseLockHolder other{"reception", "anna", 321, 1766277600};
  drive.Write("vorantix/1042/case.lock", FormatCaseLock(other));
  ASSERT_EQ(program.Wait(60000), 0) << program.Output() << program.Errors();
  EXPECT_NE(program.Output().find(kReadOnlyBox), std::string::npos) << program.Output();
  EXPECT_EQ(program.Output().find("DIALOG CaseEdit open"), std::string::npos) << program.Output();
  EXPECT_EQ(drive.State("s.txt")["case.read_only"], "1");
  // Not ours any more: it stays when this program ends.
  EXPECT_EQ(ReadFile(case1042 + "/case.lock"), FormatCaseLock(other));
}

// New Case on the number of a case open elsewhere replaces nothing.
TEST_F(TwoWorkstations, NewCaseDoesNotReplaceACaseOpenElsewhere) {
  StartFirstInstance();
  const std::string patinfo = ReadFile(case1042 + "/patinfo.dat");
  const ScriptRun second = drive.Run(
      "press 101\nmenu main 101\nset 103 Other\nset 104 1042\nset 105 m\nset 106 20\n"
      "set 107 0\nset 108 01/01/01\nanswer Yes\npress 101\npress 102\ndump state @/s.txt\n");
  ASSERT_EQ(second.exit_code, 0) << second.Joined() << second.err;
  const auto boxes = second.Lines("BOX CASE IN USE");
  ASSERT_EQ(boxes.size(), 1u) << second.Joined();
  EXPECT_NE(boxes[0].find("|exclamation|OK|"), std::string::npos) << boxes[0];
  EXPECT_EQ(ReadFile(case1042 + "/patinfo.dat"), patinfo);
  EXPECT_EQ(drive.State("s.txt")["case.defined"], "0");
}

// Deleting the open case moves everything but the lock into the bin, then
// lets the lock go with the emptied folder.
TEST_F(TwoWorkstations, DeleteCaseLeavesTheLockOutOfTheBin) {
  const ScriptRun run = drive.Run(kOpenCase + "answer Yes\nmenu main 104\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_FALSE(fs::exists(case1042));
  ASSERT_TRUE(fs::is_directory(drive.CaseRoot() + "/deleted"));
  int entries = 0;
  for (const auto& e : fs::directory_iterator(drive.CaseRoot() + "/deleted")) {
    ++entries;
    EXPECT_TRUE(FileExists(e.path().string() + "/patinfo.dat"));
    EXPECT_FALSE(FileExists(e.path().string() + "/case.lock"));
  }
  EXPECT_EQ(entries, 1);
}

// A projection can be computed and looked at in a read-only case; Save
// refuses and writes neither the photo nor the data file.
class ReadOnlyProjection : public ProjectionCaseTest {};

TEST_F(ReadOnlyProjection, SaveIsRefused) {
  Put("case.lock",
      FormatCaseLock({"reception", "anna", 321, static_cast<std::int64_t>(std::time(nullptr))}));
  const ScriptRun run =
      drive.Run("answer Yes\n" + kOpenCase + kLoadStart + "post Vorantix:MAIN 409\n" +
                Presses(116, 4) + "press 104\npress 106\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX READ ONLY CASE"), std::vector<std::string>{kReadOnlyBox})
      << run.Joined();
  EXPECT_EQ(drive.State("s.txt")["warp.computed"], "1") << run.Joined();
  EXPECT_FALSE(FileExists(drive.CaseFile("1042", "startd.kel")));
  EXPECT_FALSE(FileExists(drive.CaseFile("1042", "startd.dat")));
}

}  // namespace
}  // namespace vx::test
