// The case files that change together: "patinfo.dat" with the norms for its
// age and sex in "treatpln.def" (a projected photo and its parameters:
// image/projected_photo.h). Each pair is one commit (mem/file_commit.h): a
// crash or a full disk leaves both old or both new, never a mix.
#pragma once

#include <string>

#include "casefiles/patient_info.h"
#include "mem/result.h"

namespace vx {

enum class CaseSaveFailure {
  kNone,
  kPatientInfo,  // "patinfo.dat" could not be written (or the record cannot be stored)
  kNorms,        // "treatpln.def" could not be written
};

struct CaseSaveResult {
  Status status = Status::Ok();
  CaseSaveFailure failed = CaseSaveFailure::kNone;
};

// Writes "patinfo.dat" and "treatpln.def" (norms for the record's AgeYears
// and Sex) in `folder` together. On a failure neither file was replaced;
// `failed` says which one the caller reports. A failure after both files were
// prepared counts as kPatientInfo.
CaseSaveResult SaveCaseInfo(const std::string& folder, const PatientRecord& record);

// FinishInterruptedCommit (mem/file_commit.h) for a reader that holds no
// lock of the case: done only while no other live holder has the case open,
// since that holder's saves may be in progress on another workstation, where
// a save's own lock on its temporaries is not seen. Stale temporaries are
// left to whoever opens the case for writing.
Status SettleCaseFolderIfFree(const std::string& folder);

}  // namespace vx
