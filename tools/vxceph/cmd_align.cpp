// Photo alignment: the scanned profile photo of a phase fitted onto its X-ray
// by four clicked points and written as the phase's aligned photo, exactly as
// the image window's ALIGN writes it.
#include <array>
#include <ostream>
#include <string>

#include "align/photo_align.h"
#include "casefiles/phase_files.h"
#include "casefiles/points_file.h"
#include "casefiles/text_io.h"
#include "ceph/landmarks.h"
#include "cli.h"
#include "image/phase_image.h"
#include "mem/file_commit.h"

namespace {

using vx::cli::Args;
using vx::cli::Command;

// All arguments are checked first, then the files are read and the photo is computed, and the lock
// is taken last. Bad input therefore ends the command before anything is written. The registration
// below demands exactly 10 positional arguments, so indexes 0 to 9 exist here.
int RunAlign(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  const std::string& dir = args.positional[0];
  const std::string& stem = args.positional[1];
  if (!vx::FindPhaseByStem(stem)) {
    return vx::cli::UsageError(
        self, "STEM must be a phase stem: start, intr1 .. intr8 or final, not '" + stem + "'", err);
  }
  std::array<vx::CephMarkPoint, 4> clicks{};
  // Even k is an X and odd k a Y, of point k / 2. For k = 5 the text is positional[7], it is
  // called "Y2" in a message, and it lands in clicks[2].Y.
  for (std::size_t k = 0; k < 8; ++k) {
    const std::string& text = args.positional[2 + k];
    // The limits are those of a 16-bit signed integer, so the cast below cannot change the value.
    auto v = vx::cli::ParseInteger(text, -32768, 32767);
    if (!v) {
      std::string name = std::string(k % 2 == 0 ? "X" : "Y") + std::to_string(k / 2);
      return vx::cli::UsageError(
          self, name + " must be a whole number from -32768 to 32767, not '" + text + "'", err);
    }
    auto& p = clicks[k / 2];
    (k % 2 == 0 ? p.X : p.Y) = static_cast<std::int16_t>(*v);
    p.Valid = 1;
  }

  const std::string xray_path = vx::cli::JoinPath(dir, vx::PhaseFileName(stem, vx::kXRaySuffix));
  const std::string points_path =
      vx::cli::JoinPath(dir, vx::PhaseFileName(stem, vx::kPointsSuffix));
  const std::string scan_path =
      vx::cli::JoinPath(dir, vx::PhaseFileName(stem, vx::kScannedPhotoSuffix));
  const std::string aligned_path =
      vx::cli::JoinPath(dir, vx::PhaseFileName(stem, vx::kAlignedPhotoSuffix));

  // Only the X-ray's size matters: the aligned photo covers exactly its grid.
  auto header = vx::ReadPhaseImageHeader(xray_path);
  if (!header) return vx::cli::InputError(header.message(), err);
  // A header can be read successfully and still hold a zero or negative size, so this is tested
  // before the size is used for the output image.
  if (header->width <= 0 || header->height <= 0) {
    return vx::cli::InputError(xray_path + ": image size " + std::to_string(header->width) + " x " +
                                   std::to_string(header->height) + " is not valid",
                               err);
  }
  auto landmarks = vx::ReadPointsFile(points_path);
  if (!landmarks) return vx::cli::InputError(landmarks.message(), err);
  // Each landmark used for the alignment must be placed; the first one that is not is named and
  // ends the command.
  for (int index : vx::kAlignmentLandmarks) {
    if (!(*landmarks)[static_cast<std::size_t>(index)].Valid) {
      return vx::cli::InputError(points_path + ": landmark " +
                                     vx::kLandmarkNames[static_cast<std::size_t>(index)] +
                                     " is not placed",
                                 err);
    }
  }
  auto scan = vx::ReadPhaseImage(scan_path, vx::PhaseImageKind::kPhoto);
  if (!scan) {
    std::string message = scan.message();
    // This kind of error gets the path put in front so that the line names the file; the other
    // messages are passed on as they are.
    if (scan.kind() == vx::ErrorKind::kTooManyColours) message = scan_path + ": " + message;
    return vx::cli::InputError(message, err);
  }

  // A fresh image window's palette after the scan was read: colour i at
  // entry 64 + i, everything the scan does not fill still zero.
  std::array<vx::Rgb, 256> palette{};
  // The 256 entries leave room for 192 colours from 64 on: i = 0 goes to entry 64 and i = 191 to
  // entry 255.
  for (std::size_t i = 0; i < scan->colours.size(); ++i) palette[64 + i] = scan->colours[i];

  auto aligned =
      vx::ComputeAlignedPhoto(*landmarks, clicks, *scan, header->width, header->height, palette);
  if (!aligned) {
    // Degenerate landmarks are blamed on the points file, where they are stored. Degenerate clicks
    // came from the command line, so the message for them names no file.
    if (aligned.kind() == vx::ErrorKind::kAlignLandmarksDegenerate) {
      return vx::cli::InputError(
          points_path +
              ": landmarks Tip of Nose, Sub-Nasale, Soft Tissue Pogonion and Ear "
              "Canal lie on one line: photo cannot be aligned",
          err);
    }
    if (aligned.kind() == vx::ErrorKind::kAlignPointsDegenerate) {
      return vx::cli::InputError(
          "alignment points lie on one line or coincide: no transform fits them, nothing written",
          err);
    }
    return vx::cli::InputError(aligned_path + ": " + aligned.message(), err);
  }
  // Declared at function level so that the lock object lives through the folder preparation and
  // the write, up to the return.
  vx::CaseLock lock;
  // The false asks for the lock even when the folder has no "patinfo.dat". On failure the message
  // is already printed, so the code is just returned.
  if (int locked = vx::cli::LockCaseForWriting(dir, false, lock, err); locked != vx::cli::kExitOk)
    return locked;
  // Under the case's lock: an interrupted save of it is settled first.
  (void)vx::PrepareCaseFolder(dir);
  vx::Status written = vx::WriteAlignedPhoto(aligned_path, *aligned);
  if (!written) return vx::cli::InputError(written.message(), err);

  // The fit is computed again from the same landmarks and clicks, just to print its coefficients.
  auto fit = vx::FitPhotoAlignment(*landmarks, clicks);  // succeeded just above
  out << aligned_path << ": " << aligned->width << " x " << aligned->height << " aligned photo\n";
  // The printed formula leads from an X-ray pixel to a scan position. With t0 = 10, a = 2 and b =
  // 0.5, pixel (4, 6) has scan x = 10 + 8 + 3 = 21.
  out << "scan x = " << vx::FormatFloat9g(fit->t0) << " + " << vx::FormatFloat9g(fit->a) << " x + "
      << vx::FormatFloat9g(fit->b) << " y, scan y = " << vx::FormatFloat9g(fit->t1) << " + "
      << vx::FormatFloat9g(fit->c) << " x + " << vx::FormatFloat9g(fit->d) << " y\n";
  return vx::cli::kExitOk;
}

// Constructing this object registers the command. The ten arguments are CASE_DIR, STEM and four
// coordinate pairs, and RunAlign indexes them without a check of its own, so the minimum must stay
// at 10.
const vx::cli::Registrar kAlign(Command{
    "align",
    "align CASE_DIR STEM X0 Y0 X1 Y1 X2 Y2 X3 Y3",
    "Aligns the scanned photo CASE_DIR/STEMupp.kel to the X-ray and writes the\n"
    "aligned photo CASE_DIR/STEMp.kel (replaced atomically) at the size of\n"
    "CASE_DIR/STEM.kel, as the image window's ALIGN does. (Xk, Yk) is the point\n"
    "clicked on the scanned photo, in its pixels, for the X-ray landmark of\n"
    "CASE_DIR/STEM.ana it matches: 0 Tip of Nose, 1 Sub-Nasale, 2 Soft Tissue\n"
    "Pogonion, 3 Ear Canal. The affine least-squares fit is printed after the\n"
    "file: scan position of X-ray pixel (x, y). Pixels whose source lies off\n"
    "the scan get the value 58. STEM is start, intr1 .. intr8 or final.\n",
    {},
    10,
    10,
    RunAlign,
});

}  // namespace
