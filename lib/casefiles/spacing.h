// The pixel spacing of a radiograph, the frame of pixels it is given in and
// where it came from. One type for the spacing a file states, the one an
// import is given and the one its calibration record keeps, so that the
// frame travels with the numbers: a quarter turn swaps across and down, and
// a spacing whose frame is not said would be applied the wrong way round to
// a rotated source with non-square pixels.
#pragma once

#include <string_view>

namespace vx {

// The SPACING_SOURCE names of the calibration file.
inline constexpr std::string_view kSpacingFromPixelSpacing = "dicom-pixel-spacing";
inline constexpr std::string_view kSpacingFromImagerMagnified =
    "dicom-imager-spacing-magnification-corrected";
inline constexpr std::string_view kSpacingFromImager = "dicom-imager-spacing-at-detector";
inline constexpr std::string_view kSpacingFromNominalScanned = "dicom-nominal-scanned-spacing";
inline constexpr std::string_view kSpacingFromFileResolution = "file-resolution";
inline constexpr std::string_view kSpacingTyped = "typed";
inline constexpr std::string_view kSpacingRuler = "ruler";
inline constexpr std::string_view kSpacingFilm = "film";

// Where a spacing came from. The calibration file names it (the names
// above); SpacingSourceName and SpacingSourceNamed convert where it is
// written and read, and nowhere else.
enum class SpacingSource {
  kNone,             // no spacing stated or given
  kPixelSpacing,     // DICOM Pixel Spacing
  kImagerMagnified,  // DICOM Imager Pixel Spacing over the stated magnification
  kImager,           // DICOM Imager Pixel Spacing alone: at the detector
  kNominalScanned,   // a film digitiser's Nominal Scanned Pixel Spacing: at the film
  kFileResolution,   // an image file's stated resolution
  kTyped,            // typed by the user
  kRuler,            // measured with the ruler
  kFilm,             // film scale: no spacing
  kOther,            // a name this version does not know (a later version's)
};

// Which pixels a spacing is per.
enum class PixelFrame {
  kFile,    // the source as stored: x across, y down
  kTurned,  // the source after flip and rotation: x right, y down
};

struct Spacing {
  double x_mm = 0;  // millimetres per pixel of `frame`, across; 0 = none
  double y_mm = 0;  // and down
  PixelFrame frame = PixelFrame::kFile;
  SpacingSource source = SpacingSource::kNone;
  bool known() const { return x_mm > 0 && y_mm > 0; }
};

// The SPACING_SOURCE name of `source` ("dicom-pixel-spacing", "typed", ...);
// "" for kNone and kOther.
std::string_view SpacingSourceName(SpacingSource source);
// The source a SPACING_SOURCE name gives: kNone for "", kOther for a name
// that is not one of SpacingSourceName's.
SpacingSource SpacingSourceNamed(std::string_view name);

// `spacing` per turned pixel of a source turned by `rotate` degrees (0, 90,
// -90 or 180; a flip changes neither axis): a quarter turn swaps x and y. A
// spacing already per turned pixel is returned as it is.
Spacing TurnedSpacing(const Spacing& spacing, int rotate);

}  // namespace vx
