// ENTER NEW CASE, EDIT CASE and LOAD CASE driven through the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "casefiles/norms_file.h"
#include "vorantix_script.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

// Every run starts with the About box open.
constexpr const char* kStart = "press 101\n";

// Script lines that fill controls 103 to 108 of the open dialog without pressing a button. The
// order is the dialog's, with sex ahead of the age; PatInfo lists take the file's order, with sex
// after the months, so the same values are passed differently to the two helpers.
std::string Fields(const std::string& name, const std::string& number, const std::string& sex,
                   const std::string& years, const std::string& months, const std::string& date) {
  return "set 103 " + name + "\nset 104 " + number + "\nset 105 " + sex + "\nset 106 " + years +
         "\nset 107 " + months + "\nset 108 " + date + "\n";
}

// The last argument of Box is the answer the script gave. Tests compare whole log lines, so a
// changed caption, icon or button set fails as well as a changed text.
const std::string kSaved = Box("CASE SAVED", "Current patient information saved without errors",
                               "information", "OK", "OK");
// The doubled backslash is deliberate: the log writes a line break inside a box as a backslash and
// an n, which keeps a box on one line.
const std::string kClearYes =
    Box("CLEAR CURRENT CASE ?", "This will clear the current case...\\nAre you sure ?", "question",
        "YesNo", "Yes");

// The expected bytes of patinfo.dat: one value to a line in the order name, number, years, months,
// sex, date, with CR LF after the last line too.
std::string PatInfo(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// The names in a folder, sorted because directory iteration has no defined order. With the error
// code overload a folder that cannot be opened gives an empty list instead of an exception.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The plain path through the dialog: press 101 closes the About box, menu 101 opens CASENEW, the
// fields are filled and the second press 101 accepts. Expected results in the log are "end 1" for
// an accepted dialog and, in later tests, "end 2" for a cancelled one.
TEST(NewCase, AcceptWritesTheCaseAndOpensIt) {
  ScratchDrive drive;
  const ScriptRun run = drive.Run(std::string(kStart) + "menu main 101\n" +
                                  Fields("Jane Doe", "1042", "f", "12", "3", "05/07/94") +
                                  "press 101\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX "), std::vector<std::string>{kSaved});
  EXPECT_EQ(run.Lines("DIALOG CASENEW"),
            (std::vector<std::string>{"DIALOG CASENEW open", "DIALOG CASENEW end 1"}));
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "patinfo.dat")),
            PatInfo({"Jane Doe", "1042", "12", "3", "f", "05/07/94"}));
  // The norms file depends on the age in years and the sex; the 3 months typed above play no part
  // in it.
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "treatpln.def")), NormsFileText("12", "f"));

  // Accepting must also open the case: the current directory moves into its folder and the image
  // and analysis windows appear, though no analysis exists yet.
  auto state = drive.State("s.txt");
  EXPECT_EQ(state["cwd"], "/vorantix/1042");
  EXPECT_EQ(state["case.defined"], "1");
  EXPECT_EQ(state["patient.name"], "Jane Doe");
  EXPECT_EQ(state["patient.number"], "1042");
  EXPECT_NE(state["windows"].find("Vorantix:IMAGE"), std::string::npos) << state["windows"];
  EXPECT_NE(state["windows"].find("Vorantix:PLAN"), std::string::npos) << state["windows"];
  EXPECT_EQ(state["plan.analysis"], "0");
}

