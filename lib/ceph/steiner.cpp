#include "ceph/steiner.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace vx {

// clang-format off
const std::array<SteinerRowSpec, kSteinerRowCount> kSteinerRows = {{
    {"SNA",          "deg", true,  82},
    {"SNB",          "deg", true,  80},
    {"ANB",          "deg", true,   2},
    {"U1-NA deg",    "deg", true,  22},
    {"U1-NA mm",     " mm", true,   4},
    {"L1-NB deg",    "deg", true,  25},
    {"L1-NB mm",     " mm", true,   4},
    {"Pog-NB mm",    " mm", false,  0},
    {"Interincisal", "deg", true, 131},
    {"OccPlane-SN",  "deg", true,  14},
    {"GoGn-SN",      "deg", true,  32},
}};
// clang-format on

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

struct Vec {
  double x;
  double y;
};

// q - p, or nothing when either point is not valid.
std::optional<Vec> Dir(const SteinerPoint& p, const SteinerPoint& q) {
  if (!p.valid || !q.valid) return std::nullopt;
  return Vec{q.x - p.x, q.y - p.y};
}

double Length(Vec v) { return std::hypot(v.x, v.y); }

double Cross(Vec u, Vec v) { return u.x * v.y - u.y * v.x; }

SteinerValue Valid(double v) {
  if (!std::isfinite(v)) return {};
  return {v, true};
}

SteinerValue Angle(std::optional<Vec> u, std::optional<Vec> v) {
  if (!u || !v) return {};
  const double lengths = Length(*u) * Length(*v);
  if (!(lengths > 0)) return {};
  double q = (u->x * v->x + u->y * v->y) / lengths;
  // Rounding can carry q of parallel directions just past +-1.
  if (q > 1) q = 1;
  if (q < -1) q = -1;
  return Valid(std::acos(q) * kDegreesPerRadian);
}

// Counter-clockwise from u to v (y up, the face to the right), -180 .. 180.
SteinerValue SignedAngle(std::optional<Vec> u, std::optional<Vec> v) {
  if (!u || !v) return {};
  if (!(Length(*u) * Length(*v) > 0)) return {};
  double deg = std::atan2(Cross(*u, *v), u->x * v->x + u->y * v->y) * kDegreesPerRadian;
  if (deg <= -180) deg += 360;
  return Valid(deg);
}

// Signed distance of the end of `to_point` (a direction from the line's first
// point) from the line along `line`: positive on the left of `line`, which
// for a line running down the face from Nasion is in front of it.
SteinerValue Distance(std::optional<Vec> line, std::optional<Vec> to_point) {
  if (!line || !to_point) return {};
  const double length = Length(*line);
  if (!(length > 0)) return {};
  return Valid(Cross(*line, *to_point) / length);
}

}  // namespace

SteinerAnalysis ComputeSteiner(const SteinerPoints& p) {
  const SteinerPoint& s = p[kSella];
  const SteinerPoint& n = p[kNasion];
  const SteinerPoint& a = p[kPointA];
  const SteinerPoint& b = p[kPointB];
  const SteinerPoint& pog = p[kPogonion];
  const SteinerPoint& u1Tip = p[kUpperIncisorTip];
  const SteinerPoint& u1Apex = p[kUpperIncisorApex];
  const SteinerPoint& l1Tip = p[kLowerIncisorTip];
  const SteinerPoint& l1Apex = p[kLowerIncisorApex];

  SteinerAnalysis out;
  out[kSteinerSna] = Angle(Dir(n, s), Dir(n, a));
  out[kSteinerSnb] = Angle(Dir(n, s), Dir(n, b));
  if (out[kSteinerSna].valid && out[kSteinerSnb].valid)
    out[kSteinerAnb] = Valid(out[kSteinerSna].value - out[kSteinerSnb].value);
  // Positive when the crown leans forward of its line, as the plane angles
  // are when the plane falls forward more steeply than S-N.
  out[kSteinerU1NaDeg] = SignedAngle(Dir(n, a), Dir(u1Apex, u1Tip));
  out[kSteinerU1NaMm] = Distance(Dir(n, a), Dir(n, u1Tip));
  out[kSteinerL1NbDeg] = SignedAngle(Dir(l1Apex, l1Tip), Dir(b, n));
  out[kSteinerL1NbMm] = Distance(Dir(n, b), Dir(n, l1Tip));
  out[kSteinerPogNbMm] = Distance(Dir(n, b), Dir(n, pog));
  out[kSteinerInterincisal] = Angle(Dir(u1Tip, u1Apex), Dir(l1Tip, l1Apex));
  out[kSteinerOccPlaneSn] = SignedAngle(Dir(p[kFopRear], p[kFopFront]), Dir(s, n));
  out[kSteinerGoGnSn] = SignedAngle(Dir(p[kGonion], p[kGnathion]), Dir(s, n));
  return out;
}

