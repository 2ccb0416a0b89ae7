/*
 * Runs the vxceph command line tool on a temporary root of four demo cases and checks its exit
 * code, standard output and standard error. The fixture rebuilds the root for each test, so a test
 * may damage a case without touching the others. Exit code 1 stands for input that cannot be used
 * and 2 for a malformed command line. A damaged atlas costs only a one-line note while the run
 * still succeeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "casefiles/points_file.h"
#include "demo_family.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace {

using vx::test::RunVxceph;
using vx::test::TempDir;

// Splits on line feeds, and a final line feed adds no empty element: "a\nb\n" gives two lines, as
// does "a\nb". The callers rely on this when they compare the size with a row count.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    // Without a further line feed, lf is npos and the huge length is clamped by substr to the rest
    // of the text.
    lines.push_back(text.substr(start, lf - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

// The only line feed must be the last character, so an unterminated message fails as well as a
// second line.
bool IsOneLine(const std::string& err) {
  return !err.empty() && err.back() == '\n' && std::count(err.begin(), err.end(), '\n') == 1;
}

// Pairs each entry name with its modification time, so comparing two listings shows added, removed
// and rewritten files. It does not descend into subfolders.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(
        e.path().filename().string() + ":" +
        std::to_string(std::filesystem::last_write_time(e.path()).time_since_epoch().count()));
  return names;
}

class VxcephSuggest : public ::testing::Test {
 protected:
  // Index 0 becomes F001 and index 3 becomes F004. A failed assertion here keeps the test body
  // from running.
  void SetUp() override {
    for (int i = 0; i < 4; ++i)
      ASSERT_TRUE(vx::demo::WriteDemoCase(root.path(), i, vx::demo::DrawDemoFilm(31, i)).ok());
  }
  TempDir root;
};

TEST_F(VxcephSuggest, PrintsOneLinePerLandmarkAndWritesNothingInTheCase) {
  // Gonion traced in no atlas.
  for (const char* c : {"F002", "F003", "F004"}) {
    // F001 keeps its own gonion, so the "none" row expected below also shows that the target's
    // tracing is not used as an atlas.
    const std::string ana = root.File(std::string(c) + "/start.ana");
    auto points = vx::ReadPointsFile(ana);
    ASSERT_TRUE(points.ok());
    (*points)[vx::kGonion] = {};
    ASSERT_TRUE(vx::WritePointsFile(ana, *points).ok());
  }
  const auto before = Listing(root.File("F001"));
  auto run = RunVxceph({"suggest", root.path(), root.File("F001"), "start", "--atlases", "2"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(vx::kAllLandmarkCount));
  // regex_match needs the whole row to fit, so an extra column or trailing character fails too.
  const std::regex placed(
      "([0-9]+)\t([A-Za-z0-9']+)\t(-?[0-9]+\\.[0-9])\t(-?[0-9]+\\.[0-9])\t"
      "([0-9]+\\.[0-9]{2})\t(ok|check)");
  // Same arguments as SetUp used for F001, so these are the positions its film was drawn with.
  const auto truth = vx::demo::DrawDemoFilm(31, 0).landmarks;
  int checks = 0;
  for (int i = 0; i < 22; ++i) {
    std::smatch m;
    if (i == vx::kGonion) {
      // Gonion's row keeps its place with dashes, so row number and landmark index stay equal.
      EXPECT_EQ(lines[i], "21\tGo\t-\t-\t-\tnone");
      continue;
    }
    ASSERT_TRUE(std::regex_match(lines[i], m, placed)) << lines[i];
    EXPECT_EQ(m[1], std::to_string(i));
    EXPECT_EQ(m[2], vx::kLandmarkShortNames[i]);
    EXPECT_LT(std::hypot(std::stod(m[3]) - truth[i].X, std::stod(m[4]) - truth[i].Y), 20)
        << lines[i];
    checks += m[6] == "check";
  }
  EXPECT_EQ(checks, 6);  // a quarter of the 21 suggested, rounded up
  // The further landmarks follow; no atlas has them here.
  for (int i = 22; i < vx::kAllLandmarkCount; ++i)
    EXPECT_EQ(lines[i],
              std::to_string(i) + "\t" + vx::kLandmarkTable[i].short_name + "\t-\t-\t-\tnone");
  EXPECT_EQ(Listing(root.File("F001")), before);
  // The run does write, but under the root and not in the case folder.
  EXPECT_TRUE(vx::test::FileExists(root.File(".atlas/reference")));
}

TEST_F(VxcephSuggest, BadInputIsOneLineAndExit1) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // Serves two rows: its F001 is a valid case under the wrong root, and as a root it holds no case
  // besides the target.
  TempDir lone;
  ASSERT_TRUE(vx::demo::WriteDemoCase(lone.path(), 0, vx::demo::DrawDemoFilm(31, 0)).ok());
  root.Write("F004/start.kel", std::string("cut"));
  const std::vector<Case> cases = {
      {{root.File("none"), root.File("F001"), "start"}, "not a case root"},
      {{root.File("F001/start.ana"), root.File("F001"), "start"}, "not a case root"},
      {{root.path(), lone.File("F001"), "start"}, "not a case folder of"},
      {{root.path(), root.File("F001"), "final"}, "final.kel"},
      {{root.path(), root.File("F004"), "start"}, "start.kel"},
      {{lone.path(), lone.File("F001"), "start"}, "no traced case"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"suggest"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = RunVxceph(args);
    EXPECT_EQ(run.exit_code, 1) << c.says;
    EXPECT_TRUE(IsOneLine(run.err)) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(VxcephSuggest, ADamagedAtlasIsNamedOnStandardErrorAndSkipped) {
  // The second line is not a pair of numbers, so reading this atlas fails.
  root.Write("F003/start.ana", std::string("1 2\r\nthree\r\n"));
  auto run = RunVxceph({"suggest", root.path(), root.File("F001"), "start"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(IsOneLine(run.err)) << run.err;
  EXPECT_NE(run.err.find("F003/start"), std::string::npos);
  EXPECT_NE(run.err.find("(skipped)"), std::string::npos);
  EXPECT_EQ(Lines(run.out).size(), static_cast<std::size_t>(vx::kAllLandmarkCount));
}

// "begin" is refused as a word with exit code 2, whereas "final" above is accepted and fails with
// 1 because its film is absent.
TEST_F(VxcephSuggest, UsageErrors) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"suggest", root.path(), root.File("F001")},
        {"suggest", root.path(), root.File("F001"), "begin"},
        {"suggest", root.path(), root.File("F001"), "start", "--atlases", "0"},
        {"suggest", root.path(), root.File("F001"), "start", "--atlases", "x"}}) {
    auto run = RunVxceph(args);
    EXPECT_EQ(run.exit_code, 2) << args.back();
  }
}

TEST_F(VxcephSuggest, TheIndexFolderIsNoCaseToTheExport) {
  // This run creates .atlas; without it the export would have no extra folder to pass over.
  ASSERT_EQ(RunVxceph({"suggest", root.path(), root.File("F001"), "start"}).exit_code, 0);
  ASSERT_TRUE(vx::test::FileExists(root.File(".atlas")));
  auto run = RunVxceph({"export-csv", root.path()});
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Lines(run.out).size(), 5u);  // the header and the four cases
  EXPECT_EQ(run.out.find(".atlas"), std::string::npos);
}

}  // namespace
