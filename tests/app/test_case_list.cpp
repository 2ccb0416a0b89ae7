#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "case_list.h"
#include "casedlg.h"
#include "casefiles/case_lock.h"
#include "platform/application.h"
#include "platform/drive.h"
#include "platform/internal.h"
#include "support/plain_order.h"
#include "support/temp_dir.h"

namespace vx::app {
namespace {

using vx::test::PlainCompareNoCase;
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
TEST(CaseList, HistoryBinInboxAndHiddenFoldersAreNoCases) {
  TempDir root;
  root.Write("1042/patinfo.dat", "Jane Doe\r\n1042\r\n12\r\n3\r\nf\r\n05/07/94\r\n");
  root.Write("history/patinfo.dat", "Old Copy\r\n1042\r\n12\r\n3\r\nf\r\n05/07/94\r\n");
  root.Write("deleted/patinfo.dat", "Binned\r\n5\r\n12\r\n3\r\nf\r\n05/07/94\r\n");
  // Nor are the DICOM inbox and hidden folders, as in the CSV export.
  root.Write("inbox/patinfo.dat", "Received\r\n6\r\n12\r\n3\r\nf\r\n05/07/94\r\n");
  root.Write(".copy/patinfo.dat", "Hidden\r\n7\r\n12\r\n3\r\nf\r\n05/07/94\r\n");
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

// What LOAD CASE's Find box keeps: a number from its start, a name anywhere
// in it, capitals or not.
TEST(CaseList, FindKeepsNumbersFromTheirStartAndNamesAnywhere) {
  struct Case {
    const char* filter;
    bool keeps;
  };
  const std::string line = "    1042\tJane Doe-Smith";
  const Case cases[] = {{"", true},      {"  ", true},    {"10", true},     {"1042", true},
                        {" 104 ", true}, {"042", false},  {"10420", false}, {"jane", true},
                        {"DOE-s", true}, {"smith", true}, {"janed", false}, {"\t", true}};
  for (const Case& c : cases) EXPECT_EQ(CaseLineMatches(line, c.filter), c.keeps) << c.filter;
  EXPECT_FALSE(CaseLineMatches("", "1"));
  EXPECT_TRUE(CaseLineMatches("       7\tAnn Lee [open on ws2]", "ann"));
}

TApplication& App() {
  static char arg0[] = "test_case_list";
  static char* argv[] = {arg0, nullptr};
  static TApplication* app = new TApplication("VORANTIX", 1, argv);
  return *app;
}

// A clinic's 100 000 cases in the LOAD CASE dialog: every case once, with its
// "%8ld\tNAME" line, in case-insensitive text order (equal lines in folder
// order), and picking the second of two equal lines opens its own folder.
TEST(CaseList, HundredThousandCasesInTheLoadCaseDialog) {
  namespace fs = std::filesystem;
  App();
  // 200 000 file-system entries: made in memory where the machine has a
  // memory file system, so the test measures the dialog, not the disk.
  const char* old_tmp = std::getenv("TMPDIR");
  const std::string saved_tmp = old_tmp != nullptr ? old_tmp : "";
  std::error_code shm_ec;
  if (fs::is_directory("/dev/shm", shm_ec) && ::access("/dev/shm", W_OK) == 0)
    ::setenv("TMPDIR", "/dev/shm", 1);
  TempDir drive;
  if (old_tmp != nullptr)
    ::setenv("TMPDIR", saved_tmp.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  const fs::path root = fs::path(drive.path()) / "vorantix";
  const char* names[] = {"Jane Doe", "jane doe", "Bob", "\xc3\x89mile Roy", "ann LEE"};
  std::vector<std::string> written;
  for (int i = 0; i < 100000; ++i) {
    // Every 1000th folder repeats an earlier number and name with a leading zero.
    const int number = i % 1000 == 999 ? (i - 500) * 7919 % 100000000 : i * 7919 % 100000000;
    const std::string name = names[(i % 1000 == 999 ? i - 500 : i) % 5];
    const std::string folder = (i % 1000 == 999 ? "0" : "") + std::to_string(number);
    fs::create_directories(root / folder);
    std::ofstream(root / folder / "patinfo.dat", std::ios::binary)
        << name << "\r\n"
        << folder << "\r\n12\r\n3\r\nf\r\n05/07/94\r\n";
    char line[64];
    std::snprintf(line, sizeof line, "%8d\t%s", number, name.c_str());
    written.push_back(line);
  }
  vx::platform::SetDriveRoot(drive.path());
  const std::vector<CaseFolder> listed = ListCaseFolders(root);
  std::vector<std::string> lines;
  for (const CaseFolder& c : listed) lines.push_back(c.line);
  std::vector<std::string> sorted_written = written, sorted_listed = lines;
  std::sort(sorted_written.begin(), sorted_written.end());
  std::sort(sorted_listed.begin(), sorted_listed.end());
  ASSERT_EQ(sorted_listed, sorted_written);
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return PlainCompareNoCase(a, b) < 0;
  });

  auto* dlg = new TOpenCaseDlg(nullptr, "CaseLoad");
  ASSERT_NE(App().MakeWindow(dlg), nullptr);
  ASSERT_EQ(dlg->ListBoxGetCount(103), 100000);
  for (int i = 0; i < 100000; ++i)
    ASSERT_EQ(dlg->ListBoxGetText(103, i), lines[static_cast<std::size_t>(i)]) << i;

  // The repeated case of folder 0<n>: its line is the second equal one when
  // its folder comes second in folder order.
  const std::string line = written[1999];
  int first_at = -1;
  for (int i = 0; i < 100000 && first_at < 0; ++i)
    if (lines[static_cast<std::size_t>(i)] == line) first_at = i;
  ASSERT_GE(first_at, 0);
  ASSERT_EQ(lines[static_cast<std::size_t>(first_at) + 1], line);
  std::vector<std::string> equal_folders;
  for (const CaseFolder& c : listed)
    if (c.line == line) equal_folders.push_back(c.folder);
  ASSERT_EQ(equal_folders.size(), 2u);
  // Find narrows the list in its order, by number or name; emptied, all is back.
  struct Filter {
    const char* text;
    std::function<bool(const std::string&)> keeps;
  };
  const Filter filters[] = {
      {"JANE",
       [](const std::string& l) {
         return l.find("Jane Doe") != std::string::npos || l.find("jane doe") != std::string::npos;
       }},
      {"7919",
       [](const std::string& l) { return l.substr(l.find_first_not_of(' '), 4) == "7919"; }},
      {"", [](const std::string&) { return true; }},
  };
  for (const Filter& f : filters) {
    dlg->SetDlgItemText(104, f.text);
    vx::platform::RunIdle();
    std::size_t expected = 0, shown = 0;
    int first = -1;
    for (int i = 0; i < 100000; ++i) {
      const bool keep = f.keeps(lines[static_cast<std::size_t>(i)]);
      expected += keep ? 1 : 0;
      if (keep && first < 0) first = i;
      ASSERT_EQ(dlg->ListBoxLineShown(103, i), keep)
          << f.text << " line " << i << ": " << lines[static_cast<std::size_t>(i)];
      shown += dlg->ListBoxLineShown(103, i) ? 1 : 0;
    }
    EXPECT_EQ(shown, expected) << f.text;
    EXPECT_GT(shown, 0u) << f.text;
    if (*f.text == 'J') {
      EXPECT_EQ(dlg->ListBoxGetCurSel(103), first);  // OK opens the first match
      EXPECT_FALSE(dlg->PickListLine(103, static_cast<int>(lines.size()) - 1, false) &&
                   !f.keeps(lines.back()));
    }
  }
  ASSERT_EQ(dlg->ListBoxGetCount(103), 100000);
  ASSERT_TRUE(dlg->PickListLine(103, first_at + 1, true));
  EXPECT_TRUE(dlg->Ended());
  EXPECT_EQ(fs::current_path(), root / equal_folders[1]);
  vx::platform::RunIdle();
}

}  // namespace
}  // namespace vx::app