// Each refused entry shows its message and keeps the dialog open with
// nothing written; the patient number never reaches the file system unless
// it is all digits.
TEST(NewCase, RefusedEntriesShowTheirMessageAndWriteNothing) {
  // One refused entry: the control, the bad value, the value that repairs it, and the caption and
  // text of the expected message.
  struct Bad {
    int id;
    const char* value;
    const char* good;
    const char* caption;
    const char* text;
  };
  const char* kSex = "Patient Sex field must be either 'm' or 'f'";
  const char* kYears = "Patient Age Years field must be a number between 9 and 150";
  const char* kMonths = "Patient Age Months field must be a number between 0 and 11";
  const char* kNumber = "A valid patient number MUST be specified\\nbefore a new case can be saved";
  // The ages sit just outside their ranges: 8 and 151 around 9 to 150, and -1 and 12 around 0 to
  // 11. The number rows cover zero, a sign, path characters and trailing letters.
  const Bad bad[] = {
      {105, "x", "f", "INVALID PATIENT SEX", kSex},
      {105, "fm", "f", "INVALID PATIENT SEX", kSex},
      {106, "8", "12", "INVALID PATIENT AGE", kYears},
      {106, "151", "12", "INVALID PATIENT AGE", kYears},
      {106, "x12", "12", "INVALID PATIENT AGE", kYears},
      {107, "12", "3", "INVALID PATIENT AGE", kMonths},
      {107, "-1", "3", "INVALID PATIENT AGE", kMonths},
      {104, "0", "1042", "INVALID PATIENT NUMBER", kNumber},
      {104, "-5", "1042", "INVALID PATIENT NUMBER", kNumber},
      {104, "1/../x", "1042", "INVALID PATIENT NUMBER", kNumber},
      {104, "12abc", "1042", "INVALID PATIENT NUMBER", kNumber},
      {104, "..", "1042", "INVALID PATIENT NUMBER", kNumber},
  };
  // All rows run in one dialog session that starts from valid fields, which also shows that a
  // refusal leaves the dialog usable.
  std::string script = std::string(kStart) + "menu main 101\n" +
                       Fields("Jane Doe", "1042", "f", "12", "3", "05/07/94");
  std::vector<std::string> expected;
  for (const Bad& b : bad) {
    // The good value goes back right after the refusal, so the next row fails on its own field
    // alone. Without that, an earlier bad field could raise its message again and the list of
    // boxes would no longer match the rows.
    script += "set " + std::to_string(b.id) + " " + b.value + "\npress 101\n";
    script += "set " + std::to_string(b.id) + " " + b.good + "\n";
    expected.push_back(Box(b.caption, b.text, "exclamation", "OK", "OK"));
  }
  script += "press 102\ndump state @/s.txt\n";

  ScratchDrive drive;
  const ScriptRun run = drive.Run(script);
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX "), expected);
  EXPECT_EQ(run.Lines("DIALOG CASENEW end"), std::vector<std::string>{"DIALOG CASENEW end 2"});
  // Only the About picture that every first start installs.
  EXPECT_EQ(Entries(drive.CaseRoot()), std::vector<std::string>{"ABOUT_VX.BMP"});
  EXPECT_FALSE(FileExists(drive.path() + "/x"));
  // No case was open before, so after CANCEL there is still none and the program remains in the
  // case root.
  auto state = drive.State("s.txt");
  EXPECT_EQ(state["case.defined"], "0");
  EXPECT_EQ(state["cwd"], "/vorantix");
  EXPECT_EQ(state["windows"].find("Vorantix:IMAGE"), std::string::npos);
}

// An empty name, a date that is not a real one or not written mm/dd/yy or
// mm/dd/yyyy, and a name longer than the file keeps are refused in the
// dialog's style; a four-digit year is saved as typed.
TEST(NewCase, NameAndDateAreCheckedAndFourDigitYearsKept) {
  const std::string kName = "Patient Name field must be filled in";
  const std::string kDate = "X-Ray Date field must be a real date\\nwritten mm/dd/yy or mm/dd/yyyy";
  const std::string kLong = "Patient Name field may not be longer than 79 characters";
  // One letter more than the 79 the message allows.
  const std::string long_name(80, 'n');
  ScratchDrive drive;
  // "set 103" without a value empties the name. Six presses of 101 follow in the one dialog: empty
  // name, long name, 02/30/94 (no such day), 5/7/94 (single digits), 05.07.94 (wrong separators),
  // and finally 02/29/2000, which is real because 2000 was a leap year.
  const ScriptRun run = drive.Run(
      std::string(kStart) + "menu main 101\n" +
      Fields("Jane Doe", "1042", "f", "12", "3", "05/07/94") + "set 103\npress 101\nset 103 " +
      long_name +
      "\npress 101\nset 103 Jane Doe\n"
      "set 108 02/30/94\npress 101\nset 108 5/7/94\npress 101\nset 108 05.07.94\npress 101\n"
      "set 108 02/29/2000\npress 101\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // Five refusals in the order of the presses, then the save. The position of each box ties it to
  // the entry that caused it.
  EXPECT_EQ(run.Lines("BOX "),
            (std::vector<std::string>{Box("INVALID PATIENT NAME", kName, "exclamation", "OK", "OK"),
                                      Box("INVALID PATIENT NAME", kLong, "exclamation", "OK", "OK"),
                                      Box("INVALID X-RAY DATE", kDate, "exclamation", "OK", "OK"),
                                      Box("INVALID X-RAY DATE", kDate, "exclamation", "OK", "OK"),
                                      Box("INVALID X-RAY DATE", kDate, "exclamation", "OK", "OK"),
                                      kSaved}));
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "patinfo.dat")),
            PatInfo({"Jane Doe", "1042", "12", "3", "f", "02/29/2000"}));
  EXPECT_EQ(drive.State("s.txt")["patient.xray_date"], "02/29/2000");
}

