/*
 * Computes angles, distances and signed offsets between landmarks in double precision. Landmarks
 * become directions for the angles and lines for the offsets; small helpers return an empty
 * optional when the geometry has no answer, and Store turns that into an invalid measurement. The
 * validity flags must be tested before a result is stored, because the lines and directions are
 * built from the coordinates even when a landmark is missing.
 */
#include "ceph/precise_analysis.h"

#include <cmath>
#include <optional>

namespace vx {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

struct Vec {
  double x, y;
};

// a x + b y + c = 0
struct Line {
  double a, b, c;
};

using Opt = std::optional<double>;

Vec Direction(const PrecisePoint& p, const PrecisePoint& q) { return {q.x - p.x, q.y - p.y}; }

// Angle between two directions, 0 to 180 degrees. The negated comparison rejects NaN as well as a
// zero length, and an overflowing product is rejected too.
Opt Angle(Vec u, Vec v) {
  const double lengths = (u.x * u.x + u.y * u.y) * (v.x * v.x + v.y * v.y);
  if (!(lengths > 0) || !std::isfinite(lengths)) return std::nullopt;
  double q = (u.x * v.x + u.y * v.y) / std::sqrt(lengths);
  // Must come before the clamp: fmin and fmax drop a NaN operand, so NaN would turn into 1 and
  // pass as an angle of 0.
  if (!std::isfinite(q)) return std::nullopt;
  // Rounding can push the cosine of parallel directions just past 1, where acos gives NaN.
  q = std::fmax(-1.0, std::fmin(1.0, q));
  return std::fabs(std::acos(q)) * kDegreesPerRadian;
}

// (a, b) is normal to the line, with the length of p to q. From (0,0) to (10,0) it gives a = 0, b
// = -10, c = 0; equal points give a = b = 0.
Line Through(const PrecisePoint& p, const PrecisePoint& q) {
  const double a = q.y - p.y, b = p.x - q.x;
  return {a, b, -(a * p.x + b * p.y)};
}

// Line through r at right angles to l. For the line above and r = (3,5) it is -10x + 30 = 0, that
// is x = 3.
Line Perpendicular(const Line& l, const PrecisePoint& r) {
  return {l.b, -l.a, l.a * r.y - l.b * r.x};
}

bool Degenerate(const Line& l) { return l.a == 0 && l.b == 0; }

// Negated for a positive constant, as the whole-millimetre analysis does, so
// that the sign does not depend on the direction the line was built in.
Opt SignedDistance(const PrecisePoint& r, const Line& l) {
  const double n2 = l.a * l.a + l.b * l.b;
  if (!(n2 > 0)) return std::nullopt;
  double d = (l.a * r.x + l.b * r.y + l.c) / std::sqrt(n2);
  // For a line that misses the origin, the origin's side comes out negative and the far side
  // positive. From x = 3, the point (7,5) is at +4 whichever way the line was built.
  if (l.c > 0) d = -d;
  return d;
}

// Orthogonal projection of r onto l: (7,5) falls on the line x = 3 at (3,5).
std::optional<Vec> Foot(const PrecisePoint& r, const Line& l) {
  const double n = l.a * l.a + l.b * l.b;
  if (!(n > 0)) return std::nullopt;
  const double ab = l.a * l.b;
  return Vec{(l.b * l.b * r.x - ab * r.y - l.a * l.c) / n,
             (l.a * l.a * r.y - ab * r.x - l.b * l.c) / n};
}

double Distance(const PrecisePoint& p, Vec q) { return std::hypot(q.x - p.x, q.y - p.y); }
double Distance(const PrecisePoint& p, const PrecisePoint& q) {
  return std::hypot(q.x - p.x, q.y - p.y);
}

// An empty or non-finite result is stored as invalid with value 0, so callers never see a leftover
// number.
void Store(PreciseMeasurement& m, Opt v) {
  m.valid = v && std::isfinite(*v);
  m.value = m.valid ? *v : 0;
}

}  // namespace

