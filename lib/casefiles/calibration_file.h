// The calibration record of an imported X-ray (stem + "x.cal"): where the
// image came from, the source's pixel spacing, and how source pixels map onto
// the phase image. Text, CR LF, one KEY=VALUE a line; unknown keys are kept
// out of the record but do not make a file invalid, so later versions can add.
//
// Frames: turned pixels are the source's after flip and rotation (x right,
// y down), not the file's as stored; image pixels those of the phase image
// (x right, y down). The spacing (SPACING_X across, SPACING_Y down), the
// field and the map are all in turned pixels: a turned pixel (x, y) lands at
// image pixel (map_sx * x + map_ox, map_sy * y + map_oy). For a source turned
// a quarter, SPACING_X is therefore the file's spacing down its rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "casefiles/spacing.h"
#include "mem/result.h"

namespace vx {

// The plane whose millimetres the spacing gives: the film or detector (an
// object in the midsagittal plane shows enlarged by the radiographic
// magnification) or the patient's midsagittal plane.
enum class ScalePlane { kDetector, kAnatomical };

// The plane a spacing source gives when the file does not say: the imager
// spacing corrected by the stated magnification is anatomical, every other
// one at the film or detector.
ScalePlane DefaultScalePlane(SpacingSource source);

struct Calibration {
  std::string source_name;        // file name of the original, without folders
  std::uint64_t source_size = 0;  // bytes
  std::string source_sha256;      // 64 lower-case hex digits
  // Per turned pixel, across and down (0 with film scale).
  Spacing spacing{0, 0, PixelFrame::kTurned, SpacingSource::kNone};
  // SPACING_SOURCE as read when it names a source this version does not know
  // (spacing.source kOther): shown and written back as it stands.
  std::string other_source{};
  bool flip = false;   // mirrored left-right before rotation
  int rotate = 0;      // 0, 90 (left), -90 (right) or 180 degrees
  double field_x = 0;  // top-left of the imported field,
  double field_y = 0;  //   turned-source pixels
  double map_sx = 1, map_ox = 0, map_sy = 1, map_oy = 0;
  // PLANE and MAGNIFICATION: absent from older files, which read as
  // DefaultScalePlane and an unknown magnification.
  ScalePlane plane = ScalePlane::kDetector;
  double magnification = 0;  // of the midsagittal plane at the detector; 0 = unknown

  bool film() const { return spacing.source == SpacingSource::kFilm; }
  // The SPACING_SOURCE text of the record.
  std::string_view spacing_source_name() const {
    return spacing.source == SpacingSource::kOther ? std::string_view(other_source)
                                                   : SpacingSourceName(spacing.source);
  }
};

// The file's text (CR LF line ends).
std::string FormatCalibration(const Calibration& cal);
// Parses a text of FormatCalibration; `file_name` names the file in messages.
// Fails on a missing or malformed spacing or MAP, or non-finite numbers.
Result<Calibration> ParseCalibration(std::string_view text, const std::string& file_name);

Status WriteCalibrationFile(const std::string& path, const Calibration& cal);
Result<Calibration> ReadCalibrationFile(const std::string& path);

// Millimetres per image pixel, across and down, of a phase image `width` x
// `height` imported with `cal`: the source spacing divided by the map's scale.
// Film scale (or no calibration): the 7.345-inch film spread over the image,
// 25.4 / size * 7.345, in double.
double ImageMillimetresPerPixelX(const Calibration* cal, int width);
double ImageMillimetresPerPixelY(const Calibration* cal, int height);

// A landmark at image pixel (px, py) (y down) in true millimetres, x right and
// y up from the image's bottom-left corner, as the feature record orients them
// but in double and without truncation.
struct PreciseMillimetres {
  double x = 0;
  double y = 0;
};
PreciseMillimetres PixelToMillimetres(const Calibration* cal, int width, int height, double px,
                                      double py);

// The one line the print-out and the report show:
// "0.127 x 0.127 mm/pixel (dicom-pixel-spacing)" or, for film scale or without
// a calibration, "film scale: distances assume a 7.345-inch film".
std::string CalibrationSummary(const Calibration* cal);
// The same line for the pixels of the phase image `width` x `height`, which
// the import may have resampled: "0.1466 x 0.1405 mm/pixel (dicom-pixel-
// spacing; imported at 0.127 x 0.127 mm/pixel)", or CalibrationSummary when
// the image keeps the source's pixels or has film scale.
std::string ImageSpacingSummary(const Calibration* cal, int width, int height);

}  // namespace vx
