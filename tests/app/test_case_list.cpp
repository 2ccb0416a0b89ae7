#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "case_list.h"
#include "casefiles/case_lock.h"
#include "support/temp_dir.h"

namespace vx::app {
namespace {

using vx::test::TempDir;

std::vector<CaseFolder> Sorted(std::vector<CaseFolder> cases) {
  std::sort(cases.begin(), cases.end(),
            [](const CaseFolder& a, const CaseFolder& b) { return a.folder < b.folder; });
  return cases;
}

TEST(CaseList, EveryReadableCaseFolderWithItsLine) {
  TempDir root;
  root.Write("1042/patinfo.dat", "Jane Doe\r\n1042\r\n12\r\n3\r\nf\r\n05/07/94\r\n");
  root.Write("007/patinfo.dat", "Ann Lee\r\n007\r\n9\r\n0\r\nF\r\n01/02/93\r\n");
  root.Write("12abc/patinfo.dat", "Old Style\n12abc\n20\n1\nm\n01/01/90\n");  // LF only
  root.Write("images/start.kel", "no patient file here");
  root.Write("broken/patinfo.dat", "No Number\r\n");
  root.Write("loose.txt", "a file in the root");
  root.Write("patinfo.dat", "Root File\r\n1\r\n");  // not in a case folder

  const auto cases = Sorted(ListCaseFolders(root.path()));
  ASSERT_EQ(cases.size(), 3u);
  EXPECT_EQ(cases[0].folder, "007");
  EXPECT_EQ(cases[0].line, "       7\tAnn Lee");
  EXPECT_EQ(cases[1].folder, "1042");
  EXPECT_EQ(cases[1].line, "    1042\tJane Doe");
  EXPECT_EQ(cases[2].folder, "12abc");
  EXPECT_EQ(cases[2].line, "      12\tOld Style");
}

// Kept versions and the bin hold copies of case files, not cases.
TEST(CaseList, HistoryAndBinFoldersAreNoCases) {
  TempDir root;
  root.Write("1042/patinfo.dat", "Jane Doe\r\n1042\r\n12\r\n3\r\nf\r\n05/07/94\r\n");
  root.Write("history/patinfo.dat", "Old Copy\r\n1042\r\n12\r\n3\r\nf\r\n05/07/94\r\n");
  root.Write("deleted/patinfo.dat", "Binned\r\n5\r\n12\r\n3\r\nf\r\n05/07/94\r\n");
  const auto cases = ListCaseFolders(root.path());
  ASSERT_EQ(cases.size(), 1u);
  EXPECT_EQ(cases[0].folder, "1042");
}

// Only a case open elsewhere gets the suffix; a stale or own lock does not,
// and the other lines keep their exact text.
TEST(CaseList, CasesOpenElsewhereAreMarkedAfterTheName) {
  TempDir root;
  const char* patinfo = "Jane Doe\r\n%s\r\n12\r\n3\r\nf\r\n05/07/94\r\n";
  for (const char* n : {"1", "2", "3", "4"}) {
    char text[128];
    std::snprintf(text, sizeof text, patinfo, n);
    root.Write(std::string(n) + "/patinfo.dat", text);
  }
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  root.Write("1/case.lock", vx::FormatCaseLock({"chairside", "nurse", 42, now - 60}));
  root.Write("2/case.lock", vx::FormatCaseLock({"chairside", "nurse", 42, now - 20 * 3600}));
  root.Write("3/case.lock", vx::FormatCaseLock({vx::LocalHostName(), "me", 999999999, now}));
  vx::CaseLock own;
  ASSERT_EQ(own.Acquire(root.File("4")).outcome, vx::CaseLockOutcome::kTaken);

  const auto cases = Sorted(ListCaseFolders(root.path()));
  ASSERT_EQ(cases.size(), 4u);
  EXPECT_EQ(cases[0].line, "       1\tJane Doe  (open on chairside)");
  EXPECT_EQ(cases[1].line, "       2\tJane Doe  (open on chairside)");
  EXPECT_EQ(cases[2].line, "       3\tJane Doe");  // no such process: stale
  EXPECT_EQ(cases[3].line, "       4\tJane Doe");  // this program's own
}

TEST(CaseList, MissingRootIsEmpty) {
  TempDir dir;
  EXPECT_TRUE(ListCaseFolders(dir.File("nothing-here")).empty());
  EXPECT_TRUE(ListCaseFolders(dir.path()).empty());
}

// Two folders whose number and name print alike ("7" and "007") give equal
// lines; the n-th equal line leads to the n-th such folder.
TEST(CaseList, EqualLinesStillLeadToTheirOwnFolders) {
  const std::vector<CaseFolder> cases = {
      {"       7\tAnn Lee", "007"},
      {"    1042\tJane Doe", "1042"},
      {"       7\tAnn Lee", "7"},
  };
  EXPECT_EQ(FolderOfLine(cases, "       7\tAnn Lee", 0), "007");
  EXPECT_EQ(FolderOfLine(cases, "       7\tAnn Lee", 1), "7");
  EXPECT_EQ(FolderOfLine(cases, "       7\tAnn Lee", 2), "");
  EXPECT_EQ(FolderOfLine(cases, "    1042\tJane Doe", 0), "1042");
  EXPECT_EQ(FolderOfLine(cases, "    1042\tJANE DOE", 0), "");
  EXPECT_EQ(FolderOfLine({}, "       7\tAnn Lee", 0), "");
}

}  // namespace
}  // namespace vx::app
