#include <cstdio>
#include "casefiles/case_save.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "casefiles/case_lock.h"
#include "casefiles/norms_file.h"
#include "casefiles/phase_files.h"
#include "mem/file_commit.h"
#include "mem/file_history.h"
#include "support/temp_dir.h"

namespace {

using vx::test::FileExists;
using vx::test::ReadFile;
using vx::test::TempDir;

vx::PatientRecord Patient(const char* years, const char* sex) {
  vx::PatientRecord r;
  vx::SetPatientField(r.Name, "Jane Doe");
  vx::SetPatientField(r.PatientNumber, "1042");
  vx::SetPatientField(r.AgeYears, years);
  vx::SetPatientField(r.AgeMonths, "3");
  vx::SetPatientField(r.Sex, sex);
  vx::SetPatientField(r.XRayDate, "05/07/94");
  return r;
}

TEST(CaseSave, BothCaseFilesOrNeitherAndTheFailureNamesWhich) {
  TempDir dir;
  ASSERT_TRUE(vx::SaveCaseInfo(dir.path(), Patient("12", "f")).status.ok());
  const std::string info = ReadFile(dir.File("patinfo.dat"));
  EXPECT_EQ(ReadFile(dir.File("treatpln.def")), vx::NormsFileText("12", "f"));

  // Norms that cannot be written keep the old patient too.
  TempDir blocked;
  blocked.Write("treatpln.def/keep", "x");
  const vx::CaseSaveResult r = vx::SaveCaseInfo(blocked.path(), Patient("40", "m"));
  EXPECT_FALSE(r.status.ok());
  EXPECT_EQ(r.failed, vx::CaseSaveFailure::kNorms);
  EXPECT_FALSE(FileExists(blocked.File("patinfo.dat")));

  vx::PatientRecord bad = Patient("12", "f");
  vx::SetPatientField(bad.Sex, "");  // cannot be stored
  EXPECT_EQ(vx::SaveCaseInfo(dir.path(), bad).failed, vx::CaseSaveFailure::kPatientInfo);
  EXPECT_EQ(ReadFile(dir.File("patinfo.dat")), info);
}

// The dialogs accept the sex in either case; the norms follow the patient,
// while patinfo.dat keeps the letter as typed.
TEST(CaseSave, UpperCaseSexGetsTheNormsOfThatSex) {
  TempDir dir;
  ASSERT_TRUE(vx::SaveCaseInfo(dir.path(), Patient("12", "F")).status.ok());
  EXPECT_EQ(ReadFile(dir.File("treatpln.def")), vx::NormsFileText("12", "f"));
  EXPECT_NE(ReadFile(dir.File("patinfo.dat")).find("\r\nF\r\n"), std::string::npos);
  ASSERT_TRUE(vx::SaveCaseInfo(dir.path(), Patient("12", "M")).status.ok());
  EXPECT_EQ(ReadFile(dir.File("treatpln.def")), vx::NormsFileText("12", "m"));
}

// A reader without the case's lock leaves an interrupted save alone while a
// live holder elsewhere has the case open, and settles it once it is free.
TEST(CaseSave, ReadersSettleAnInterruptedSaveOnlyWhenNoOneElseHoldsTheCase) {
  TempDir dir;
  dir.Write("start.ana", "old");
  dir.Write(".start.ana.vxtmp.AAAAAA", "new");
  dir.Write(vx::kCommitRecordName, "vxcommit 1\n.start.ana.vxtmp.AAAAAA/start.ana\nend\n");
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  dir.Write(vx::kCaseLockFileName, vx::FormatCaseLock({"chairside", "nurse", 42, now - 60}));
  ASSERT_TRUE(vx::SettleCaseFolderIfFree(dir.path()).ok());
  EXPECT_EQ(ReadFile(dir.File("start.ana")), "old");
  EXPECT_TRUE(FileExists(dir.File(vx::kCommitRecordName)));

  std::remove(dir.File(vx::kCaseLockFileName).c_str());
  ASSERT_TRUE(vx::SettleCaseFolderIfFree(dir.path()).ok());
  EXPECT_EQ(ReadFile(dir.File("start.ana")), "new");
  EXPECT_FALSE(FileExists(dir.File(vx::kCommitRecordName)));
}

TEST(CaseSave, PairPartnersBothWays) {
  const std::pair<const char*, const char*> cases[] = {
      {"patinfo.dat", "treatpln.def"},
      {"treatpln.def", "patinfo.dat"},
      {"startd.kel", "startd.dat"},
      {"startd.dat", "startd.kel"},
      {"intr3s.kel", "intr3s.dat"},
      {"finals.dat", "finals.kel"},
      {"intr2.ana", "intr2.lmk"},
      {"final.lmk", "final.ana"},
      {"start.anax", ""},
      {"start.kel", ""},
      {"startp.kel", ""},
      {"starti.dat", ""},
      {"xxxxxd.kel", ""},
      {"startd.kelx", ""},
      {"casenote.txt", ""},
  };
  for (const auto& [name, partner] : cases) EXPECT_EQ(vx::CasePairPartner(name), partner) << name;
}

// A history written before saves recorded their files: the interrupted save
// of the issue left "patinfo.dat" of save 1 as S, the next save in that
// second kept its pair as patinfo S-2 and treatpln S. Only a version that is
// the only one of its second for both files can go back as a pair.
TEST(CaseRestore, AnOlderHistoryGoesBackAsAPairOnlyWhereNoSaveCollided) {
  const std::string s = "20240101-101010", t = "20240101-101011", u = "20240101-101012";
  struct Case {
    const char* name;
    std::string version;
    const char* info;   // patinfo.dat afterwards
    const char* norms;  // treatpln.def afterwards
    const char* warning;
  } cases[] = {
      {"treatpln.def", s, "info now", "norms 2", "may come from another save"},
      {"patinfo.dat", s, "info 1", "norms now", "may come from another save"},
      {"patinfo.dat", s + "-2", "info 2", "norms now", "treatpln.def has no version"},
      {"patinfo.dat", t, "info 3", "norms 3", ""},
      {"treatpln.def", t, "info 3", "norms 3", ""},
      {"patinfo.dat", u, "info 4", "norms now", "treatpln.def has no version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.version);
    TempDir dir;
    dir.Write("history/patinfo.dat." + s, "info 1");
    dir.Write("history/patinfo.dat." + s + "-2", "info 2");
    dir.Write("history/treatpln.def." + s, "norms 2");
    dir.Write("history/patinfo.dat." + t, "info 3");
    dir.Write("history/treatpln.def." + t, "norms 3");
    dir.Write("history/patinfo.dat." + u, "info 4");
    dir.Write("patinfo.dat", "info now");
    dir.Write("treatpln.def", "norms now");
    const vx::CaseRestoreResult r = vx::RestoreCaseFile(dir.path(), c.name, c.version);
    ASSERT_TRUE(r.status.ok()) << r.status.message();
    EXPECT_EQ(ReadFile(dir.File("patinfo.dat")), c.info);
    EXPECT_EQ(ReadFile(dir.File("treatpln.def")), c.norms);
    EXPECT_EQ(r.restored.size(), *c.warning == '\0' ? 2u : 1u);
    if (*c.warning == '\0')
      EXPECT_EQ(r.warning, "");
    else
      EXPECT_NE(r.warning.find(c.warning), std::string::npos) << r.warning;
    // Either way the pair it replaced is kept as one: the restore can be undone.
    auto kept = vx::ListHistory(dir.path(), "treatpln.def");
    ASSERT_TRUE(kept.ok());
    const vx::CaseRestoreResult undo =
        vx::RestoreCaseFile(dir.path(), "treatpln.def", kept->back().version);
    ASSERT_TRUE(undo.status.ok()) << undo.status.message();
    EXPECT_EQ(undo.restored.size(), 2u);
    EXPECT_EQ(ReadFile(dir.File("patinfo.dat")), "info now");
    EXPECT_EQ(ReadFile(dir.File("treatpln.def")), "norms now");
  }
}

// A save whose record lists a file the history does not hold (its keeping was
// cut short) is neither listed nor put back in part.
TEST(CaseRestore, APartOfARecordedSaveIsRefused) {
  TempDir dir;
  const std::string v = "20240101-101010";
  dir.Write("history/" + v + ".commit",
            "vxhistory commit 1\nkept startd.kel\nkept startd.dat\nend\n");
  dir.Write("history/startd.kel." + v, "photo 1");
  dir.Write("startd.kel", "photo 2");
  dir.Write("startd.dat", "params 2");
  const vx::CaseRestoreResult r = vx::RestoreCaseFile(dir.path(), "startd.kel", v);
  EXPECT_FALSE(r.status.ok());
  EXPECT_NE(r.status.message().find("startd.dat: version " + v + ", saved with startd.kel, is not"),
            std::string::npos)
      << r.status.message();
  EXPECT_EQ(ReadFile(dir.File("startd.kel")), "photo 2");
  auto listed = vx::ListHistory(dir.path());
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed->empty());
}

// Many saves and restores of each pair, each in a child that dies after a
// random durable step or runs to its end. After each, once the folder is
// opened again, the pair must be one that some save made: a save leaves the
// old pair or the new one, a restore one of the pairs there were.
struct TrialCounts {
  int saves = 0, restores = 0, killed = 0, together = 0, alone = 0, refused = 0, mixed = 0;
};

TrialCounts RunRestoreTrial(const std::string& a, const std::string& b, unsigned seed,
                            int operations) {
  TempDir dir;
  std::mt19937 random(seed);
  auto pair = [&] { return std::make_pair(ReadFile(dir.File(a)), ReadFile(dir.File(b))); };
  EXPECT_TRUE(vx::WriteFilesTogether(dir.path(), {{a, "a0"}, {b, "b0"}}).ok());
  std::set<std::pair<std::string, std::string>> made{pair()};
  TrialCounts n;
  for (int op = 1; op <= operations; ++op) {
    auto kept = vx::ListHistory(dir.path());
    EXPECT_TRUE(kept.ok());
    std::vector<vx::HistoryVersion> versions;
    for (const vx::HistoryVersion& v : *kept)
      if (v.file == a || v.file == b) versions.push_back(v);
    const bool restore = !versions.empty() && random() % 5 < 2;
    // Nine durable steps at most; 1 ... 9 kills after that step, the rest none.
    const int stop = static_cast<int>(random() % 20) + 1;
    std::pair<std::string, std::string> next = pair();
    vx::HistoryVersion chosen;
    if (restore) {
      chosen = versions[random() % versions.size()];
    } else {
      const int what = static_cast<int>(random() % 10);  // both, or only one, change
      if (what < 7 || what == 7) next.first = "a" + std::to_string(op);
      if (what < 7 || what == 8) next.second = "b" + std::to_string(op);
      if (what == 9) next.first = "a" + std::to_string(op);
    }
    const auto before = pair();
    const pid_t child = ::fork();
    if (child == 0) {
      int seen = 0;
      const vx::CommitObserver die = [&](vx::CommitStep, std::size_t) {
        if (++seen == stop) ::_exit(3);
      };
      if (restore) {
        const vx::CaseRestoreResult r =
            vx::RestoreCaseFile(dir.path(), chosen.file, chosen.version, die);
        ::_exit(!r.status.ok() ? 1 : r.restored.size() > 1 ? 2 : 0);
      }
      ::_exit(
          vx::WriteFilesTogether(dir.path(), {{a, next.first}, {b, next.second}}, nullptr, die).ok()
              ? 0
              : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_TRUE(vx::PrepareCaseFolder(dir.path()).ok());
    const auto after = pair();
    n.killed += code == 3 ? 1 : 0;
    if (restore) {
      ++n.restores;
      n.together += code == 2 ? 1 : 0;
      n.alone += code == 0 ? 1 : 0;
      n.refused += code == 1 ? 1 : 0;
      if (made.count(after) == 0) {
        ++n.mixed;
        ADD_FAILURE() << "restore of " << chosen.file << " " << chosen.version << " made "
                      << after.first << " with " << after.second;
      }
    } else {
      ++n.saves;
      EXPECT_NE(code, 1);
      EXPECT_TRUE(after == before || after == next) << after.first << " " << after.second;
      made.insert(after);
    }
  }
  return n;
}

TEST(CaseRestore, RandomSavesAndRestoresWithKillsNeverMakeAMixedPair) {
  const std::pair<const char*, const char*> pairs[] = {
      {"patinfo.dat", "treatpln.def"}, {"startd.kel", "startd.dat"}, {"finals.kel", "finals.dat"}};
  unsigned seed = 23;
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(a);
    const TrialCounts n = RunRestoreTrial(a, b, seed++, 150);
    std::printf(
        "%s/%s: %d saves, %d restores (%d together, %d alone, %d refused), %d killed, %d mixed\n",
        a, b, n.saves, n.restores, n.together, n.alone, n.refused, n.killed, n.mixed);
    EXPECT_EQ(n.mixed, 0);
    // Every pair version listed goes back as a pair.
    EXPECT_EQ(n.alone, 0);
    EXPECT_EQ(n.refused, 0);
    EXPECT_GT(n.together, n.restores / 3);
  }
}

}  // namespace
