/*
 * Saves, restores and settles the files of a case folder that belong together. Saving and
 * restoring go through group commits, so that a file and its partner change as one and can later
 * be restored as one. Settling hands a commit that was cut short to its completion, but only when
 * the folder's lock shows no other holder.
 */
#include "casefiles/case_save.h"

#include <unistd.h>

#include <ctime>

#include "casefiles/case_lock.h"
#include "casefiles/norms_file.h"
#include "casefiles/phase_files.h"
#include "mem/atomic_file.h"
#include "mem/file_commit.h"
#include "mem/file_history.h"

namespace vx {

// The norms text is derived from the record's age and sex, so both files are committed together. A
// record that cannot be encoded fails before anything is written.
CaseSaveResult SaveCaseInfo(const std::string& folder, const PatientRecord& record) {
  auto info = EncodePatientInfo(record);
  if (!info) {
    return {Status::Error(folder + "/" + kPatientInfoFileName + ": " + info.message()),
            CaseSaveFailure::kPatientInfo};
  }
  const std::string norms = NormsFileText(record.AgeYears, NormsSex(record.Sex));
  // Index into the list below, where 1 is the norms file. The initial 0 means that a failure not
  // tied to a file counts against the patient info.
  std::size_t failed = 0;
  Status s =
      WriteFilesTogether(folder, {{kPatientInfoFileName, *info}, {kNormsFileName, norms}}, &failed);
  if (s.ok()) return {};
  return {s, failed == 1 ? CaseSaveFailure::kNorms : CaseSaveFailure::kPatientInfo};
}

// Works in both directions, and an empty result means the file has no partner. For a phase file
// the partner shares the stem and differs only in the suffix.
std::string CasePairPartner(std::string_view name) {
  if (name == kPatientInfoFileName) return kNormsFileName;
  if (name == kNormsFileName) return kPatientInfoFileName;
  if (name.size() < kPhaseStemLength ||
      FindPhaseByStem(name.substr(0, kPhaseStemLength)) == nullptr)
    return "";
  const std::string_view stem = name.substr(0, kPhaseStemLength);
  const std::string_view suffix = name.substr(kPhaseStemLength);
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {kDentalPhotoSuffix, kDentalParamsSuffix},
      {kMandibularPhotoSuffix, kMandibularParamsSuffix},
      {kPointsSuffix, kExtraPointsSuffix}};
  for (const auto& [photo, params] : pairs) {
    if (suffix == photo) return PhaseFileName(stem, params);
    if (suffix == params) return PhaseFileName(stem, photo);
  }
  return "";
}

CaseRestoreResult RestoreCaseFile(const std::string& folder, const std::string& name,
                                  const std::string& version, const CommitObserver& observer) {
  CaseRestoreResult result;
  auto files = FilesOfVersion(folder, name, version);
  if (!files) {
    result.status = files.status();
    return result;
  }
  std::vector<std::string> names = files->kept;
  const std::string partner = CasePairPartner(name);
  // Without a record of what was saved together, an equal version name is the only link to the
  // partner. It is trusted only if each file has a single version in that second; otherwise the
  // partner stays and a warning says so.
  if (!files->recorded && !partner.empty()) {
    auto kept = FilesOfVersion(folder, partner, version);
    if (!kept) {
      result.warning =
          partner + " has no version " + version + ": " + partner + " is left as it is";
    } else if (!OnlyVersionOfItsSecond(folder, name, version) ||
               !OnlyVersionOfItsSecond(folder, partner, version)) {
      result.warning = "version " + version + " of " + partner +
                       " may come from another save than that of " + name + ": " + partner +
                       " is left as it is";
    } else {
      names.push_back(partner);
    }
  }
  for (const std::string& created : files->created)
    result.warning += (result.warning.empty() ? "" : "; ") + created +
                      " did not exist before that save: it is left as it is";
  if (names.size() > 1) {
    result.status = RestoreTogetherFromHistory(folder, names, version, observer);
  } else if (!partner.empty() && RegularFileExists(folder + "/" + partner)) {
    // Alone, but as a commit of the pair with the partner unchanged: the
    // pair it replaces is kept as one, so that this restore can be undone.
    auto data = ReadWholeFile(folder + "/" + kHistoryFolder + "/" + name + "." + version);
    // The partner's present bytes are written back unchanged, just to make it part of the commit.
    auto current = ReadWholeFile(folder + "/" + partner);
    if (!data) {
      result.status = data.status();
    } else if (!current) {
      result.status = current.status();
    } else {
      // The views point into data and current, which must outlive the commit call.
      auto text = [](const std::vector<std::uint8_t>& b) {
        return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
      };
      result.status = WriteFilesTogether(folder, {{name, text(*data)}, {partner, text(*current)}},
                                         nullptr, observer);
    }
  } else {
    // Reached when there is no partner, or its file is not in the folder, so there is no pair to
    // keep.
    result.status = RestoreFromHistory(folder, name, version);
  }
  // Set only on success, whereas a warning may accompany either outcome.
  if (result.status.ok()) result.restored = names;
  return result;
}

Status SettleCaseFolderIfFree(const std::string& folder) {
  // Readers of many cases (export-csv) pay one lookup for a case with no
  // interrupted save.
  if (::access((folder + "/" + kCommitRecordName).c_str(), F_OK) != 0) return Status::Ok();
  // A live holder may be in the middle of this very commit, and an old foreign or damaged lock
  // needs the user's consent to be taken over. Those cases return Ok with the folder untouched, so
  // Ok does not prove that it was settled.
  const CaseLockState state =
      InspectCaseLock(folder, static_cast<std::int64_t>(std::time(nullptr))).state;
  if (state == CaseLockState::kInUse || state == CaseLockState::kOldForeign ||
      state == CaseLockState::kDamaged)
    return Status::Ok();
  // Reached for a free, own or stale lock.
  return FinishInterruptedCommit(folder);
}

}  // namespace vx
