// Storing an imported X-ray or photo in a case folder: the phase image and,
// for an X-ray, its calibration (stem + "x.cal") written atomically; the
// source file copied unchanged to the folder "originals" as stem + "-xray"
// (or "-photo") + its extension; and the files that a new image makes stale
// moved, all or nothing, into the case's recoverable bin ("deleted").
//
// Paths: `case_dir` is a folder ("" or "." for the current one); names are
// the phase files of casefiles/phase_files.h.
#pragma once

#include <cstdint>
#include <ctime>
#include <future>
#include <string>
#include <vector>

#include "acquire/xray_import.h"
#include "image/phase_image.h"
#include "mem/file_bytes.h"
#include "mem/result.h"

namespace vx::acquire {

inline constexpr const char* kOriginalsFolder = "originals";
inline constexpr const char* kBinFolder = "deleted";

// A digest being taken on another thread of bytes its owner holds: it goes
// with them when they move, is never copied nor assigned over, and its end
// waits for the thread.
class PendingDigest {
 public:
  PendingDigest() = default;
  explicit PendingDigest(std::future<std::string> f) : digest_(f.share()) {}
  PendingDigest(PendingDigest&&) = default;
  PendingDigest(const PendingDigest&) = delete;
  PendingDigest& operator=(const PendingDigest&) = delete;
  PendingDigest& operator=(PendingDigest&&) = delete;
  bool valid() const { return digest_.valid(); }
  std::string get() const { return digest_.get(); }

 private:
  std::shared_future<std::string> digest_;
};

// The original as read, with what the calibration says about it.
struct SourceFile {
  std::string path;  // as chosen; only its file name is recorded
  FileBytes bytes;
  // SHA-256 of `bytes` (Sha256Hex) under way, when ReadSourceFile started it;
  // `bytes` must not change meanwhile. After `bytes`: it ends first.
  PendingDigest sha256 = {};
};

// Reads the whole file, at most `max_bytes` (refusals as ReadWholeFile), and
// hashes it on a second thread as the pieces come in, so that the digest is
// ready when the import needs it without a pass of its own. Throws only
// std::bad_alloc.
Result<SourceFile> ReadSourceFile(const std::string& path, std::uint64_t max_bytes);
// The source's SHA-256: the one under way, else taken now.
std::string SourceSha256(const SourceFile& source);

// The existing files a new X-ray of `stem` replaces or leaves without
// meaning: those Delete X-Ray moves (the old X-ray, its calibration, the
// landmarks, intensity settings, aligned photo and projections) and the
// stored original.
std::vector<std::string> StaleFilesForXRay(const std::string& case_dir, const std::string& stem);
// The same for a new scanned photo: those Delete Photo moves (the old scan,
// the aligned photo and the projections) and the stored original.
std::vector<std::string> StaleFilesForPhoto(const std::string& case_dir, const std::string& stem);
// True when any of them is the image itself or depends on it, i.e. the
// user must be asked first; for the X-ray stem + ".kel" exists, for the photo
// stem + "upp.kel".
bool XRayExists(const std::string& case_dir, const std::string& stem);
bool PhotoExists(const std::string& case_dir, const std::string& stem);

// Moves `files` into "deleted/STEM-xray-YYYYMMDD-HHMMSS" (or -photo) of the
// case, beside the deletions' "deleted/STEM-YYYYMMDD-HHMMSS"; nothing when
// `files` is empty. Returns the bin folder used.
Result<std::string> MoveToBin(const std::string& case_dir, const std::string& stem,
                              const char* what, const std::vector<std::string>& files,
                              std::time_t when);

// Writes the original's copy, stem + ".kel" and stem + "x.cal" (the source
// name, size and SHA-256 filled in here). On failure the message names the
// file; files written before it stay (each is whole).
Status StoreXRay(const std::string& case_dir, const std::string& stem, const ImportedXRay& xray,
                 const SourceFile& source);
// Writes the original's copy and stem + "upp.kel" (with its colours).
Status StorePhoto(const std::string& case_dir, const std::string& stem, const PhaseImage& photo,
                  const SourceFile& source);

// The calibration of a stored X-ray with the source entries filled in.
Calibration CalibrationWithSource(const ImportedXRay& xray, const SourceFile& source);

}  // namespace vx::acquire
