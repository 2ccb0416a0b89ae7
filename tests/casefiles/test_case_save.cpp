#include <cstdio>
#include "casefiles/case_save.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "casefiles/case_lock.h"
#include "casefiles/norms_file.h"
#include "casefiles/phase_files.h"
#include "mem/file_commit.h"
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

}  // namespace
