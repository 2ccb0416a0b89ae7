/*
 * Builds the names of the files tied to a phase's X-ray or photo from its stem, without looking at
 * the disk; ExistingFiles then narrows such a list to what the folder holds.
 */
#include "casefiles/phase_deletion.h"

#include "casefiles/phase_files.h"
#include "mem/atomic_file.h"

namespace vx {

namespace {

std::vector<std::string> Names(std::string_view stem, std::initializer_list<const char*> suffixes) {
  std::vector<std::string> out;
  for (const char* s : suffixes) out.push_back(std::string(stem) + s);
  return out;
}

}  // namespace

std::vector<std::string> XRayDeletionFiles(std::string_view stem) {
  // The aligned photo and both projections are in PhotoDeletionFiles too, so the two lists
  // overlap.
  return Names(stem, {kXRaySuffix, kPointsSuffix, kExtraPointsSuffix, kIntensitySuffix,
                      kAlignedPhotoSuffix, kDentalPhotoSuffix, kDentalParamsSuffix,
                      kMandibularPhotoSuffix, kMandibularParamsSuffix, kCalibrationSuffix});
}

std::vector<std::string> PhotoDeletionFiles(std::string_view stem) {
  return Names(stem, {kScannedPhotoSuffix, kAlignedPhotoSuffix, kDentalPhotoSuffix,
                      kDentalParamsSuffix, kMandibularPhotoSuffix, kMandibularParamsSuffix});
}

std::vector<std::string> ExistingFiles(const std::string& folder,
                                       const std::vector<std::string>& files) {
  std::vector<std::string> out;
  // An empty folder leaves the name itself as the path; the result holds the bare name either way.
  for (const std::string& f : files)
    if (RegularFileExists(folder.empty() ? f : folder + "/" + f)) out.push_back(f);
  return out;
}

}  // namespace vx
