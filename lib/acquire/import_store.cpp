/*
 * Does the file work around replacing a case's X-ray or photo: listing what a new image makes
 * stale, moving that list into the bin, and writing the new files. All state is on disk. The store
 * functions neither look for nor move older files, so a caller replacing an image lists and moves
 * first; a list made after storing would name the new files as well. Each store stops at its first
 * failing step and leaves the earlier ones in place.
 */
#include "acquire/import_store.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "acquire/sha256.h"
#include "casefiles/case_bin.h"
#include "casefiles/phase_deletion.h"
#include "casefiles/phase_files.h"
#include "mem/atomic_file.h"

namespace vx::acquire {

namespace {

namespace fs = std::filesystem;

// The current folder gives the bare name, without a "./" in front.
std::string In(const std::string& case_dir, const std::string& name) {
  if (case_dir.empty() || case_dir == ".") return name;
  return (fs::path(case_dir) / name).string();
}

// The extension of the source, lower case, with its dot ("" without one).
std::string Extension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  // The cast through unsigned char matters: std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Stored originals of `stem` + `tag`, whatever their extension.
void AddOriginals(const std::string& case_dir, const std::string& stem, const std::string& tag,
                  std::vector<std::string>& out) {
  std::error_code ec;
  const fs::path folder = In(case_dir, kOriginalsFolder);
  // A case that has no originals folder yet adds nothing and is not an error.
  if (!fs::is_directory(folder, ec)) return;
  const std::string base = stem + tag;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    // The whole stem must match: for base "p1-xray" the file "p1-xray.png" is taken, but
    // "p1-xray.old.png" is not, its stem being "p1-xray.old".
    if (name.rfind(base, 0) == 0 && e.path().stem().string() == base && e.is_regular_file(ec))
      out.push_back(e.path().string());
  }
  // Directory order is unspecified, so the list is sorted; this also reorders the entries the
  // caller had already put in.
  std::sort(out.begin(), out.end());
}

// Writes the bytes already in memory instead of reading source.path again, so the copy matches
// what CalibrationWithSource measures and hashes even if the file has changed since. The path
// gives only the extension.
Status CopyOriginal(const std::string& case_dir, const std::string& stem, const char* tag,
                    const SourceFile& source) {
  const fs::path folder = In(case_dir, kOriginalsFolder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Status::Error(folder.string() + ": cannot be created (" + ec.message() + ")");
  return WriteFileAtomically((folder / (stem + tag + Extension(source.path))).string(),
                             source.bytes);
}

}  // namespace

std::vector<std::string> StaleFilesForXRay(const std::string& case_dir, const std::string& stem) {
  std::vector<std::string> out;
  for (const std::string& f :
       ExistingFiles(case_dir == "." ? "" : case_dir, XRayDeletionFiles(stem)))
    out.push_back(In(case_dir, f));
  AddOriginals(case_dir, stem, "-xray", out);
  return out;
}

std::vector<std::string> StaleFilesForPhoto(const std::string& case_dir, const std::string& stem) {
  std::vector<std::string> out;
  for (const std::string& f :
       ExistingFiles(case_dir == "." ? "" : case_dir, PhotoDeletionFiles(stem)))
    out.push_back(In(case_dir, f));
  AddOriginals(case_dir, stem, "-photo", out);
  return out;
}

// Looks at the image file alone; a leftover calibration or original does not count.
bool XRayExists(const std::string& case_dir, const std::string& stem) {
  return RegularFileExists(In(case_dir, PhaseFileName(stem, kXRaySuffix)));
}

bool PhotoExists(const std::string& case_dir, const std::string& stem) {
  return RegularFileExists(In(case_dir, PhaseFileName(stem, kScannedPhotoSuffix)));
}

Result<std::string> MoveToBin(const std::string& case_dir, const std::string& stem,
                              const char* what, const std::vector<std::string>& files,
                              std::time_t when) {
  // Success with an empty string means nothing was moved; the bin folder is not even created then.
  if (files.empty()) return std::string();
  const std::string dest = In(In(case_dir, kBinFolder), BinEntryName(stem + "-" + what, when));
  std::error_code ec;
  fs::create_directories(In(case_dir, kBinFolder), ec);
  if (ec)
    return Result<std::string>::Error(In(case_dir, kBinFolder) + ": cannot be created (" +
                                      ec.message() + ")");
  return MoveIntoBin(files, dest);
}

// Fills in a copy, leaving `xray` as it was; size and hash describe the same bytes.
Calibration CalibrationWithSource(const ImportedXRay& xray, const SourceFile& source) {
  Calibration c = xray.calibration;
  c.source_name = fs::path(source.path).filename().string();
  c.source_size = source.bytes.size();
  c.source_sha256 = Sha256Hex(source.bytes);
  return c;
}

// The calibration is written last, so a call that fails on the original or the image writes no new
// calibration.
Status StoreXRay(const std::string& case_dir, const std::string& stem, const ImportedXRay& xray,
                 const SourceFile& source) {
  if (Status s = CopyOriginal(case_dir, stem, "-xray", source); !s.ok()) return s;
  if (Status s = WritePhaseImage(In(case_dir, PhaseFileName(stem, kXRaySuffix)), xray.image, false);
      !s.ok())
    return s;
  return WriteCalibrationFile(In(case_dir, PhaseFileName(stem, kCalibrationSuffix)),
                              CalibrationWithSource(xray, source));
}

// No calibration goes with a photo, so the source's name, size and hash are not recorded; only the
// copy is kept.
Status StorePhoto(const std::string& case_dir, const std::string& stem, const PhaseImage& photo,
                  const SourceFile& source) {
  if (Status s = CopyOriginal(case_dir, stem, "-photo", source); !s.ok()) return s;
  return WritePhaseImage(In(case_dir, PhaseFileName(stem, kScannedPhotoSuffix)), photo, true);
}

}  // namespace vx::acquire
