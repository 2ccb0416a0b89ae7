// The values of an analysis for one set of landmarks, with the norm each row
// is compared with.
//
// Frame: millimetres at the image's own scale, x right (the profile faces
// +x) and y up, in double (PixelToMillimetres of casefiles/calibration_file.h).
// Angles in degrees; a signed angle is counter-clockwise positive in this
// frame. Pure: no files.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "analysis/definition.h"
#include "ceph/landmarks.h"

namespace vx::analysis {

struct Point2 {
  double x = 0;
  double y = 0;
};

// Every landmark by kLandmarkTable index; nullopt where not placed.
using LandmarkPositions = std::array<std::optional<Point2>, kAllLandmarkCount>;

// Where the image's millimetres hold: at the film or detector (with the
// magnification of the midsagittal plane when known, 0 when not) or in the
// patient's midsagittal plane.
struct ImageScale {
  bool anatomical = false;
  double magnification = 0;
};

// The patient the norms are chosen for; sex 'm', 'f' or 0 when unknown.
struct Subject {
  char sex = 0;
  std::optional<double> age_years;
};

struct NormValue {
  double mean = 0;
  double sd = 0;  // for a range, half its width
  bool range = false;
};

struct RowValue {
  const MeasureDef* def = nullptr;
  bool valid = false;
  double value = 0;                 // 0 when not valid; distances at the norms' scale
  std::vector<int> missing;         // landmarks it needs that are not placed
  std::optional<NormValue> norm;    // none when no norm fits the subject
  std::optional<double> deviation;  // (value - mean) / sd
};

struct Evaluation {
  std::vector<RowValue> rows;  // the rows, in order
  double distance_factor = 1;  // image millimetres -> the norms' scale
  std::string scale_note;      // one line saying which scale the distances are in
};

// The factor that brings distances measured in `image` to `norms`, and the
// line that says what was done. Unknown film magnification: compared as
// they are, which the line says.
double DistanceFactor(const ImageScale& image, const NormScale& norms, std::string* note);

Evaluation Evaluate(const Definition& definition, const LandmarkPositions& landmarks,
                    const ImageScale& image, const Subject& subject);

// The landmarks the rows of `analyses` are built from that `landmarks` does
// not have, each once, in table order (the 22 in their entry order, then the
// further ones in anatomical order): what a point entry for those analyses
// asks for.
std::vector<int> LandmarksToPlace(const std::vector<const Definition*>& analyses,
                                  const LandmarkPositions& landmarks);

// "needs Ar, Go" for an invalid row; "zero-length direction or parallel
// lines" when all its landmarks are placed.
std::string InvalidReason(const RowValue& row);

// The value rounded to the row's decimals, in C notation ("-3.5"); no
// negative zero.
std::string FormatValue(double value, int decimals);

// The norm that fits `subject` of those of `row` (the one with most
// conditions met, the first of equals); a table's by interpolation at
// the value of its index (`values`: every measure by index, nullopt where
// not valid); none when none fits or the index is not valid.
std::optional<NormValue> ChooseNorm(const MeasureDef& row, const Subject& subject,
                                    const std::vector<std::optional<double>>& values);

}  // namespace vx::analysis
