/*
 * Checks how a second landmark set is laid over a first one: it is shifted until the two Sellas
 * coincide, then turned about Sella until both Sella-Nasion lines point the same way.
 * SuperimposeOnSellaNasion changes its second argument in place and returns the shift, the angle
 * and whether it turned anything, so tests that need the earlier positions copy them beforehand.
 * Most inputs come from moving one base set by a known amount, which makes the expected correction
 * the reverse of that movement.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "display/phase_comparison.h"

namespace {

using vx::CephMarkPoint;
using vx::CephPointSet;
using vx::kNasion;
using vx::kSella;
using vx::display::SellaNasionAngle;
using vx::display::SuperimposeOnSellaNasion;

// A plausible lateral ceph: Nasion ahead of and a little above Sella.
CephPointSet BaseSet() {
  CephPointSet s{};
  for (int i = 0; i < vx::kLandmarkCount; ++i)
    s[i] = {static_cast<std::int16_t>(250 + 23 * i),
            static_cast<std::int16_t>(620 - 17 * i + (i % 3) * 40), 1};
  // Set after the loop, which would otherwise overwrite both points. The Sella-Nasion vector is
  // (300, -40), about 303 pixels long.
  s[kSella] = {400, 300, 1};
  s[kNasion] = {700, 260, 1};
  return s;
}

// The set turned by `degrees` about (cx, cy) and shifted, rounded to pixels:
// the same patient positioned differently on another film.
CephPointSet Turned(const CephPointSet& s, double degrees, double cx, double cy, int shift_x,
                    int shift_y) {
  // With y pointing down, a positive angle turns the set clockwise on the screen.
  const double a = degrees * 3.14159265358979323846 / 180.0;
  CephPointSet out = s;
  for (auto& p : out) {
    // Both offsets are taken before p.X is overwritten, because the new Y still needs the old X.
    const double u = p.X - cx, v = p.Y - cy;
    p.X = static_cast<std::int16_t>(std::lround(u * std::cos(a) - v * std::sin(a) + cx + shift_x));
    p.Y = static_cast<std::int16_t>(std::lround(v * std::cos(a) + u * std::sin(a) + cy + shift_y));
  }
  return out;
}

// The cross product of the two vectors divided by the length of a-b gives the perpendicular
// distance. a and b must differ, or the division is by zero.
double DistanceFromLine(const CephMarkPoint& p, const CephMarkPoint& a, const CephMarkPoint& b) {
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  return std::abs((p.X - a.X) * dy - (p.Y - a.Y) * dx) / std::hypot(dx, dy);
}

TEST(PhaseComparison, ComparingASetWithItselfChangesNothing) {
  const CephPointSet s0 = BaseSet();
  CephPointSet s1 = s0;
  const auto outcome = SuperimposeOnSellaNasion(s0, s1);
  EXPECT_EQ(s1, s0);
  EXPECT_EQ(outcome.dx, 0);
  EXPECT_EQ(outcome.dy, 0);
  EXPECT_EQ(outcome.theta, 0.0f);
  EXPECT_FALSE(outcome.rotated);
}

TEST(PhaseComparison, ShiftOnlyMovesLandmarksUpToNineteen) {
  const CephPointSet s0 = BaseSet();
  // Turning by zero degrees keeps the coordinates whole, so this is a pure shift and the results
  // can be compared exactly.
  const CephPointSet moved = Turned(s0, 0.0, 0.0, 0.0, -13, 29);
  CephPointSet s1 = moved;
  const auto outcome = SuperimposeOnSellaNasion(s0, s1);
  EXPECT_EQ(outcome.dx, 13);
  EXPECT_EQ(outcome.dy, -29);
  EXPECT_FALSE(outcome.rotated);
  for (int i = 0; i < vx::kEnteredLandmarkCount; ++i) EXPECT_EQ(s1[i], s0[i]) << i;
  // Landmarks 20 and 21 keep their shifted position, as the superimposition leaves them out.
  EXPECT_EQ(s1[vx::kGnathion], moved[vx::kGnathion]);
  EXPECT_EQ(s1[vx::kGonion], moved[vx::kGonion]);
}

TEST(PhaseComparison, SetTurnedByTenDegreesEndsOnTheSellaNasionLine) {
  const CephPointSet s0 = BaseSet();
  // Both directions are tried, since an angle with the wrong sign would double the tilt instead of
  // removing it.
  for (double degrees : {10.0, -10.0}) {
    CephPointSet s1 = Turned(s0, degrees, 380.0, 330.0, 57, -41);
    const auto outcome = SuperimposeOnSellaNasion(s0, s1);
    EXPECT_TRUE(outcome.rotated);
    // The correction is opposite to the turn, about -0.1745 for 10 degrees. Rounding both ends to
    // whole pixels can tilt a 303-pixel line by nearly 0.005, hence the tolerance.
    EXPECT_NEAR(outcome.theta, -degrees * 3.14159265358979 / 180.0, 0.005);
    EXPECT_EQ(s1[kSella], s0[kSella]);
    EXPECT_LE(DistanceFromLine(s1[kNasion], s0[kSella], s0[kNasion]), 1.5) << degrees;
    // The same shape: every superimposed landmark lands within a pixel or two.
    for (int i = 0; i < vx::kEnteredLandmarkCount; ++i) {
      EXPECT_LE(std::abs(s1[i].X - s0[i].X), 2) << degrees << " landmark " << i;
      EXPECT_LE(std::abs(s1[i].Y - s0[i].Y), 2) << degrees << " landmark " << i;
    }
  }
}

TEST(PhaseComparison, VerticalSellaNasionTakesARightAngle) {
  CephPointSet up{};
  up[kSella] = {100, 300, 1};
  up[kNasion] = {100, 50, 1};
  // Nasion straight above Sella has no horizontal run, so a plain slope would divide by zero. The
  // result is positive although y decreases, so the angle counts upward as positive.
  EXPECT_EQ(SellaNasionAngle(up), 1.5707964f);
  CephPointSet level = up;
  level[kNasion] = {400, 300, 1};
  EXPECT_EQ(SellaNasionAngle(level), 0.0f);
}

TEST(PhaseComparison, QuarterTurnIsTruncatedToWholePixels) {
  CephPointSet s0{};
  s0[kSella] = {100, 100, 1};
  s0[kNasion] = {200, 100, 1};
  CephPointSet s1{};
  s1[kSella] = {50, 50, 1};
  s1[kNasion] = {50, 150, 1};
  s1[0] = {100, 50, 1};
  const auto outcome = SuperimposeOnSellaNasion(s0, s1);
  // The first set's line is level and the second's points straight down, an angle of minus a
  // quarter turn when up is positive. With y down, the turn that lifts it is negative too.
  EXPECT_EQ(outcome.theta, -1.5707964f);
  EXPECT_EQ(s1[kSella], (CephMarkPoint{100, 100, 1}));
  // cos(theta) as a float is -4.37e-8, so y comes out as 99.99999 and is cut
  // to 99 rather than rounded.
  EXPECT_EQ(s1[kNasion], (CephMarkPoint{200, 99, 1}));
  // The shift takes this point to (150, 100), 50 pixels right of Sella, and the turn puts it 50
  // above. At half of Nasion's distance the cosine residue is halved as well, and x stays 100.
  EXPECT_EQ(s1[0], (CephMarkPoint{100, 50, 1}));
}

TEST(PhaseComparison, CoincidingSellaAndNasionOnlyShifts) {
  const CephPointSet base = BaseSet();
  struct Case {
    bool in_set0;
  };
  for (const Case c : {Case{true}, Case{false}}) {
    CephPointSet s0 = base;
    // The ten-degree turn means a rotation would be due if the direction were defined, so finding
    // a pure shift shows that it was skipped.
    CephPointSet s1 = Turned(base, 10.0, 380.0, 330.0, 5, 6);
    CephPointSet& degenerate = c.in_set0 ? s0 : s1;
    degenerate[kNasion].X = degenerate[kSella].X;
    degenerate[kNasion].Y = degenerate[kSella].Y;
    // Taken after the degenerate edit and before the call, which overwrites s1.
    const CephPointSet before = s1;
    const auto outcome = SuperimposeOnSellaNasion(s0, s1);
    EXPECT_FALSE(outcome.direction_defined);
    EXPECT_FALSE(outcome.rotated);
    // A zero-length line can turn into 0 / 0 in an angle calculation; theta must stay a usable
    // number even though nothing is turned.
    EXPECT_FALSE(std::isnan(outcome.theta));
    for (int i = 0; i < vx::kEnteredLandmarkCount; ++i) {
      EXPECT_EQ(s1[i].X, before[i].X + outcome.dx) << i;
      EXPECT_EQ(s1[i].Y, before[i].Y + outcome.dy) << i;
    }
    EXPECT_EQ(s1[kSella].X, s0[kSella].X);
  }
}

TEST(PhaseComparison, ValidFlagsAreLeftAsLoaded) {
  const CephPointSet s0 = BaseSet();
  CephPointSet s1 = Turned(s0, 10.0, 380.0, 330.0, 0, 0);
  s1[3].Valid = 0;
  s1[15].Valid = 0;
  SuperimposeOnSellaNasion(s0, s1);
  // Covers all landmarks, so a flag that was set or cleared by the move would be noticed in either
  // direction.
  for (int i = 0; i < vx::kLandmarkCount; ++i) EXPECT_EQ(s1[i].Valid, (i == 3 || i == 15) ? 0 : 1);
}

}  // namespace
