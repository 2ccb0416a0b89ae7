/*
 * Scales landmark pixels into integer feature points with y running up, then derives distances,
 * angles and signed offsets from them. kelceph_CephFeaturesFromLandmarks fills the features
 * record, and kelceph_CephFeaturesToAnalysis reads it through small line and vector helpers.
 * Something missing travels as a zero Valid flag or an empty optional until Store marks the
 * measurement invalid. A record that a create, copy or conversion call allocates belongs to the
 * caller, who releases it with the matching delete function.
 */
#include "ceph/kel_ceph.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace {

// Pointer-to-member tables keep slot access by index well defined while the
// records keep their named members.
constexpr CephFeaturePoint KelCeph_CephFeatures::*kFeatureSlots[vx::kFeatureSlotCount] = {
    &KelCeph_CephFeatures::FopFront,        &KelCeph_CephFeatures::FopRear,
    &KelCeph_CephFeatures::PointA,          &KelCeph_CephFeatures::PointB,
    &KelCeph_CephFeatures::Sella,           &KelCeph_CephFeatures::Nasion,
    &KelCeph_CephFeatures::Porion,          &KelCeph_CephFeatures::Orbitale,
    &KelCeph_CephFeatures::Menton,          &KelCeph_CephFeatures::Pogonion,
    &KelCeph_CephFeatures::LowerIncisorTip, &KelCeph_CephFeatures::LowerIncisorApex,
    &KelCeph_CephFeatures::UpperIncisorTip, &KelCeph_CephFeatures::UpperIncisorApex,
    &KelCeph_CephFeatures::NoseTip,         &KelCeph_CephFeatures::SoftTissuePogonion,
    &KelCeph_CephFeatures::LowerLip,        &KelCeph_CephFeatures::UpperLip,
    &KelCeph_CephFeatures::Gonion,          &KelCeph_CephFeatures::Gnathion,
};

// A slot's number is its position here, so reordering rows changes what Slot(i) returns. Slots 17
// to 23 are not written by kelceph_CephFeaturesToAnalysis.
constexpr CephMeasurement KelCeph_CephAnalysis::*kAnalysisSlots[vx::kAnalysisSlotCount] = {
    &KelCeph_CephAnalysis::Wits,
    &KelCeph_CephAnalysis::SnFop,
    &KelCeph_CephAnalysis::FhFop,
    &KelCeph_CephAnalysis::UpperFaceHeight,
    &KelCeph_CephAnalysis::LowerFaceHeight,
    &KelCeph_CephAnalysis::SellaNasion,
    &KelCeph_CephAnalysis::PorionNasion,
    &KelCeph_CephAnalysis::PorionPointA,
    &KelCeph_CephAnalysis::PorionPointB,
    &KelCeph_CephAnalysis::LowerIncisorAPog,
    &KelCeph_CephAnalysis::InterincisalAngle,
    &KelCeph_CephAnalysis::UpperIncisorFop,
    &KelCeph_CephAnalysis::LowerIncisorFop,
    &KelCeph_CephAnalysis::UpperLipEPlane,
    &KelCeph_CephAnalysis::LowerLipEPlane,
    &KelCeph_CephAnalysis::NasionPointAPerp,
    &KelCeph_CephAnalysis::PogonionPointAPerp,
    &KelCeph_CephAnalysis::Reserved17,
    &KelCeph_CephAnalysis::Reserved18,
    &KelCeph_CephAnalysis::Reserved19,
    &KelCeph_CephAnalysis::Reserved20,
    &KelCeph_CephAnalysis::Reserved21,
    &KelCeph_CephAnalysis::Reserved22,
    &KelCeph_CephAnalysis::Reserved23,
};

constexpr double kDegreesPerRadian = 57.29577951308232;

// A direction when it comes from Direction, a position when it comes from Foot.
struct Vec {
  float x;
  float y;
};

// a x + b y + c = 0
struct Line {
  // (a, b) is the line's normal and is not scaled to length 1: after Through it is as long as the
  // distance between the two points, so SignedDistance and Foot have to divide that length out.
  float a;
  float b;
  float c;
};