// A case saved with a date of another form still loads and shows it as
// stored; EDIT CASE asks for a real date only when it is accepted.
TEST(EditCase, StoredDatesOfOtherFormsLoadAndShowAsStored) {
  ScratchDrive drive;
  drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "7-May-1994"});
  // The state is dumped before EDIT CASE opens, so it shows the date as loaded. In the dialog the
  // first press 101 submits the stored date unchanged and is refused; the second, after a proper
  // date is typed, meets the confirmation that the queued Yes answers.
  const ScriptRun run = drive.Run(std::string(kStart) +
                                  "menu main 102\npick 103 0\npress 101\ndump state @/s.txt\n"
                                  "menu main 108\npress 101\nset 108 05/07/1994\nanswer Yes\n"
                                  "press 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(drive.State("s.txt")["patient.xray_date"], "7-May-1994");
  // Exactly one refusal: loading the case raises none, and the corrected date passes.
  EXPECT_EQ(run.Lines("BOX INVALID X-RAY DATE").size(), 1u) << run.Joined();
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "patinfo.dat")),
            PatInfo({"Jane Doe", "1042", "12", "3", "f", "05/07/1994"}));
}

// The limits themselves are accepted; a number typed with leading zeros
// names its folder as typed.
TEST(NewCase, BoundaryEntriesAreAccepted) {
  ScratchDrive drive;
  // A case is already open when menu 101 is chosen the second time, so the program asks whether to
  // clear it. The answer has to be queued before the command that raises the question.
  const ScriptRun run = drive.Run(std::string(kStart) + "menu main 101\n" +
                                  Fields("Ann Lee", "007", "F", "9", "0", "01/02/93") +
                                  "press 101\nanswer Yes\nmenu main 101\n" +
                                  Fields("Bo Old", "99999999", "M", "150", "11", "12/31/99") +
                                  "press 101\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX "), (std::vector<std::string>{kSaved, kClearYes, kSaved}));
  // The folder is "007", not "7", and the capital F is stored as typed.
  EXPECT_EQ(ReadFile(drive.CaseFile("007", "patinfo.dat")),
            PatInfo({"Ann Lee", "007", "9", "0", "F", "01/02/93"}));
  EXPECT_EQ(ReadFile(drive.CaseFile("99999999", "patinfo.dat")),
            PatInfo({"Bo Old", "99999999", "150", "11", "M", "12/31/99"}));
  auto state = drive.State("s.txt");
  EXPECT_EQ(state["cwd"], "/vorantix/99999999");
  EXPECT_EQ(state["patient.name"], "Bo Old");
}

TEST(NewCase, ExistingNumberAsksBeforeReplacing) {
  ScratchDrive drive;
  // The case starts with no treatpln.def, which lets the No run below prove that the norms were
  // not written either.
  drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
  const std::string original = ReadFile(drive.CaseFile("1042", "patinfo.dat"));
  // The log line up to the answer, with the fields caption, text, icon and buttons. Each run
  // appends the answer it gave.
  const std::string exists_prefix =
      "BOX CASE EXISTS|A case with this patient number already exists...\\nReplace its patient "
      "information ?|question|YesNo|";
  const std::string fields = Fields("John Roe", "1042", "m", "30", "1", "02/02/95");

  // No: nothing written, the dialog stays open until CANCEL.
  ScriptRun run = drive.Run(std::string(kStart) + "menu main 101\n" + fields +
                            "answer No\npress 101\ndump state @/s1.txt\npress 102\n"
                            "dump state @/s2.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX "), std::vector<std::string>{exists_prefix + "No"});
  // The first dump is taken between the answer and CANCEL, so it catches the dialog still open;
  // the second shows the state after it closed.
  EXPECT_EQ(drive.State("s1.txt")["dialogs"], "CASENEW");
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "patinfo.dat")), original);
  EXPECT_FALSE(FileExists(drive.CaseFile("1042", "treatpln.def")));
  EXPECT_EQ(drive.State("s2.txt")["case.defined"], "0");

  // Yes: replaced.
  run = drive.Run(std::string(kStart) + "menu main 101\n" + fields +
                  "answer Yes\npress 101\ndump state @/s3.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // Both runs use the same drive, so the question comes again because the No run left the case in
  // place. There is no question about clearing a case, since this fresh start has none open.
  EXPECT_EQ(run.Lines("BOX "), (std::vector<std::string>{exists_prefix + "Yes", kSaved}));
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "patinfo.dat")),
            PatInfo({"John Roe", "1042", "30", "1", "m", "02/02/95"}));
  EXPECT_EQ(drive.State("s3.txt")["patient.name"], "John Roe");
}

