// The application shell driven through the real program: start-up with the
// About box, the case root of a new drive, the header, Help, Exit, Add Notes,
// and the driver's exit statuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vorantix_script.h"

namespace vx::test {
namespace {

// A box is logged as one line with its title, text, icon, buttons and answer parted by bars. A
// line break inside the text is logged as a backslash and an n, hence the doubled backslashes
// here.
const std::string kHelpBox =
    "BOX HELP MESSAGE|Full function help capability will be\\navailable in a future release of "
    "Vorantix.\\n\\nPlease refer to your user manual.|information|OK|OK";
// Ends at the bar before the answer, so a test appends "No", "Yes" or "none" to get the full log
// line.
const std::string kExitQuestion =
    "BOX Exit Vorantix|This will terminate the current session.\\nAre you sure ?|question|YesNo|";

struct Text {
  int x, y;
  std::string text;
};

// Parses a "dump texts" file, one "x,y:text" a line. The split is at the first comma and the first
// colon, so the text may hold more of both: "170,5:Name:" gives 170, 5 and "Name:". std::stoi
// throws if a coordinate is not a number.
std::vector<Text> Texts(const std::string& file) {
  std::vector<Text> out;
  std::istringstream in(ReadFile(file));
  for (std::string line; std::getline(in, line);) {
    const auto comma = line.find(','), colon = line.find(':');
    out.push_back(Text{std::stoi(line.substr(0, comma)),
                       std::stoi(line.substr(comma + 1, colon - comma - 1)),
                       line.substr(colon + 1)});
  }
  return out;
}

// Reads n bytes, at most 4, as a little-endian number by starting at the highest byte: 4A 01 00 00
// gives 0x14A, which is 330. The cast keeps bytes from 0x80 up from being sign-extended. The range
// is not checked, so the caller must test the size first.
std::uint32_t Le(const std::string& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

TEST(Shell, StartShowsAboutFirstAndMakesTheCaseRootOfANewDrive) {
  ScratchDrive drive;
  // The first dump is taken while the About box is still open; press 101 closes it and the second
  // dump shows the main window alone.
  ScriptRun run = drive.Run("dump state @/during.txt\npress 101\ndump state @/after.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  ASSERT_GE(run.log.size(), 2u);
  EXPECT_EQ(run.log[0], "DIALOG About_VX open");
  EXPECT_EQ(run.log[1], "DIALOG About_VX end 1");

  auto during = drive.State("during.txt");
  EXPECT_EQ(during["dialogs"], "About_VX");
  EXPECT_EQ(during["cwd"], "/vorantix");
  auto after = drive.State("after.txt");
  EXPECT_EQ(after["dialogs"], "");
  EXPECT_EQ(after["windows"], "Vorantix:MAIN");
  EXPECT_EQ(after["case.defined"], "0");
  EXPECT_EQ(after["case.phase"], "NONE");

  // The installed picture is an uncompressed 8-bit bitmap of 330 x 339.
  const std::string bmp = ReadFile(drive.CaseRoot() + "/ABOUT_VX.BMP");
  // The fields read below lie within the first 54 bytes, the 14-byte file header and the 40-byte
  // info header, so a shorter file must stop the test here.
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // In a bitmap's headers the width is at offset 18, the height at 22, the bits per pixel at 28
  // and the compression at 30, where 0 means none.
  EXPECT_EQ(Le(bmp, 18, 4), 330u);
  EXPECT_EQ(Le(bmp, 22, 4), 339u);
  EXPECT_EQ(Le(bmp, 28, 2), 8u);
  EXPECT_EQ(Le(bmp, 30, 4), 0u);
  // The 1024 bytes are a palette of 256 entries of 4 bytes. Bitmap rows are padded to a multiple
  // of 4 bytes, so 330 pixels take 332, and the whole file comes to 113626 bytes.
  EXPECT_EQ(bmp.size(), 14u + 40u + 1024u + 332u * 339u);
}

// A script run keeps the program's own pixels unless told otherwise; a
// factor outside 1-8 is refused before anything starts.
TEST(Shell, ScaleIsOneInScriptsAndCheckedOnTheCommandLine) {
  ScratchDrive drive;
  const ScriptRun plain = drive.Run("press 101\ndump state @/s.txt\n");
  ASSERT_EQ(plain.exit_code, 0) << plain.Joined() << plain.err;
  EXPECT_EQ(drive.State("s.txt")["scale"], "1");
  // The program is run directly here so that --scale can be passed. The script therefore spells
  // out the drive's path where scripts given to drive.Run write "@".
  drive.Write("script.txt", "press 101\ndump state " + drive.path() + "/t.txt\n");
  const ToolRun twice = RunProgram(VORANTIX_PATH, {"--drive", drive.path(), "--script",
                                                   drive.path() + "/script.txt", "--scale", "2"});
  ASSERT_EQ(twice.exit_code, 0) << twice.err;
  EXPECT_EQ(drive.State("t.txt")["scale"], "2");
  // Below the range, above it, not a number, and a number with a trailing letter: "1.5x" must not
  // pass on the strength of its first digits.
  for (const char* bad : {"0.5", "9", "big", "1.5x"}) {
    const ToolRun r = RunProgram(VORANTIX_PATH, {"--drive", drive.path(), "--script",
                                                 drive.path() + "/script.txt", "--scale", bad});
    EXPECT_EQ(r.exit_code, 2) << bad;
    EXPECT_NE(r.err.find("--scale"), std::string::npos) << r.err;
  }
}

TEST(Shell, AnExistingCaseRootIsLeftAsItIs) {
  ScratchDrive drive;
  // Writing this file first also creates the case root, so start-up finds it already there. Bytes
  // that are plainly no bitmap would show up any reinstalling of the picture.
  drive.Write("vorantix/ABOUT_VX.BMP", "not a bitmap");
  ScriptRun run = drive.Run("press 101\ndump state @/s.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  EXPECT_EQ(ReadFile(drive.CaseRoot() + "/ABOUT_VX.BMP"),
            "not a bitmap");  // the box shows without it
  EXPECT_EQ(drive.State("s.txt")["cwd"], "/vorantix");
}

TEST(Shell, AboutAgainFromTheMenu) {
  ScratchDrive drive;
  ScriptRun run = drive.Run("press 101\nmenu main 106\npress 2\npress 101\n");
  ASSERT_EQ(run.exit_code, 4) << run.Joined();  // the About box has no control 2
  run = drive.Run("press 101\nmenu main 106\ndump state @/s.txt\npress 101\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  // Two boxes, one at start-up and one from menu item 106, each log an "open" and an "end" line.
  // The state is dumped before the last press, so the second box is still listed there.
  EXPECT_EQ(run.Lines("DIALOG About_VX").size(), 4u);
  EXPECT_EQ(drive.State("s.txt")["dialogs"], "About_VX");
}

TEST(Shell, EveryHelpCommandShowsTheSameBox) {
  ScratchDrive drive;
  ScriptRun run = drive.Run(
      "press 101\nmenu main 901\nmenu main 902\nmenu main 903\nmenu main 904\nmenu main 905\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  // Comparing the whole list also proves that no other box came up. These boxes need no answer
  // line in the script, unlike the Yes/No question of Exit.
  EXPECT_EQ(run.Lines("BOX "), std::vector<std::string>(5, kHelpBox));
}

TEST(Shell, ExitAsksAndOnlyYesEnds) {
  ScratchDrive drive;
  // An answer line stands before the command that raises its question. The final Help command
  // comes after Yes, so a help box in the log would mean that the program went on running.
  ScriptRun run = drive.Run(
      "press 101\nanswer No\nmenu main 107\ndump state @/s.txt\nanswer Yes\nmenu main 107\n"
      "menu main 901\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  EXPECT_EQ(run.Lines("BOX "),
            (std::vector<std::string>{kExitQuestion + "No", kExitQuestion + "Yes"}));
  EXPECT_EQ(drive.State("s.txt")["windows"], "Vorantix:MAIN");  // No changed nothing
}

TEST(Shell, AnUnansweredQuestionEndsWithThreeAndABadCommandWithFour) {
  ScratchDrive drive;
  ScriptRun q = drive.Run("press 101\nmenu main 107\nmenu main 901\n");
  EXPECT_EQ(q.exit_code, 3) << q.Joined();
  EXPECT_EQ(q.Lines("BOX "), std::vector<std::string>{kExitQuestion + "none"});
  EXPECT_EQ(q.Lines("ERROR line 2").size(), 1u) << q.Joined();

  struct Case {
    const char* script;
  } bad[] = {
      {"press 101\nmenu main 999\n"},  // no such menu item
      {"press 101\npress 101\n"},      // no dialog open
      {"press 101\nclick 5 5\n"},      // no image window without a case
      {"press 101\nplanclick 5 5\n"},  // no analysis window
      {"press 101\npost Vorantix:NONE 400\n"},
      {"menu main 901\n"},  // the About box is modal
      {"press 101\nfrobnicate\n"},
  };
  // The scripts share one drive, so from the second run on the case root already exists. That does
  // not matter here, as the exit status and the single error line are all that is checked.
  for (const Case& c : bad) {
    ScriptRun r = drive.Run(c.script);
    EXPECT_EQ(r.exit_code, 4) << c.script << r.Joined();
    EXPECT_EQ(r.Lines("ERROR line ").size(), 1u) << c.script << r.Joined();
  }
}

// Each verb checks its words before it acts: the error names the line and
// what is wrong with it.
TEST(Shell, AMalformedLineIsNamedInTheError) {
  ScratchDrive drive;
  struct Case {
    const char* line;
    const char* error;
  } bad[] = {
      {"answer Maybe", "answer must be Yes, No or OK: answer Maybe"},
      {"menu main", "too few arguments: menu main"},
      {"menu main x", "not a number in: menu main x"},
      {"menu nowhere 5", "unknown window name 'nowhere'"},
      {"wheel 1 2", "too few arguments: wheel 1 2"},
      {"key main abc", "key must be one character, escape or ctrl+LETTER: key main abc"},
      {"scroll 5 sideways", "unknown scroll code in: scroll 5 sideways"},
      {"set 5 x", "no dialog is open"},
      {"pause soon", "not a number in: pause soon"},
      {"until state 10", "until needs KEY=VALUE: until state 10"},
      {"until plan.none=1 0", "plan.none not 1 after 0 ms"},
      {"dump texts main", "too few arguments: dump texts main"},
      {"dump nothing x.txt", "unknown dump: dump nothing x.txt"},
      {"  frobnicate  now", "unknown command: frobnicate  now"},
  };
  for (const Case& c : bad) {
    ScriptRun r = drive.Run(std::string("press 101\n") + c.line + "\n");
    EXPECT_EQ(r.exit_code, 4) << c.line << "\n" << r.Joined();
    // The whole list is compared, so a second error line fails too. In the last entry the leading
    // blanks are dropped from the message but the double blank inside is kept.
    EXPECT_EQ(r.Lines("ERROR "), std::vector<std::string>{std::string("ERROR line 2: ") + c.error})
        << r.Joined();
  }
}

TEST(Shell, AddNotesNeedsACaseAndThenOpensTheCaseNotes) {
  ScratchDrive drive;
  ScriptRun none = drive.Run("press 101\nmenu main 109\n");
  ASSERT_EQ(none.exit_code, 0) << none.Joined();
  EXPECT_EQ(none.Lines("BOX "),
            std::vector<std::string>{
                "BOX NO CURRENT CASE|Please perform LOAD CASE or NEW CASE\\nbefore choosing ADD "
                "NOTES|exclamation|OK|OK"});
  // Without a case the box must be all that happens; no external program may be started.
  EXPECT_TRUE(none.Lines("EXEC ").empty());

  drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
  // Item 102 brings up the case list, pick selects its first entry and press 101 opens it. Add
  // Notes is then chosen twice to show that the second time leads to the same file.
  ScriptRun run =
      drive.Run("press 101\nmenu main 102\npick 103 0\npress 101\nmenu main 109\nmenu main 109\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  const std::string notes = drive.CaseFile("1042", "casenote.txt");
  EXPECT_EQ(run.Lines("EXEC "), std::vector<std::string>(2, "EXEC xdg-open " + notes));
  EXPECT_TRUE(FileExists(notes));
  EXPECT_EQ(ReadFile(notes), "");
}

TEST(Shell, HeaderShowsLabelsAndTheValuesOfAnOpenCase) {
  ScratchDrive drive;
  drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
  ScriptRun run = drive.Run(
      "press 101\ndump texts main @/empty.txt\nmenu main 102\npick 103 0\npress 101\n"
      "dump texts main @/full.txt\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined();
  const std::vector<Text> empty = Texts(drive.path() + "/empty.txt");
  ASSERT_EQ(empty.size(), 7u);
  // Header positions are multiples of a column width that is not fixed here. "Name:" stands at
  // column 10, so its x divided by 10 gives the width, and the other positions are checked against
  // it: at a width of 8, "Age:" at column 60 must be at x = 480.
  const int w = empty[0].x / 10;
  ASSERT_GT(w, 0);
  // Entry 5 is "Sex:", the first label of the second header line, so its y serves for that whole
  // line.
  const int line2 = empty[5].y;
  EXPECT_GT(line2, 5 + w);
  // A y of -1 stands for the second header line, whose real position is taken from the dump.
  struct Expected {
    int col, y;
    const char* text;
  };
  const std::vector<Expected> labels = {{10, 5, "Name:"},       {60, 5, "Age:"}, {69, 5, "yrs,"},
                                        {79, 5, "mos"},         {92, 5, "ID#"},  {12, -1, "Sex:"},
                                        {54, -1, "X-Ray Date:"}};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(empty[i].text, labels[i].text);
    EXPECT_EQ(empty[i].x, labels[i].col * w) << labels[i].text;
    EXPECT_EQ(empty[i].y, labels[i].y < 0 ? line2 : 5) << labels[i].text;
  }
  const std::vector<Text> full = Texts(drive.path() + "/full.txt");
  // The 7 labels come first, then the 6 values, so the values start at index 7.
  ASSERT_EQ(full.size(), 13u);
  const std::vector<Expected> values = {{17, 5, "Jane Doe"}, {66, 5, "12"}, {76, 5, "3"},
                                        {97, 5, "1042"},     {17, -1, "f"}, {66, -1, "05/07/94"}};
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(full[7 + i].text, values[i].text);
    EXPECT_EQ(full[7 + i].x, values[i].col * w) << values[i].text;
    EXPECT_EQ(full[7 + i].y, values[i].y < 0 ? line2 : 5) << values[i].text;
  }
}

// The name column ends where "Age:" begins: a name of 42 characters fits,
// a longer one is cut with an ellipsis rather than run under the age.
TEST(Shell, HeaderCutsANameTooLongForItsColumn) {
  struct Case {
    std::string name, shown;
  };
  // The name starts at column 17 and "Age:" at column 60. At one column a character, 42 characters
  // fill columns 17 to 58 and leave one free.
  const std::string fits(42, 'N');
  // Each u-umlaut takes two bytes in UTF-8, so this string has 43 characters but 45 bytes; a cut
  // that counted bytes would give a different result.
  const std::string umlauts = "\xC3\xBC" + std::string(41, 'u') + "\xC3\xBC";  // 43 characters
  // A cut name keeps 41 characters, and the ellipsis makes 42. For the umlaut name, substr takes
  // 42 bytes, which are the two-byte umlaut and 40 plain letters, again 41 characters.
  const Case cases[] = {
      {fits, fits},
      {std::string(79, 'W'), std::string(41, 'W') + "\xE2\x80\xA6"},
      {umlauts, umlauts.substr(0, 42) + "\xE2\x80\xA6"},
  };
  for (const Case& c : cases) {
    // A new drive for each name keeps the case written before, which has the same number, out of
    // the list.
    ScratchDrive drive;
    drive.WriteCase("1042", {c.name, "1042", "12", "3", "f", "05/07/94"});
    ScriptRun run = drive.Run(
        "press 101\nmenu main 102\npick 103 0\npress 101\n"
        "dump texts main @/full.txt\n");
    ASSERT_EQ(run.exit_code, 0) << run.Joined();
    const std::vector<Text> full = Texts(drive.path() + "/full.txt");
    ASSERT_EQ(full.size(), 13u);
    EXPECT_EQ(full[7].text, c.shown);
  }
}

TEST(Shell, TheImageWindowOfAnOpenCaseHasItsMenu) {
  ScratchDrive drive;
  drive.WriteCase("7", {"Bob", "7", "30", "0", "m", "01/01/95"});
  ScriptRun run = drive.Run(
      "press 101\nmenu main 102\npick 103 0 double\nmenu image 125\ndump state @/s.txt\n"
      "dump window image @/image.png\nmenu image 141\n");
  EXPECT_EQ(run.exit_code, 4) << run.Joined();  // 141 is grayed until a phase is loaded
  EXPECT_EQ(run.Lines("ERROR line 7").size(), 1u) << run.Joined();
  auto s = drive.State("s.txt");
  EXPECT_EQ(s["windows"], "Vorantix:MAIN Vorantix:IMAGE Vorantix:PLAN");
  EXPECT_TRUE(FileExists(drive.path() + "/image.png"));
}

}  // namespace
}  // namespace vx::test