bool Usable(const CephFeaturePoint& p) { return p.Valid != 0; }

// Coordinate differences are integer differences converted to float. They
// are formed in 64 bits so that no record, however absurd, overflows; for
// every difference that fits 32 bits the float is the same.
float Diff(std::int32_t to, std::int32_t from) {
  return static_cast<float>(static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from));
}

// Points from p to q. The order matters to Angle: reversing one of its two directions turns 110
// degrees into 70.
Vec Direction(const CephFeaturePoint& p, const CephFeaturePoint& q) {
  return {Diff(q.X, p.X), Diff(q.Y, p.Y)};
}

// Unsigned angle in degrees between u and v; empty when either has zero
// length or the cosine cannot be formed.
std::optional<float> Angle(Vec u, Vec v) {
  // The cosine is the dot product over both lengths, with one square root taken of the product of
  // the squared lengths. For (1, 0) and (1, 1): dot 1, product 2, cosine 0.7071, angle 45.
  const float dot = u.x * v.x + u.y * v.y;
  const float uu = u.x * u.x + u.y * u.y;
  const float vv = v.x * v.x + v.y * v.y;
  const float lengths = uu * vv;
  // Written as a negated test so that NaN fails too. Differences near 4e9 on both axes in both
  // vectors push the product past the float range, which the second test catches.
  if (!(lengths > 0.0f) || !std::isfinite(lengths)) return std::nullopt;
  float q = static_cast<float>(static_cast<double>(dot) / std::sqrt(static_cast<double>(lengths)));
  if (!std::isfinite(q)) return std::nullopt;
  // Rounding can carry q of nearly parallel directions past +-1.
  if (q > 1.0f) q = 1.0f;
  if (q < -1.0f) q = -1.0f;
  return static_cast<float>(std::fabs(std::acos(static_cast<double>(q))) * kDegreesPerRadian);
}

// Line through p then q; a line through two equal points has a = b = 0.
Line Through(const CephFeaturePoint& p, const CephFeaturePoint& q) {
  // For p = (0, 5) and q = (10, 5) this gives a = 0, b = -10, c = 50, which is y = 5. Swapping p
  // and q negates all three.
  const float a = Diff(q.Y, p.Y);
  const float b = Diff(p.X, q.X);
  const float c = -(a * static_cast<float>(p.X) + b * static_cast<float>(p.Y));
  return {a, b, c};
}

// Turns the normal by 90 degrees and picks the constant so that r lies on the result. From -10y +
// 50 = 0 and r = (3, 8) comes -10x + 30 = 0, which is x = 3. A degenerate line gives another
// degenerate one, so callers test the source line.
Line Perpendicular(const Line& l, const CephFeaturePoint& r) {
  return {l.b, -l.a, l.a * static_cast<float>(r.Y) - l.b * static_cast<float>(r.X)};
}

// Exact comparison is enough: a and b start as integer differences, and both are zero only when
// the two points coincide.
bool Degenerate(const Line& l) { return l.a == 0.0f && l.b == 0.0f; }

// Signed distance of r from l; negated when the line's constant is positive
// so that the sign does not depend on the direction the line was built in.
std::optional<float> SignedDistance(const CephFeaturePoint& r, const Line& l) {
  const float norm2 = l.a * l.a + l.b * l.b;
  if (!(norm2 > 0.0f)) return std::nullopt;
  const float num = l.a * static_cast<float>(r.X) + l.b * static_cast<float>(r.Y) + l.c;
  float d = static_cast<float>(static_cast<double>(num) / std::sqrt(static_cast<double>(norm2)));
  // Makes the result positive on the side of the line away from the coordinate origin. For y = 5
  // and r at y = 8, the form -10y + 50 gives -3, flipped to 3, and 10y - 50 gives 3 at once. With
  // c = 0 nothing is flipped and the sign follows the build order.
  if (l.c > 0.0f) d = -d;
  return d;
}