// "treatpln.def" cannot be written (a folder has its name): the two case
// files are saved together, so "patinfo.dat" is not written either, the
// dialog stays open, and after CANCEL no case is open.
TEST(NewCase, NormsFailureSavesNeitherCaseFile) {
  ScratchDrive drive;
  // Writing a file below "treatpln.def" makes a folder of that name. As it is not empty, a file
  // cannot simply take its place, and the save fails without needing a full disk.
  drive.Write("vorantix/555/treatpln.def/keep", "x");
  const ScriptRun run = drive.Run(std::string(kStart) + "menu main 101\n" +
                                  Fields("Cy Norm", "555", "m", "20", "0", "03/03/96") +
                                  "answer Yes\npress 101\npress 102\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto boxes = run.Lines("BOX ");
  // The queued Yes goes to the first box, whose text is not compared here. The second must be the
  // norms error.
  ASSERT_EQ(boxes.size(), 2u) << run.Joined();
  EXPECT_EQ(boxes[1], Box("ERROR SAVING CASE",
                          "Error saving ideal analysis information... hard drive could be full",
                          "exclamation", "OK", "OK"));
  EXPECT_EQ(run.Lines("DIALOG CASENEW end"), std::vector<std::string>{"DIALOG CASENEW end 2"});
  EXPECT_TRUE(FileExists(drive.CaseFile("555", "treatpln.def/keep")));
  EXPECT_FALSE(FileExists(drive.CaseFile("555", "patinfo.dat")));
  // The exact listing also rules out leftovers: neither a temporary file nor a commit record may
  // remain after the failed save.
  EXPECT_EQ(Entries(drive.CaseRoot() + "/555"), std::vector<std::string>{"treatpln.def"});
  auto state = drive.State("s.txt");
  EXPECT_EQ(state["case.defined"], "0");
  // The program stays in the case root rather than in the folder of the case it failed to save.
  EXPECT_EQ(state["cwd"], "/vorantix");
}

// The same in EDIT CASE: the file keeps the old patient, and so does the header.
TEST(EditCase, NormsFailureKeepsTheOldPatientInTheFileAndTheHeader) {
  ScratchDrive drive;
  drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
  // The same obstacle as in the NEW CASE test, a folder in place of the norms file, but inside a
  // case that can still be loaded.
  drive.Write("vorantix/1042/treatpln.def/keep", "x");
  const std::string original = ReadFile(drive.CaseFile("1042", "patinfo.dat"));
  // Loads the case, changes the years from 12 to 40 and confirms. The save fails and the dialog
  // stays open, so press 102 is needed to leave it before the dump.
  const ScriptRun run = drive.Run(std::string(kStart) +
                                  "menu main 102\npick 103 0\npress 101\n"
                                  "menu main 108\nset 106 40\nanswer Yes\npress 101\n"
                                  "press 102\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX ERROR SAVING CASE").size(), 1u) << run.Joined();
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "patinfo.dat")), original);
  // The header must still say 12: the patient in memory may change only once the files have been
  // saved.
  EXPECT_EQ(drive.State("s.txt")["patient.age_years"], "12");
}

