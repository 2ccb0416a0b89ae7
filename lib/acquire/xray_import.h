// Importing a radiograph as a phase X-ray: the source is turned (flip, then
// rotation), a field of 186.563 mm x 186.563 mm (the film the analysis
// assumes) is cut out of it at its true spacing and resampled to 1272 x 1328
// image pixels, and the greys are mapped onto the 64 X-ray levels. Film
// scale instead fits the whole turned source into 1272 x 1328 keeping its
// aspect, centred, the rest black.
//
// Frames: "file" pixels are the source as stored; "turned" pixels the source
// after flip and rotation (x right, y down); the field and the map are in
// turned pixels. Each Spacing says which pixels it is per: the settings take
// the file's (as the file states it), the placement and the calibration
// record hold it per turned pixel, x and y swapped by a quarter turn.
#pragma once

#include <string>

#include "acquire/field_resample.h"
#include "acquire/grey_image.h"
#include "casefiles/calibration_file.h"
#include "image/phase_image.h"
#include "mem/result.h"

namespace vx::acquire {

inline constexpr int kImportWidth = 1272;  // twice the image window
inline constexpr int kImportHeight = 1328;
inline constexpr double kFieldMillimetres = 25.4 * 7.345;
// Accepted spacings, mm per pixel.
inline constexpr double kMinSpacing = 0.001;
inline constexpr double kMaxSpacing = 100.0;

struct ImportSettings {
  Spacing spacing;      // usually per file pixel; 0 = none
  bool film = false;    // film scale: no spacing needed
  bool flip = false;    // mirror left-right, before the rotation
  int rotate = 0;       // 0, 90 (left), -90 (right), 180
  bool centred = true;  // field centred on the turned source, else:
  double centre_x = 0;  //   field centre, turned pixels
  double centre_y = 0;
};

// The file pixels turned: mirrored left-right when `flip`, then rotated by
// `rotate` degrees (90 counter-clockwise, -90 clockwise, 180).
GreyImage TurnSource(const GreyImage& source, bool flip, int rotate);
// Size of the turned source.
int TurnedWidth(int file_width, int file_height, int rotate);
int TurnedHeight(int file_width, int file_height, int rotate);

// Where the field lies and how turned pixels map onto image pixels.
struct FieldPlacement {
  AxisMap x, y;
  double field_x = 0, field_y = 0;             // top-left of the field, turned pixels
  double field_w = 0, field_h = 0;             // its size, turned pixels
  Spacing spacing{0, 0, PixelFrame::kTurned};  // 0 for film scale
};
// Fails when neither a usable spacing nor film scale is given, when the
// rotation is not one of the four, or the source is empty.
Result<FieldPlacement> PlaceField(int turned_width, int turned_height,
                                  const ImportSettings& settings);

// How many millimetres of the turned source lie outside the field on each
// side (0 where the field reaches past the source's edge, and everywhere
// with film scale, which keeps the whole source).
struct LeftOut {
  double left = 0, right = 0, top = 0, bottom = 0;
  bool any() const { return left > 0 || right > 0 || top > 0 || bottom > 0; }
};
LeftOut FieldLeavesOut(const FieldPlacement& placed, int turned_width, int turned_height,
                       bool film);

struct ImportedXRay {
  PhaseImage image;         // 1272 x 1328, levels 0..63, no colours
  Calibration calibration;  // all but the SOURCE* entries filled in
};

// The whole import of a decoded radiograph. Failures as PlaceField.
Result<ImportedXRay> ImportXRay(const Radiograph& source, const ImportSettings& settings);

// The spacing of a ruler: `millimetres` over the distance between two
// points (any one frame); fails for a zero distance or a non-positive length.
Result<double> RulerSpacing(double x0, double y0, double x1, double y1, double millimetres);

}  // namespace vx::acquire
