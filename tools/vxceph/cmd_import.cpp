// Import commands: a clinic's radiograph or photo file turned into a phase
// image, with the same library calls the Scanner menu uses.
#include <charconv>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>

#include "acquire/dicom_dictionary.h"
#include "acquire/import_store.h"
#include "acquire/photo_import.h"
#include "acquire/xray_import.h"
#include "casefiles/calibration_file.h"
#include "casefiles/phase_files.h"
#include "cli.h"
#include "image/phase_image.h"
#include "image_files.h"
#include "mem/atomic_file.h"

namespace {

using vx::cli::Args;
using vx::cli::Command;

// Turns a radiograph or a photo into a .kel phase image. Both handlers go the same way: read the
// source, decode it, convert it, take the case lock, write, and print one result line. Nothing is
// written before the lock is held, and a step that fails returns at once with its exit code. The
// X-ray handler also settles the pixel spacing before it converts, and writes a calibration next
// to the image; the photo handler writes the image alone. The registrar constants at the end tie
// the handlers to their command names.
constexpr std::uint64_t kMaxSourceBytes = 1ull << 30;

// to_chars gives the shortest text that reads back as the same double, with a point whatever the
// locale: 0.1 comes out as 0.1. Such a text is far shorter than 64 bytes, so the result code is
// not looked at.
std::string Num(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The whole text must be one finite number: 0.1 passes, while 0.1mm, an empty text, a leading
// space or plus sign, inf and nan fail. v may have changed even when the answer is false, so
// callers use it only after true.
bool ParseNumber(const std::string& s, double& v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

// OUT.kel -> OUTx.cal, beside it.
std::string CalibrationPathFor(const std::string& out) {
  std::string base = out;
  // The size test comes first because size() - 4 would wrap round on a shorter name and compare
  // would throw. The match is case-sensitive: start.kel loses its ending, start.KEL keeps it and
  // gets the suffix after it.
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".kel") == 0)
    base.resize(base.size() - 4);
  return base + vx::kCalibrationSuffix;
}

// Option mistakes are usage errors and are found before the source is opened; trouble with the
// files or their content is an input error.
int RunImportXRay(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  // While this is the only thread.
  vx::acquire::LoadDicomDictionary();
  const std::string& in = args.positional[0];
  const std::string& dest = args.positional[1];
  vx::acquire::ImportSettings st;
  if (args.Has("spacing") && args.Has("film"))
    return vx::cli::UsageError(self, "--spacing and --film exclude each other", err);
  if (const std::string* s = args.Get("spacing")) {
    double mm = 0;
    if (!ParseNumber(*s, mm) || mm < vx::acquire::kMinSpacing || mm > vx::acquire::kMaxSpacing)
      return vx::cli::UsageError(self, "--spacing must be millimetres per pixel, 0.001 to 100",
                                 err);
    // One typed number serves both axes, so the pixels are taken as square.
    st.spacing.x_mm = st.spacing.y_mm = mm;
    st.spacing.source = vx::SpacingSource::kTyped;
  }
  st.film = args.Has("film");
  st.flip = args.Has("flip");
  if (const std::string* r = args.Get("rotate")) {
    // Compared as text, so 090 or +90 is refused and stoi sees nothing it could throw on. A 0 is
    // accepted and leaves the default turn.
    if (*r == "90" || *r == "-90" || *r == "180")
      st.rotate = std::stoi(*r);
    else if (*r != "0")
      return vx::cli::UsageError(self, "--rotate must be 90, -90 or 180", err);
  }
  if (const std::string* f = args.Get("field")) {
    // Both values come as one string, split at the first space: "640 512" gives x 640 and y 512. A
    // second space in between fails, since ParseNumber takes no leading space.
    const std::size_t sp = f->find(' ');
    if (sp == std::string::npos || !ParseNumber(f->substr(0, sp), st.centre_x) ||
        !ParseNumber(f->substr(sp + 1), st.centre_y))
      return vx::cli::UsageError(
          self, "--field needs two numbers, the field's centre in source pixels", err);
    // Marks the centre as given, which turns on the bounds check further down, once the size of
    // the source is known.
    st.centred = false;
  }

  auto file = vx::acquire::ReadSourceFile(in, kMaxSourceBytes);
  if (!file) return vx::cli::InputError(file.message(), err);
  // The greys may stay in the file's bytes: these live to the end.
  auto source = vx::cli::ReadRadiographFile(in, file->bytes, vx::acquire::DicomDecoding::kInBytes);
  if (!source) return vx::cli::InputError(source.message(), err);
  // A typed spacing has passed the lower limit, so 0 here means --spacing was not given. The typed
  // value therefore wins over the file's, and with --film the file's spacing is not asked for at
  // all.
  if (!st.film && st.spacing.x_mm == 0) {
    if (!source->spacing.known())
      return vx::cli::InputError(
          in + ": the file states no pixel spacing; give --spacing MM or --film", err);
    st.spacing = source->spacing;
    if (source->spacing.at_detector)
      err << "vxceph: " << in << ": pixel spacing at the detector, magnification not corrected\n";
  }
  if (!st.film && !st.centred) {
    // A centre off the radiograph cuts out black film and nothing of the patient.
    const int tw = vx::acquire::TurnedWidth(source->grey.width, source->grey.height, st.rotate);
    const int th = vx::acquire::TurnedHeight(source->grey.width, source->grey.height, st.rotate);
    // The edges count as inside: on a turned width of 2000 a centre at x = 2000 passes and 2000.5
    // is refused.
    if (st.centre_x < 0 || st.centre_x > tw || st.centre_y < 0 || st.centre_y > th)
      return vx::cli::InputError(in + ": the field centre " + Num(st.centre_x) + " " +
                                     Num(st.centre_y) + " lies outside the radiograph (" +
                                     std::to_string(tw) + " x " + std::to_string(th) +
                                     " pixels after --flip and --rotate)",
                                 err);
  }
  auto imported = vx::acquire::ImportXRay(*source, st);
  if (!imported) return vx::cli::InputError(in + ": " + imported.message(), err);

  // Declared at function level so that one lock covers both the image and the calibration; it is
  // released on return.
  vx::CaseLock lock;
  if (int locked = vx::cli::LockCaseForWriting(std::filesystem::path(dest).parent_path().string(),
                                               true, lock, err);
      locked != vx::cli::kExitOk)
    return locked;
  // The image goes first; if it cannot be written, no calibration is written either.
  if (vx::Status s = vx::WritePhaseImage(dest, imported->image, false); !s.ok())
    return vx::cli::InputError(s.message(), err);
  // The digest is waited for only now: the image was written meanwhile.
  const vx::Calibration cal = vx::acquire::CalibrationWithSource(*imported, *file);
  if (vx::Status s = vx::WriteCalibrationFile(CalibrationPathFor(dest), cal); !s.ok())
    return vx::cli::InputError(s.message(), err);
  // Printed from the same calibration that was just written, so the line and the file agree.
  out << "MAP " << Num(cal.map_sx) << ' ' << Num(cal.map_ox) << ' ' << Num(cal.map_sy) << ' '
      << Num(cal.map_oy) << '\n';
  return vx::cli::kExitOk;
}

// Needs no spacing, so --flip is the one option it asks for. The case is locked only after
// decoding and conversion have succeeded, which keeps a slow or broken source from holding it.
int RunImportPhoto(const Command&, const Args& args, std::ostream& out, std::ostream& err) {
  const std::string& in = args.positional[0];
  auto bytes = vx::ReadWholeFile(in, kMaxSourceBytes);
  if (!bytes) return vx::cli::InputError(bytes.message(), err);
  auto photo = vx::cli::ReadPhotoFile(in, *bytes);
  if (!photo) return vx::cli::InputError(photo.message(), err);
  auto image = vx::acquire::ImportPhoto(*photo, args.Has("flip"));
  if (!image) return vx::cli::InputError(in + ": " + image.message(), err);
  vx::CaseLock lock;
  if (int locked = vx::cli::LockCaseForWriting(
          std::filesystem::path(args.positional[1]).parent_path().string(), true, lock, err);
      locked != vx::cli::kExitOk)
    return locked;
  if (vx::Status s = vx::WritePhaseImage(args.positional[1], *image, true); !s.ok())
    return vx::cli::InputError(s.message(), err);
  out << "SIZE " << image->width << ' ' << image->height << " COLOURS " << image->colours.size()
      << '\n';
  return vx::cli::kExitOk;
}

// The option list has to match what RunImportXRay asks for: true marks an option with a value,
// field takes two, and film and flip are bare switches. The handler indexes positional 0 and 1
// unchecked and relies on the two counts of 2.
const vx::cli::Registrar kImportXRay(Command{
    "import-xray",
    "import-xray IN OUT.kel [--spacing MM | --film] [--field X Y] [--flip] [--rotate 90|-90|180]",
    "Imports a radiograph (DICOM, TIFF, PNG, JPEG, BMP) as an X-ray: a field of\n"
    "186.563 mm square (the film the analysis assumes) is cut out at the pixel\n"
    "spacing and resampled to 1272 x 1328 pixels of 64 grey levels. The spacing\n"
    "is --spacing MM (mm per source pixel) or the one the file states; --film\n"
    "fits the whole source instead (scanned film). --field is the field's\n"
    "centre in source pixels after --flip (mirror) and --rotate (90 = left);\n"
    "default the source's centre. Writes OUT.kel and its calibration OUTx.cal\n"
    "beside it and prints 'MAP SX OX SY OY': source pixel (x, y) lands at image\n"
    "pixel (SX*x + OX, SY*y + OY). Without any spacing it refuses (exit 1).\n",
    {{"spacing", true}, {"film", false}, {"field", true, 2}, {"flip", false}, {"rotate", true}},
    2,
    2,
    RunImportXRay,
});

// The two counts of 2 stand for IN and OUT.kel, which RunImportPhoto indexes without a check.
const vx::cli::Registrar kImportPhoto(Command{
    "import-photo",
    "import-photo IN OUT.kel [--flip]",
    "Imports a profile photo (JPEG, PNG, TIFF, BMP, and what else Qt reads) as\n"
    "a scanned photo: turned upright by its EXIF orientation, mirrored with\n"
    "--flip, shrunk to fit 636 x 664 and reduced to at most 172 colours.\n"
    "Writes OUT.kel and prints 'SIZE W H COLOURS N'.\n",
    {{"flip", false}},
    2,
    2,
    RunImportPhoto,
});

}  // namespace
