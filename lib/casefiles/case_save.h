// The case files that change together: "patinfo.dat" with the norms for its
// age and sex in "treatpln.def" (a projected photo and its parameters:
// image/projected_photo.h). Each pair is one commit (mem/file_commit.h): a
// crash or a full disk leaves both old or both new, never a mix.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "casefiles/patient_info.h"
#include "mem/file_commit.h"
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

// The file saved together with `name`: "patinfo.dat" and "treatpln.def", a
// phase's stem + "d.kel" and stem + "d.dat", stem + "s.kel" and stem + "s.dat",
// stem + ".ana" and stem + ".lmk".
// "" for every other name.
std::string CasePairPartner(std::string_view name);

struct CaseRestoreResult {
  Status status = Status::Ok();
  std::vector<std::string> restored;  // the files put back, the one named first
  // For the caller to pass on when the file went back without its partner;
  // "" otherwise.
  std::string warning;
};

// Puts `version` (as mem/file_history.h lists it) of `name` back in `folder`
// together with every file kept with it by the same save, as one commit.
// A version kept before the history recorded its saves' files goes back with
// its partner (CasePairPartner) only when the partner has that version and
// neither file has another one of that second (so that it cannot come from
// a different save); otherwise alone, with a warning naming the partner (the
// pair it replaces is still kept as one). The caller holds the case's lock.
CaseRestoreResult RestoreCaseFile(const std::string& folder, const std::string& name,
                                  const std::string& version,
                                  const CommitObserver& observer = CommitObserver());

// FinishInterruptedCommit (mem/file_commit.h) for a reader that holds no
// lock of the case: done only while no other live holder has the case open,
// since that holder's saves may be in progress on another workstation, where
// a save's own lock on its temporaries is not seen. Stale temporaries are
// left to whoever opens the case for writing.
Status SettleCaseFolderIfFree(const std::string& folder);

}  // namespace vx
