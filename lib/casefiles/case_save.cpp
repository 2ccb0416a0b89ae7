/*
 * Saves a patient record and the norms derived from it as one commit, and lets a reader without
 * the lock finish an interrupted commit when the case lock's state permits.
 */
#include "casefiles/case_save.h"

#include <unistd.h>

#include <ctime>

#include "casefiles/case_lock.h"
#include "casefiles/norms_file.h"
#include "casefiles/phase_files.h"
#include "mem/file_commit.h"

namespace vx {

CaseSaveResult SaveCaseInfo(const std::string& folder, const PatientRecord& record) {
  auto info = EncodePatientInfo(record);
  if (!info) {
    return {Status::Error(folder + "/" + kPatientInfoFileName + ": " + info.message()),
            CaseSaveFailure::kPatientInfo};
  }
  const std::string norms = NormsFileText(record.AgeYears, NormsSex(record.Sex));
  std::size_t failed = 0;
  Status s =
      WriteFilesTogether(folder, {{kPatientInfoFileName, *info}, {kNormsFileName, norms}}, &failed);
  if (s.ok()) return {};
  // The index follows the order of the list above, so 1 is the norms file.
  return {s, failed == 1 ? CaseSaveFailure::kNorms : CaseSaveFailure::kPatientInfo};
}

Status SettleCaseFolderIfFree(const std::string& folder) {
  // Readers of many cases (export-csv) pay one lookup for a case with no
  // interrupted save.
  if (::access((folder + "/" + kCommitRecordName).c_str(), F_OK) != 0) return Status::Ok();
  const CaseLockState state =
      InspectCaseLock(folder, static_cast<std::int64_t>(std::time(nullptr))).state;
  // Free, own and stale locks go on to the commit; skipping also returns Ok, so success does not
  // prove that the folder was settled.
  if (state == CaseLockState::kInUse || state == CaseLockState::kOldForeign) return Status::Ok();
  return FinishInterruptedCommit(folder);
}

}  // namespace vx