bool MandibularPointPlaced(const CephMarkPoint& pixel_point) {
  return pixel_point.Valid != 0 && (pixel_point.X != 0 || pixel_point.Y != 0);
}

namespace {

// Landmark i from feature slot `slot` by `at(slot)`, then the mandibular
// plane's validity from the pixels.
template <typename At>
SteinerPoints ByLandmark(const CephPointSet& pixels, At at) {
  SteinerPoints points{};
  for (int i = 0; i < kLandmarkCount; ++i) {
    const int slot = kLandmarkFeatureSlot[static_cast<std::size_t>(i)];
    if (slot >= 0) points[static_cast<std::size_t>(i)] = at(slot);
  }
  for (int i : {kGnathion, kGonion})
    points[static_cast<std::size_t>(i)].valid =
        MandibularPointPlaced(pixels[static_cast<std::size_t>(i)]);
  return points;
}

}  // namespace

SteinerPoints SteinerPointsFromFeatures(const KelCeph_CephFeatures& features,
                                        const CephPointSet& pixels) {
  return ByLandmark(pixels, [&](int slot) {
    const CephFeaturePoint& f = features.Slot(slot);
    return SteinerPoint{static_cast<double>(f.X), static_cast<double>(f.Y), f.Valid != 0};
  });
}

SteinerPoints SteinerPointsFromPrecise(const PreciseFeatures& features,
                                       const CephPointSet& pixels) {
  return ByLandmark(pixels, [&](int slot) {
    const PrecisePoint& f = features[static_cast<std::size_t>(slot)];
    return SteinerPoint{f.x, f.y, f.valid};
  });
}

namespace {

// One decimal, without a negative zero, so that the shown case value minus
// the norm is exactly the shown deviation.
double OneDecimal(double v) {
  const double r = std::round(v * 10.0) / 10.0;
  return r == 0 ? 0.0 : r;
}

// "%5.1f" without the C library, which would follow the user's locale.
std::string Number(double v) {
  char buf[400];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, OneDecimal(v), std::chars_format::fixed, 1);
  std::string text = ec == std::errc() ? std::string(buf, end) : std::string("?");
  if (text.size() < 5) text.insert(0, 5 - text.size(), ' ');
  return text;
}

// The norm a valid row is compared with.
std::optional<double> NormOf(const SteinerAnalysis& analysis, int row) {
  const SteinerRowSpec& spec = kSteinerRows[static_cast<std::size_t>(row)];
  if (spec.has_norm) return spec.norm;
  if (analysis[kSteinerL1NbMm].valid) return OneDecimal(analysis[kSteinerL1NbMm].value);
  return std::nullopt;
}

}  // namespace

std::optional<double> SteinerDeviation(const SteinerAnalysis& analysis, int row) {
  const SteinerValue& v = analysis[static_cast<std::size_t>(row)];
  if (!v.valid) return std::nullopt;
  const std::optional<double> norm = NormOf(analysis, row);
  if (!norm) return std::nullopt;
  return OneDecimal(OneDecimal(v.value) - *norm);
}

std::array<std::string, kSteinerRowCount> FormatSteinerRows(const SteinerAnalysis& analysis) {
  std::array<std::string, kSteinerRowCount> rows;
  for (int k = 0; k < kSteinerRowCount; ++k) {
    const SteinerRowSpec& spec = kSteinerRows[static_cast<std::size_t>(k)];
    const SteinerValue& v = analysis[static_cast<std::size_t>(k)];
    std::string& row = rows[static_cast<std::size_t>(k)];
    row = spec.name;
    row += '\t';
    if (!v.valid) {
      row += "<< *** INVALID *** >>";
      continue;
    }
    row += Number(v.value);
    row += '\t';
    const std::optional<double> norm = NormOf(analysis, k);
    if (norm) {
      row += Number(*norm) + '\t' + Number(*SteinerDeviation(analysis, k));
    } else {
      row += "  N/A\t  N/A";
    }
    row += '\t';
    row += spec.unit;
  }
  return rows;
}

}  // namespace vx