// "patinfo.dat" cannot be written: the message, the dialog stays, the case
// window keeps its patient and no case opens.
TEST(NewCase, PatientFileFailureChangesNothing) {
  ScratchDrive drive;
  // This time the folder takes the name of the patient file, so saving fails there and not at the
  // norms.
  drive.Write("vorantix/556/patinfo.dat/keep", "x");
  const ScriptRun run = drive.Run(std::string(kStart) + "menu main 101\n" +
                                  Fields("Di Fail", "556", "f", "20", "0", "03/03/96") +
                                  "answer Yes\npress 101\npress 102\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto boxes = run.Lines("BOX ");
  ASSERT_EQ(boxes.size(), 2u) << run.Joined();
  EXPECT_EQ(boxes[1],
            Box("FILE OPEN ERROR", "Error creating patient info file... hard drive could be full",
                "exclamation", "OK", "OK"));
  // The norms file must not appear alone, as it would describe a patient that was never stored.
  EXPECT_FALSE(FileExists(drive.CaseFile("556", "treatpln.def")));
  auto state = drive.State("s.txt");
  EXPECT_EQ(state["case.defined"], "0");
  EXPECT_EQ(state["cwd"], "/vorantix");
  EXPECT_EQ(state["patient.name"], "");
}

TEST(NewCase, NoToClearCurrentCaseDoesNothing) {
  ScratchDrive drive;
  drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
  // Case 1042 is opened first, because the question about clearing comes up only with a case open.
  // Each No is queued just before its own command, one for NEW CASE and one for LOAD CASE.
  const ScriptRun run = drive.Run(std::string(kStart) +
                                  "menu main 102\npick 103 0\npress 101\n"
                                  "answer No\nmenu main 101\nanswer No\nmenu main 102\n"
                                  "dump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // No line may start with this prefix: the refused question must stop the command before the
  // dialog is made.
  EXPECT_EQ(run.Lines("DIALOG CASENEW"), std::vector<std::string>{});
  // The one opening is from the initial load; the second menu 102 must not add another.
  EXPECT_EQ(run.Lines("DIALOG CaseLoad open").size(), 1u);
  auto state = drive.State("s.txt");
  EXPECT_EQ(state["cwd"], "/vorantix/1042");
  EXPECT_EQ(state["case.defined"], "1");
  EXPECT_EQ(state["patient.name"], "Jane Doe");
}

// CANCEL after a refused entry and a failed save (which moved to the case
// root), with a case open: the case, its folder and its windows are as before.
TEST(NewCase, CancelKeepsTheOpenCase) {
  ScratchDrive drive;
  drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
  // A folder named patinfo.dat makes saving case 2002 fail.
  drive.Write("vorantix/2002/patinfo.dat/keep", "x");
  // The first Yes agrees to clear the open case. The years value 7 is below 9, so the first press
  // 101 is refused before anything is saved; with 20 the next one gets as far as the save and
  // fails there. CANCEL then has to undo the move to the case root.
  const ScriptRun run = drive.Run(std::string(kStart) +
                                  "menu main 102\npick 103 0\npress 101\ndump state @/s1.txt\n"
                                  "answer Yes\nmenu main 101\n" +
                                  Fields("New One", "2002", "f", "7", "0", "01/01/01") +
                                  "press 101\nset 106 20\nanswer Yes\npress 101\npress 102\n"
                                  "dump state @/s2.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX FILE OPEN ERROR").size(), 1u) << run.Joined();
  EXPECT_EQ(run.Lines("DIALOG CASENEW end"), std::vector<std::string>{"DIALOG CASENEW end 2"});
  auto before = drive.State("s1.txt");
  auto after = drive.State("s2.txt");
  // The states are compared key by key with the dump made before the dialog. "windows" is one
  // string, so a window that was closed, added or reordered would show.
  for (const char* key : {"cwd", "case.defined", "patient.name", "patient.number", "windows"})
    EXPECT_EQ(after[key], before[key]) << key;
  EXPECT_EQ(after["cwd"], "/vorantix/1042");
  EXPECT_FALSE(FileExists(drive.CaseFile("2002", "treatpln.def")));
}

// A save killed after its intent record was on disk: opening the case
// completes it (both files new), and a temporary of another save that was
// killed earlier is removed.
TEST(LoadCase, CompletesASaveThatWasCutShortAndRemovesStaleTemporaries) {
  ScratchDrive drive;
  drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
  // The final names still hold the old patient, 12 and f, while the temporaries below hold the new
  // one, 40 and m. The values after loading therefore tell which set won.
  drive.Write("vorantix/1042/treatpln.def", NormsFileText("12", "f"));
  drive.Write("vorantix/1042/.patinfo.dat.vxtmp.AAAAAA",
              PatInfo({"Jane Doe", "1042", "40", "3", "m", "05/07/94"}));
  drive.Write("vorantix/1042/.treatpln.def.vxtmp.BBBBBB", NormsFileText("40", "m"));
  // The record pairs each temporary with its final name, separated by a slash, and closes with
  // "end".
  drive.Write("vorantix/1042/.vxcommit",
              "vxcommit 1\n.patinfo.dat.vxtmp.AAAAAA/patinfo.dat\n"
              ".treatpln.def.vxtmp.BBBBBB/treatpln.def\nend\n");
  // The record does not name this temporary, so it must be removed and must not become start.ana.
  drive.Write("vorantix/1042/.start.ana.vxtmp.CCCCCC", "half a save");
  const ScriptRun run =
      drive.Run(std::string(kStart) + "menu main 102\npick 103 0\npress 101\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto state = drive.State("s.txt");
  EXPECT_EQ(state["patient.age_years"], "40");
  EXPECT_EQ(state["patient.sex"], "m");
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "treatpln.def")), NormsFileText("40", "m"));
  // Only the two final files remain: the temporaries and the record itself are gone.
  EXPECT_EQ(Entries(drive.CaseRoot() + "/1042"),
            (std::vector<std::string>{"patinfo.dat", "treatpln.def"}));
}