PreciseAnalysis AnalysePrecise(const PreciseFeatures& f) {
  const PrecisePoint& fopFront = f[0];
  const PrecisePoint& fopRear = f[1];
  const PrecisePoint& pointA = f[2];
  const PrecisePoint& pointB = f[3];
  const PrecisePoint& sella = f[4];
  const PrecisePoint& nasion = f[5];
  const PrecisePoint& porion = f[6];
  const PrecisePoint& orbitale = f[7];
  const PrecisePoint& menton = f[8];
  const PrecisePoint& pogonion = f[9];
  const PrecisePoint& lowerTip = f[10];
  const PrecisePoint& lowerApex = f[11];
  const PrecisePoint& upperTip = f[12];
  const PrecisePoint& upperApex = f[13];
  const PrecisePoint& noseTip = f[14];
  const PrecisePoint& softPog = f[15];
  const PrecisePoint& lowerLip = f[16];
  const PrecisePoint& upperLip = f[17];

  // Everything starts invalid; slots 3 and 4 rely on this, since they are not stored when their
  // conditions fail.
  PreciseAnalysis out{};
  const bool haveFop = fopRear.valid && fopFront.valid;
  const bool haveFh = porion.valid && orbitale.valid;
  const Line fop = Through(fopRear, fopFront);
  const Line fh = Through(porion, orbitale);
  const Line aPerp = Perpendicular(fh, pointA);
  const Line bPerp = Perpendicular(fop, pointB);
  const bool haveAPerp = haveFh && pointA.valid && !Degenerate(fh);
  const bool haveBPerp = haveFop && pointB.valid && !Degenerate(fop);
  const Vec fopDir = Direction(fopRear, fopFront);

  // The offset of point A from the perpendicular through point B equals their separation measured
  // along the fopRear to fopFront line.
  Store(out[0], haveBPerp && pointA.valid ? SignedDistance(pointA, bPerp) : Opt());
  Store(out[1],
        haveFop && sella.valid && nasion.valid ? Angle(fopDir, Direction(sella, nasion)) : Opt());
  Store(out[2], haveFop && haveFh ? Angle(fopDir, Direction(porion, orbitale)) : Opt());
  if (haveAPerp && nasion.valid && menton.valid) {
    const std::optional<Vec> nf = Foot(nasion, aPerp), mf = Foot(menton, aPerp);
    if (nf && mf) {
      // Both heights are measured along the perpendicular through point A, ignoring sideways
      // offset. With a horizontal porion to orbitale line, A at (60,50) and nasion at (62,100),
      // the foot is (60,100) and the height 50.
      Store(out[3], Distance(pointA, *nf));
      Store(out[4], Distance(pointA, *mf));
      // The two heights are valid together or not at all.
      if (!out[3].valid || !out[4].valid) out[3] = out[4] = PreciseMeasurement{};
    }
  }
  Store(out[5], sella.valid && nasion.valid ? Opt(Distance(sella, nasion)) : Opt());
  Store(out[6], porion.valid && nasion.valid ? Opt(Distance(porion, nasion)) : Opt());
  Store(out[7], porion.valid && pointA.valid ? Opt(Distance(porion, pointA)) : Opt());
  Store(out[8], porion.valid && pointB.valid ? Opt(Distance(porion, pointB)) : Opt());
  Store(out[9], pointA.valid && pogonion.valid && lowerTip.valid
                    ? SignedDistance(lowerTip, Through(pointA, pogonion))
                    : Opt());
  const bool haveLower = lowerTip.valid && lowerApex.valid;
  const bool haveUpper = upperTip.valid && upperApex.valid;
  // Both directions run tip to apex, so reversing only one would turn an angle t into 180 - t.
  Store(out[10], haveLower && haveUpper
                     ? Angle(Direction(lowerTip, lowerApex), Direction(upperTip, upperApex))
                     : Opt());
  // Here the incisors run apex to tip, against the rear to front direction; the order decides
  // between an angle and its supplement.
  Store(out[11], haveFop && haveUpper ? Angle(fopDir, Direction(upperApex, upperTip)) : Opt());
  Store(out[12], haveFop && haveLower ? Angle(fopDir, Direction(lowerApex, lowerTip)) : Opt());
  const bool haveELine = softPog.valid && noseTip.valid;
  const Line eLine = Through(softPog, noseTip);
  Store(out[13], haveELine && upperLip.valid ? SignedDistance(upperLip, eLine) : Opt());
  Store(out[14], haveELine && lowerLip.valid ? SignedDistance(lowerLip, eLine) : Opt());
  Store(out[15], haveAPerp && nasion.valid ? SignedDistance(nasion, aPerp) : Opt());
  Store(out[16], haveAPerp && pogonion.valid ? SignedDistance(pogonion, aPerp) : Opt());
  return out;
}

}  // namespace vx
