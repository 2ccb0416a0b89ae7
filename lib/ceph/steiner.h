// The Steiner analysis: SNA, SNB, ANB, the incisors against N-A and N-B,
// Pogonion against N-B, the interincisal angle and the occlusal and
// mandibular planes against S-N, beside the 16-row report.
//
// Input points are film millimetres, x to the right, y up, origin at the
// X-ray's bottom-left corner (the feature record's frame), in double; the
// profile faces +x. SNA, SNB and the interincisal angle are degrees from 0
// to 180; U1-NA deg, L1-NB deg, OccPlane-SN and GoGn-SN are signed, -180 to
// 180, counter-clockwise positive: an incisor leaning forward of N-A or
// N-B, a plane falling forward more steeply than S-N. Distances millimetres,
// everything computed in double. Pure functions: no files, no drawing.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "ceph/kel_ceph.h"
#include "ceph/landmarks.h"
#include "ceph/precise_analysis.h"

namespace vx {

enum SteinerRowIndex : int {
  kSteinerSna = 0,
  kSteinerSnb,
  kSteinerAnb,
  kSteinerU1NaDeg,
  kSteinerU1NaMm,
  kSteinerL1NbDeg,
  kSteinerL1NbMm,
  kSteinerPogNbMm,
  kSteinerInterincisal,
  kSteinerOccPlaneSn,
  kSteinerGoGnSn,
  kSteinerRowCount,
};

struct SteinerRowSpec {
  const char* name;  // "SNA": the table label, vxceph's NAME and the CSV column
  const char* unit;  // "deg" or " mm", as the report's unit column shows them
  bool has_norm;     // false for Pog-NB, which is compared with L1-NB mm instead
  double norm;
};

// The rows in table order.
extern const std::array<SteinerRowSpec, kSteinerRowCount> kSteinerRows;

inline constexpr const char* kSteinerTitle = "Steiner Analysis";

// One landmark in millimetres; `valid` false = not usable.
struct SteinerPoint {
  double x = 0;
  double y = 0;
  bool valid = false;
};

// Indexed by landmark (vx::Landmark), all 22; only the ones the rows need
// are read: Sella, Nasion, Point A, Point B, Pogonion, both incisors' tips
// and apices, FOP Rear and Front, Gnathion and Gonion.
using SteinerPoints = std::array<SteinerPoint, kLandmarkCount>;

struct SteinerValue {
  double value = 0;  // 0 when not valid
  bool valid = false;
};
using SteinerAnalysis = std::array<SteinerValue, kSteinerRowCount>;

// Computes every row. A row is invalid when a landmark it needs is not valid
// or a direction it is built from has zero length (two of its defining points
// coincide); a row built on other rows (ANB) is invalid when one of them is.
// No NaN or infinity is ever returned as a value.
SteinerAnalysis ComputeSteiner(const SteinerPoints& points);

// Gnathion and Gonion are never part of the 20-point entry; a set marks them
// placed when their pixel coordinates are not both 0, as the points file
// does (the feature record's own rule looks at the converted millimetres,
// where an unplaced point lands at (0, film height)).
bool MandibularPointPlaced(const CephMarkPoint& pixel_point);

// The points of a feature record (whole millimetres) with its own validity,
// except Gnathion and Gonion, whose validity comes from `pixels` (the
// landmark set the record was converted from) by MandibularPointPlaced.
SteinerPoints SteinerPointsFromFeatures(const KelCeph_CephFeatures& features,
                                        const CephPointSet& pixels);
// The same from true millimetres in double (the precise analysis's points,
// by feature slot).
SteinerPoints SteinerPointsFromPrecise(const PreciseFeatures& features, const CephPointSet& pixels);

// The deviation a row shows: its case value to one decimal minus its norm
// (for Pog-NB, minus L1-NB mm to one decimal); empty when the row, or for
// Pog-NB L1-NB mm, is invalid.
std::optional<double> SteinerDeviation(const SteinerAnalysis& analysis, int row);

// The table's row texts in the report's style, tab-separated for the plan
// window's tab stops, without line ends: "SNA\t 81.7\t 82.0\t -0.3\tdeg"
// (case value, norm and deviation to one decimal, each right-aligned in five
// characters, in C notation whatever the locale; the deviation is
// SteinerDeviation).
// Pog-NB takes L1-NB mm as its norm ("N/A" in both columns while L1-NB is
// invalid). An invalid row reads "NAME\t<< *** INVALID *** >>".
std::array<std::string, kSteinerRowCount> FormatSteinerRows(const SteinerAnalysis& analysis);

}  // namespace vx