// Lines sort as text, which puts numbers of up to eight digits in numeric
// order; each line opens its own folder, whatever the number's spelling.
TEST(LoadCase, ListOrderAndFolders) {
  // The cases are written out of order, and the root also gets a folder without patinfo.dat and a
  // plain file. Neither may take up a row, or the row numbers used below would shift.
  ScratchDrive drive;
  drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
  drive.WriteCase("007", {"Ann Lee", "007", "9", "0", "F", "01/02/93"});
  drive.WriteCase("99999999", {"Bo Old", "99999999", "150", "11", "M", "12/31/99"});
  drive.WriteCase("5", {"Ed Five", "5", "40", "6", "m", "06/06/96"});
  drive.Write("vorantix/empty/start.kel", "not a case");
  drive.Write("vorantix/notes.txt", "a file, not a folder");

  struct Row {
    const char* folder;
    const char* name;
  };
  // The expected rows. Numbers are right-aligned in the list and a space sorts before a digit, so
  // 5 comes before 007, and 007 before 1042.
  const Row order[] = {
      {"5", "Ed Five"}, {"007", "Ann Lee"}, {"1042", "Jane Doe"}, {"99999999", "Bo Old"}};
  std::string script = kStart;
  for (int i = 0; i < 4; ++i) {
    // From the second round on a case is open, so the question about clearing it needs a Yes.
    if (i > 0) script += "answer Yes\n";
    // Rows 0 to 2 are picked and then confirmed with OK; row 3 is opened by a double click, so
    // both ways of choosing are covered.
    script +=
        "menu main 102\npick 103 " + std::to_string(i) + (i == 3 ? " double\n" : "\npress 101\n");
    script += "dump state @/s" + std::to_string(i) + ".txt\n";
  }
  const ScriptRun run = drive.Run(script);
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  for (int i = 0; i < 4; ++i) {
    auto state = drive.State("s" + std::to_string(i) + ".txt");
    EXPECT_EQ(state["cwd"], std::string("/vorantix/") + order[i].folder) << i;
    EXPECT_EQ(state["patient.name"], order[i].name) << i;
    EXPECT_EQ(state["patient.number"], order[i].folder) << i;
    EXPECT_EQ(state["case.defined"], "1") << i;
  }
  // The double click must end the dialog with the same result as OK, which makes four.
  EXPECT_EQ(run.Lines("DIALOG CaseLoad end 1").size(), 4u);
}

TEST(LoadCase, HeaderFieldsAfterLoad) {
  ScratchDrive drive;
  drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
  const ScriptRun run = drive.Run(std::string(kStart) +
                                  "menu main 102\npick 103 0\npress 101\ndump state @/s.txt\n"
                                  "dump report @/r.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // The analysis window of the case shows its notice until an analysis exists.
  const std::string report = ReadFile(drive.path() + "/r.txt");
  const std::string notice = ":Cephalometric Analysis Points Not Displayed\n";
  // This has to stop the test when the report is too short: the subtraction on the next line is
  // unsigned and would wrap around, and substr would throw.
  ASSERT_GE(report.size(), notice.size()) << report;
  // Compares just the tail, so the text before the colon is left open; the count of line breaks
  // then makes sure the notice is the whole report.
  EXPECT_EQ(report.substr(report.size() - notice.size()), notice) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
  auto state = drive.State("s.txt");
  const std::pair<const char*, const char*> expected[] = {
      {"patient.name", "Jane Doe"}, {"patient.number", "1042"}, {"patient.age_years", "12"},
      {"patient.age_months", "3"},  {"patient.sex", "f"},       {"patient.xray_date", "05/07/94"},
      {"case.phase", "NONE"},       {"case.defined", "1"}};
  for (const auto& [key, value] : expected) EXPECT_EQ(state[key], value) << key;
}

// A case folder written by the clinic's older Windows program holds its name
// in Windows-1252: the list, the header and EDIT CASE show its letters, and
// saving the edit stores it in UTF-8 though it then takes more bytes than
// the 79 it took before.
TEST(LoadCase, Windows1252NameShowsItsLettersAndSurvivesAnEdit) {
  // The same name twice, in Windows-1252 and in UTF-8. The first part has 11 letters, which take
  // 11 bytes in one and 13 in the other. With 68 more umlauts the totals are 79 and 149 bytes.
  std::string legacy = "Zo\xeb M\xfcller ", shown = "Zo\xC3\xAB M\xC3\xBCller ";
  for (int i = 0; i < 68; ++i) {
    legacy += "\xe4";
    shown += "\xC3\xA4";
  }
  ASSERT_EQ(legacy.size(), 79u);
  ScratchDrive drive;
  drive.WriteCase("1042", {legacy, "1042", "12", "3", "f", "05/07/94"});
  // One dump for each place that shows the name: the list before a row is picked, the header after
  // loading, and the edit dialog before it is accepted without any change.
  const ScriptRun run =
      drive.Run(std::string(kStart) +
                "menu main 102\ndump texts dialog @/list.txt\npick 103 0\npress 101\n"
                "dump texts main @/header.txt\nmenu main 108\n"
                "dump texts dialog @/edit.txt\nanswer Yes\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_NE(
      ReadFile(drive.path() + "/list.txt").find("control 103[0]:    1042        " + shown + "\n"),
      std::string::npos)
      << ReadFile(drive.path() + "/list.txt");
  // The header's name column: 41 letters and an ellipsis.
  const std::string header = ReadFile(drive.path() + "/header.txt");
  // The cut is given in bytes: 13 for the first 11 letters plus 30 two-byte umlauts make 73 bytes,
  // or 41 letters, followed by the three bytes of the ellipsis.
  EXPECT_NE(header.find(":" + shown.substr(0, 13 + 30 * 2) + "\xE2\x80\xA6\n"), std::string::npos)
      << header;
  EXPECT_NE(ReadFile(drive.path() + "/edit.txt").find("control 103:" + shown + "\n"),
            std::string::npos)
      << ReadFile(drive.path() + "/edit.txt");
  // The name takes 149 bytes in UTF-8 and still passes the limit of 79, so the check must count
  // letters and not bytes.
  EXPECT_EQ(run.Lines("BOX INVALID"), std::vector<std::string>{});
  EXPECT_EQ(run.Lines("DIALOG CaseEdit end"), std::vector<std::string>{"DIALOG CaseEdit end 1"});
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "patinfo.dat")),
            PatInfo({shown, "1042", "12", "3", "f", "05/07/94"}));
}