// Foot of the perpendicular from r on l.
std::optional<Vec> Foot(const CephFeaturePoint& r, const Line& l) {
  // Divides by the squared length because each term holds two factors of the normal. For -10x + 30
  // = 0 and r = (7, 4): n = 100, x = 300 / 100 = 3, y = 400 / 100 = 4.
  const float n = l.a * l.a + l.b * l.b;
  if (!(n > 0.0f)) return std::nullopt;
  const float rx = static_cast<float>(r.X);
  const float ry = static_cast<float>(r.Y);
  const float ab = l.a * l.b;
  const float x = (l.b * l.b * rx - ab * ry - l.a * l.c) / n;
  const float y = (l.a * l.a * ry - ab * rx - l.b * l.c) / n;
  return Vec{x, y};
}

float Distance(const CephFeaturePoint& p, const CephFeaturePoint& q) {
  const float dx = Diff(q.X, p.X);
  const float dy = Diff(q.Y, p.Y);
  return static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

// Takes a Vec because a foot need not fall on whole coordinates; rounding it to a feature point
// would shift the face heights.
float Distance(const CephFeaturePoint& p, Vec q) {
  const float dx = q.x - static_cast<float>(p.X);
  const float dy = q.y - static_cast<float>(p.Y);
  return static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

// Stores a computed value, or marks the slot invalid when there is none or
// it is not a finite number; an invalid slot keeps its old Value.
void Store(CephMeasurement& m, std::optional<float> value) {
  if (value && std::isfinite(*value)) {
    m.Value = *value;
    m.Valid = 1;
  } else {
    m.Valid = 0;
  }
}

// Truncation toward zero that saturates instead of leaving the int32 range.
std::int32_t TruncToInt32(float v) {
  // NaN would pass both range tests below, and casting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  // 2^31 - 1 has no exact float, so the upper test uses 2^31 and includes equality; -2^31 is exact
  // and goes through the cast.
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

template <typename Record>
Record* CreateRecord() {
  return static_cast<Record*>(KEL_ALLOCATE_MEMORY(sizeof(Record)));
}

// A null destination asks for a new record, and null comes back when that allocation fails.
// Copying a record onto itself is skipped because memcpy ranges must not overlap. `source` must
// not be null, and a byte copy suits only records without owning members.
template <typename Record>
Record* CopyRecord(const Record* source, Record* destination) {
  if (destination == nullptr) destination = CreateRecord<Record>();
  if (destination != nullptr && source != destination) {
    std::memcpy(destination, source, sizeof(Record));
  }
  return destination;
}

}  // namespace

// `slot` indexes the table directly and must lie in 0 to kFeatureSlotCount - 1.
CephFeaturePoint& KelCeph_CephFeatures::Slot(int slot) { return this->*kFeatureSlots[slot]; }
const CephFeaturePoint& KelCeph_CephFeatures::Slot(int slot) const {
  return this->*kFeatureSlots[slot];
}
CephMeasurement& KelCeph_CephAnalysis::Slot(int slot) { return this->*kAnalysisSlots[slot]; }
const CephMeasurement& KelCeph_CephAnalysis::Slot(int slot) const {
  return this->*kAnalysisSlots[slot];
}

KelCeph_CephFeatures* kelceph_CephFeaturesCreate() { return CreateRecord<KelCeph_CephFeatures>(); }

KelCeph_CephFeatures* kelceph_CephFeaturesCopy(const KelCeph_CephFeatures* source,
                                               KelCeph_CephFeatures* destination) {
  return CopyRecord(source, destination);
}

void kelceph_CephFeaturesDelete(KelCeph_CephFeatures* record) { KEL_FREE_MEMORY(record); }

KelCeph_CephAnalysis* kelceph_CephAnalysisCreate() { return CreateRecord<KelCeph_CephAnalysis>(); }

KelCeph_CephAnalysis* kelceph_CephAnalysisCopy(const KelCeph_CephAnalysis* source,
                                               KelCeph_CephAnalysis* destination) {
  return CopyRecord(source, destination);
}

void kelceph_CephAnalysisDelete(KelCeph_CephAnalysis* record) { KEL_FREE_MEMORY(record); }

// Fills `out` in place, or a new record when it is null; returns null only if that allocation
// fails. Slots that no landmark maps to are left as they were.
KelCeph_CephFeatures* kelceph_CephFeaturesFromLandmarks(const vx::CephPointSet& set0,
                                                        std::int32_t imageHeight, float pixelScaleX,
                                                        float pixelScaleY,
                                                        KelCeph_CephFeatures* out) {
  if (out == nullptr) out = kelceph_CephFeaturesCreate();
  if (out == nullptr) return nullptr;
  const float mmPerPixelX = pixelScaleX * 7.345f;
  const float mmPerPixelY = pixelScaleY * 7.345f;
  for (int i = 0; i < vx::kLandmarkCount; ++i) {
    const int slot = vx::kLandmarkFeatureSlot[i];
    // A negative entry means the landmark has no feature slot.
    if (slot < 0) continue;
    const vx::CephMarkPoint& mark = set0[i];
    CephFeaturePoint& p = out->Slot(slot);
    // Counted from the image height to turn y upward: height 1000 and Y 200 give 800. Formed in 64
    // bits so that an extreme height cannot overflow.
    const std::int64_t rows = static_cast<std::int64_t>(imageHeight) - mark.Y;
    // With pixelScaleX = 0.1 the factor is 0.7345, so X = 100 gives 73.45 and is stored as 73. The
    // fraction is dropped, not rounded.
    p.X = TruncToInt32(static_cast<float>(mark.X) * mmPerPixelX);
    p.Y = TruncToInt32(static_cast<float>(rows) * mmPerPixelY);
    // Gonion and Gnathion. Only these two can be marked invalid here; the measurements below do
    // not read them.
    const bool optional = slot == 18 || slot == 19;
    p.Valid = (!optional || p.X != 0 || p.Y != 0) ? 1 : 0;
  }
  return out;
}

// Each measurement tests just the points it uses, so one unusable point leaves unrelated results
// intact. Both pointers must be non-null.
void kelceph_CephFeaturesToAnalysis(const KelCeph_CephFeatures* features,
                                    KelCeph_CephAnalysis* analysis) {
  const KelCeph_CephFeatures& f = *features;
  KelCeph_CephAnalysis& out = *analysis;
  using Opt = std::optional<float>;

  const bool haveFop = Usable(f.FopRear) && Usable(f.FopFront);
  const bool haveFh = Usable(f.Porion) && Usable(f.Orbitale);
  // The lines are built even from unusable points; the have flags decide whether a result may use
  // them.
  const Line fop = Through(f.FopRear, f.FopFront);
  const Line fh = Through(f.Porion, f.Orbitale);
  // Runs through PointA at right angles to the Porion-Orbitale line; bPerp does the same through
  // PointB for the FOP line.
  const Line aPerp = Perpendicular(fh, f.PointA);
  const Line bPerp = Perpendicular(fop, f.PointB);
  const bool haveAPerp = haveFh && Usable(f.PointA) && !Degenerate(fh);
  const bool haveBPerp = haveFop && Usable(f.PointB) && !Degenerate(fop);
  const Vec fopDir = Direction(f.FopRear, f.FopFront);

  // The distance of PointA from this perpendicular is the gap between PointA and PointB measured
  // along the FOP. With a level FOP, PointB at x = 50 and PointA at x = 54 give 4.
  Store(out.Wits, haveBPerp && Usable(f.PointA) ? SignedDistance(f.PointA, bPerp) : Opt());

  Store(out.SnFop, haveFop && Usable(f.Sella) && Usable(f.Nasion)
                       ? Angle(fopDir, Direction(f.Sella, f.Nasion))
                       : Opt());
  Store(out.FhFop, haveFop && haveFh ? Angle(fopDir, Direction(f.Porion, f.Orbitale)) : Opt());

  // Both face heights or neither.
  Opt upper, lower;
  // Nasion and Menton are projected onto the perpendicular through PointA, and each height is the
  // distance from PointA to a foot. With PointA (50, 40) and a level Porion-Orbitale line, Nasion
  // (45, 95) has its foot at (50, 95), so the upper height is 55.
  if (haveAPerp && Usable(f.Nasion) && Usable(f.Menton)) {
    const std::optional<Vec> nasionFoot = Foot(f.Nasion, aPerp);
    const std::optional<Vec> mentonFoot = Foot(f.Menton, aPerp);
    if (nasionFoot && mentonFoot) {
      upper = Distance(f.PointA, *nasionFoot);
      lower = Distance(f.PointA, *mentonFoot);
      // Store judges one value at a time and would otherwise keep the finite height alone.
      if (!std::isfinite(*upper) || !std::isfinite(*lower)) upper = lower = std::nullopt;
    }
  }
  Store(out.UpperFaceHeight, upper);
  Store(out.LowerFaceHeight, lower);

  // Unlike an angle, a distance between two coinciding points is a valid 0.
  Store(out.SellaNasion,
        Usable(f.Sella) && Usable(f.Nasion) ? Opt(Distance(f.Sella, f.Nasion)) : Opt());
  Store(out.PorionNasion,
        Usable(f.Porion) && Usable(f.Nasion) ? Opt(Distance(f.Porion, f.Nasion)) : Opt());
  Store(out.PorionPointA,
        Usable(f.Porion) && Usable(f.PointA) ? Opt(Distance(f.Porion, f.PointA)) : Opt());
  Store(out.PorionPointB,
        Usable(f.Porion) && Usable(f.PointB) ? Opt(Distance(f.Porion, f.PointB)) : Opt());

  // If PointA and Pogonion coincide there is no line, and SignedDistance returns empty.
  Store(out.LowerIncisorAPog, Usable(f.PointA) && Usable(f.Pogonion) && Usable(f.LowerIncisorTip)
                                  ? SignedDistance(f.LowerIncisorTip, Through(f.PointA, f.Pogonion))
                                  : Opt());

  const bool haveLower = Usable(f.LowerIncisorTip) && Usable(f.LowerIncisorApex);
  const bool haveUpper = Usable(f.UpperIncisorTip) && Usable(f.UpperIncisorApex);
  // Both axes run from tip to apex. Reversing both would change nothing; reversing one would give
  // 180 minus the angle.
  Store(out.InterincisalAngle, haveLower && haveUpper
                                   ? Angle(Direction(f.LowerIncisorTip, f.LowerIncisorApex),
                                           Direction(f.UpperIncisorTip, f.UpperIncisorApex))
                                   : Opt());
  // Against the FOP the tooth axes run from apex to tip, and the FOP from rear to front.
  Store(out.UpperIncisorFop, haveFop && haveUpper
                                 ? Angle(fopDir, Direction(f.UpperIncisorApex, f.UpperIncisorTip))
                                 : Opt());
  Store(out.LowerIncisorFop, haveFop && haveLower
                                 ? Angle(fopDir, Direction(f.LowerIncisorApex, f.LowerIncisorTip))
                                 : Opt());

  const bool haveELine = Usable(f.SoftTissuePogonion) && Usable(f.NoseTip);
  const Line eLine = Through(f.SoftTissuePogonion, f.NoseTip);
  // A lip on the far side of the line from the coordinate origin counts as positive, on the near
  // side as negative.
  Store(out.UpperLipEPlane,
        haveELine && Usable(f.UpperLip) ? SignedDistance(f.UpperLip, eLine) : Opt());
  Store(out.LowerLipEPlane,
        haveELine && Usable(f.LowerLip) ? SignedDistance(f.LowerLip, eLine) : Opt());

  // Both offsets are measured parallel to the Porion-Orbitale line, from the perpendicular that
  // also serves the face heights.
  Store(out.NasionPointAPerp,
        haveAPerp && Usable(f.Nasion) ? SignedDistance(f.Nasion, aPerp) : Opt());
  Store(out.PogonionPointAPerp,
        haveAPerp && Usable(f.Pogonion) ? SignedDistance(f.Pogonion, aPerp) : Opt());
}

namespace vx {

float PixelScale(std::int32_t size) {
  // Avoids dividing by zero. A scale of 0 passed to kelceph_CephFeaturesFromLandmarks turns that
  // axis's coordinates into 0; a size of 254 gives 0.1.
  if (size <= 0) return 0.0f;
  return static_cast<float>(25.4 / static_cast<double>(size));
}

}  // namespace vx