// With no case folder the list has nothing to select. OK then shows the notice and keeps the
// dialog open, so the script needs CANCEL to leave it.
TEST(LoadCase, EmptyRootOkWithoutSelectionThenCancel) {
  ScratchDrive drive;
  drive.Write("vorantix/readme.txt", "no cases yet");
  const ScriptRun run =
      drive.Run(std::string(kStart) + "menu main 102\npress 101\npress 102\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX "), std::vector<std::string>{Box(
                                   "NO ITEM SELECTED", "Please make a selection before clicking OK",
                                   "information", "OK", "OK")});
  EXPECT_EQ(run.Lines("DIALOG CaseLoad end"), std::vector<std::string>{"DIALOG CaseLoad end 2"});
  auto state = drive.State("s.txt");
  EXPECT_EQ(state["case.defined"], "0");
  EXPECT_EQ(state["cwd"], "/vorantix");
}

// CANCEL returns to the open case's folder and leaves its windows alone.
TEST(LoadCase, CancelKeepsTheOpenCase) {
  ScratchDrive drive;
  drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
  drive.WriteCase("2001", {"Al Other", "2001", "15", "0", "m", "07/07/97"});
  // Row 1 is case 2001. It is selected but not accepted, so a selection by itself must not change
  // the folder or the patient.
  const ScriptRun run = drive.Run(std::string(kStart) +
                                  "menu main 102\npick 103 0\npress 101\ndump state @/s1.txt\n"
                                  "answer Yes\nmenu main 102\npick 103 1\npress 102\n"
                                  "dump state @/s2.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  auto before = drive.State("s1.txt");
  auto after = drive.State("s2.txt");
  EXPECT_EQ(after["cwd"], "/vorantix/1042");
  for (const char* key : {"cwd", "case.defined", "patient.name", "windows"})
    EXPECT_EQ(after[key], before[key]) << key;
}

// The chosen case's file cannot be read: no case and no case windows, the
// current directory is the chosen folder.
TEST(LoadCase, UnreadablePatientFile) {
  ScratchDrive drive;
  drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
  // Two lines where the file should have six: enough for the case to be listed, not enough for it
  // to load.
  drive.Write("vorantix/77/patinfo.dat", "Short File\r\n77\r\n");
  // 77 sorts ahead of 1042, so row 1 is the good case and row 0 the broken one. The good case is
  // opened first to show that its windows and its patient do not survive the failed load.
  const ScriptRun run = drive.Run(std::string(kStart) +
                                  "menu main 102\npick 103 1\npress 101\n"
                                  "answer Yes\nmenu main 102\npick 103 0\npress 101\n"
                                  "dump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX FILE OPEN ERROR"),
            std::vector<std::string>{Box("FILE OPEN ERROR",
                                         "Unknown error opening patient information file",
                                         "exclamation", "OK", "OK")});
  // The failure comes after the old case was closed and the folder changed, so the state is a mix:
  // no case defined, but the directory is that of case 77.
  auto state = drive.State("s.txt");
  EXPECT_EQ(state["case.defined"], "0");
  EXPECT_EQ(state["cwd"], "/vorantix/77");
  EXPECT_EQ(state["windows"].find("Vorantix:IMAGE"), std::string::npos) << state["windows"];
  EXPECT_EQ(state["windows"].find("Vorantix:PLAN"), std::string::npos) << state["windows"];
}

// The About box is closed and EDIT CASE chosen straight away. The notice replaces the dialog, so
// no CaseEdit line may appear.
TEST(EditCase, WithoutACaseShowsTheNotice) {
  ScratchDrive drive;
  const ScriptRun run = drive.Run(std::string(kStart) + "menu main 108\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("BOX "),
            std::vector<std::string>{Box("NO CURRENT CASE",
                                         "Please perform LOAD CASE or NEW CASE\\nbefore choosing "
                                         "EDIT CASE",
                                         "exclamation", "OK", "OK")});
  EXPECT_EQ(run.Lines("DIALOG CaseEdit"), std::vector<std::string>{});
}

TEST(EditCase, RefusalsAndNoLeaveTheFileThenYesSaves) {
  ScratchDrive drive;
  drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
  const std::string original = ReadFile(drive.CaseFile("1042", "patinfo.dat"));
  // The opening steps shared by both runs, each of which starts the program anew on the same
  // drive.
  const std::string load = std::string(kStart) + "menu main 102\npick 103 0\npress 101\n";

  // Years 8 is refused and the dialog stays; 13 is valid and leads to the confirmation, which is
  // answered No.
  ScriptRun run = drive.Run(load +
                            "menu main 108\nset 106 8\npress 101\nset 106 13\n"
                            "answer No\npress 101\ndump state @/s1.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(
      run.Lines("BOX "),
      (std::vector<std::string>{
          Box("INVALID PATIENT AGE", "Patient Age Years field must be a number between 9 and 150",
              "exclamation", "OK", "OK"),
          Box("EDIT CURRENT CASE",
              "This will permanently alter\\nthe current case...\\nAre you sure ?", "question",
              "YesNo", "No")}));
  // The script never presses CANCEL, so it is the No that closes the dialog with result 2. NEW
  // CASE differs: a No to its question about replacing a case leaves the dialog open.
  EXPECT_EQ(run.Lines("DIALOG CaseEdit end"), std::vector<std::string>{"DIALOG CaseEdit end 2"});
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "patinfo.dat")), original);
  // The norms file did not exist before and must not appear until an edit is confirmed.
  EXPECT_FALSE(FileExists(drive.CaseFile("1042", "treatpln.def")));
  EXPECT_EQ(drive.State("s1.txt")["patient.age_years"], "12");

  run = drive.Run(load +
                  "menu main 108\nset 103 Jane Q Doe\nset 105 m\nset 106 13\n"
                  "answer Yes\npress 101\ndump state @/s2.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_EQ(run.Lines("DIALOG CaseEdit end"), std::vector<std::string>{"DIALOG CaseEdit end 1"});
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "patinfo.dat")),
            PatInfo({"Jane Q Doe", "1042", "13", "3", "m", "05/07/94"}));
  // Both inputs of the norms changed, the years to 13 and the sex to m, so an accepted edit has to
  // write them for the new values.
  EXPECT_EQ(ReadFile(drive.CaseFile("1042", "treatpln.def")), NormsFileText("13", "m"));
  auto state = drive.State("s2.txt");
  EXPECT_EQ(state["patient.name"], "Jane Q Doe");
  EXPECT_EQ(state["patient.number"], "1042");
  EXPECT_EQ(state["patient.sex"], "m");
}

TEST(EditCase, NotesButtonRunsAddNotesAndKeepsTheDialog) {
  ScratchDrive drive;
  drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
  // Button 109 is pressed while the edit dialog is open, and the dump comes before CANCEL so that
  // it can show the dialog still there.
  const ScriptRun run = drive.Run(std::string(kStart) +
                                  "menu main 102\npick 103 0\npress 101\n"
                                  "menu main 108\npress 109\ndump state @/s.txt\npress 102\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  const auto exec = run.Lines("EXEC ");
  ASSERT_EQ(exec.size(), 1u) << run.Joined();
  // Only the end of the path is searched for, as the folder of the scratch drive in front of it
  // differs between runs. The notes must belong to the open case.
  EXPECT_NE(exec[0].find("vorantix/1042/casenote.txt"), std::string::npos) << exec[0];
  EXPECT_EQ(drive.State("s.txt")["dialogs"], "CaseEdit");
  EXPECT_EQ(run.Lines("DIALOG CaseEdit end"), std::vector<std::string>{"DIALOG CaseEdit end 2"});
}

}  // namespace
}  // namespace vx::test
