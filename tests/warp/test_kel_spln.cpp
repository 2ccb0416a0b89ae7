#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "mem/kel_mem.h"
#include "warp/kel_spln.h"

namespace vx {
namespace {

// 11 knots at 0, 66.3, ..., 663 as the warp's regular mesh rows.
std::vector<float> MeshKnots() {
  std::vector<float> x(11);
  for (int i = 0; i < 11; ++i) x[i] = static_cast<float>(i) / 10.0f * 663.0f;
  return x;
}

std::vector<float> Samples(int n) {
  std::vector<float> s(n);
  for (int i = 0; i < n; ++i) s[i] = static_cast<float>(i);
  return s;
}

TEST(Spline, StraightLineIsReproduced) {
  const std::vector<float> x = MeshKnots();
  std::vector<float> y(11);
  for (int i = 0; i < 11; ++i) y[i] = 0.75f * x[i] - 20.0f;

  std::vector<float> yd(11, 0.0f);
  Result<std::int16_t> derived = compute_Yderiv(11, x.data(), y.data(), yd.data());
  ASSERT_TRUE(derived.ok()) << derived.message();
  EXPECT_EQ(*derived, 0);
  for (float d : yd) EXPECT_NEAR(d, 0.75f, 1e-5f);

  const std::vector<float> s = Samples(664);
  std::vector<float> out(664, -1.0f);
  Result<std::int16_t> r = spline(11, x.data(), y.data(), 664, s.data(), out.data());
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(*r, 0);
  for (int j = 0; j < 664; ++j) EXPECT_NEAR(out[j], 0.75f * s[j] - 20.0f, 2e-4f) << j;
}

TEST(Spline, ConstantKnotsGiveExactlyTheConstant) {
  const std::vector<float> x = MeshKnots();
  const std::vector<float> y(11, 317.5f);
  const std::vector<float> s = Samples(664);
  std::vector<float> out(664, 0.0f);
  Result<std::int16_t> r = spline(11, x.data(), y.data(), 664, s.data(), out.data());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 0);
  for (float v : out) ASSERT_EQ(v, 317.5f);
}

TEST(Spline, NotAKnotSplineOfACubicIsTheCubic) {
  const std::vector<float> x = {0, 1, 2, 3};
  const std::vector<float> y = {0, 1, 8, 27};
  std::vector<float> s;
  for (int i = 0; i <= 12; ++i) s.push_back(static_cast<float>(i) * 0.25f);
  std::vector<float> out(s.size());
  Result<std::int16_t> r =
      spline(4, x.data(), y.data(), static_cast<std::int32_t>(s.size()), s.data(), out.data());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 0);
  for (std::size_t j = 0; j < s.size(); ++j) {
    const float want = s[j] * s[j] * s[j];
    EXPECT_NEAR(out[j], want, 1e-5f * (1.0f + want)) << "x=" << s[j];
  }
}

TEST(Spline, SamplesOnKnotsReturnTheKnotValues) {
  const std::vector<float> x = MeshKnots();
  const std::vector<float> y = {0, 70, 120, 210, 240, 330, 400, 460, 500, 590, 635};
  // A sample that selects the interval starting at its knot is that knot's
  // value exactly.
  for (int i = 0; i < 10; ++i) {
    float out = -1.0f;
    Result<std::int16_t> r = spline(11, x.data(), y.data(), 1, &x[i], &out);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(out, y[i]) << i;
  }
  // In one sorted run a sample on a knot ends the interval before it, and the
  // last knot always does: equal up to float rounding.
  std::vector<float> out(11);
  ASSERT_TRUE(spline(11, x.data(), y.data(), 11, x.data(), out.data()).ok());
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(out[i], y[i], 1e-3f) << i;
}

TEST(Spline, OneCallMatchesSampleBySampleCalls) {
  // The forward-only interval search must give each sample the same interval
  // and coefficients as a fresh search would.
  // Pixel positions, a part of them, repeats, samples on every knot, uneven
  // and dense steps: each interval's samples are found in a different way.
  const std::vector<float> x = MeshKnots();
  const std::vector<float> y = {0, 50, 140, 190, 270, 330, 410, 440, 520, 600, 635};
  std::vector<std::vector<float>> sets = {Samples(664), {}, {}, {}, {}, {}};
  sets[1].assign(sets[0].begin() + 201, sets[0].end());
  for (int i = 0; i < 300; ++i) sets[2].push_back(static_cast<float>(i / 3 * 2));
  sets[3] = x;
  std::uint32_t seed = 9;
  float pos = 0.0f;
  while (pos < 663.0f) {
    sets[4].push_back(pos);
    seed = seed * 1664525u + 1013904223u;
    pos += static_cast<float>(seed >> 8) / 16777216.0f * (seed % 3 == 0 ? 90.0f : 1.5f);
  }
  sets[4].push_back(663.0f);
  for (int i = 0; i <= 6630; ++i) sets[5].push_back(static_cast<float>(i) * 0.1f);
  sets[5].back() = 663.0f;
  // A lone sample on an interior knot takes the interval to its right, one in
  // a run the interval to its left (the same value up to rounding): such
  // samples are compared elsewhere.
  for (int k : {4, 5})
    std::erase_if(
        sets[k], [&x](float v) { return std::find(x.begin() + 1, x.end() - 1, v) != x.end() - 1; });
  for (std::size_t k = 0; k < sets.size(); ++k) {
    const std::vector<float>& s = sets[k];
    const std::int32_t n = static_cast<std::int32_t>(s.size());
    std::vector<float> all(s.size());
    ASSERT_TRUE(spline(11, x.data(), y.data(), n, s.data(), all.data()).ok()) << k;
    for (std::int32_t j = 0; j < n; ++j) {
      float one = 0.0f;
      ASSERT_TRUE(spline(11, x.data(), y.data(), 1, &s[j], &one).ok());
      ASSERT_EQ(all[j], one) << "set " << k << " sample " << j;
    }
  }
}

TEST(Spline, CoincidentKnotsAreStatusMinusOneNotAnError) {
  const std::vector<float> x = {0, 1, 1, 3};
  const std::vector<float> y = {0, 1, 2, 3};
  std::vector<float> yd(4);
  Result<std::int16_t> d = compute_Yderiv(4, x.data(), y.data(), yd.data());
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(*d, -1);

  const std::vector<float> s = {0.0f, 0.5f};
  std::vector<float> out(2);
  Result<std::int16_t> r = spline(4, x.data(), y.data(), 2, s.data(), out.data());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, -1);
}

TEST(Spline, SamplesOutsideTheKnotsAreErrors) {
  const std::vector<float> x = {0, 10, 20, 30};
  const std::vector<float> y = {5, 6, 7, 8};
  struct Case {
    std::vector<float> samples;
    std::string message;
  };
  const Case cases[] = {
      {{-0.5f, 3.0f}, "spline : lower-end of the control point set out of range!"},
      {{0.0f, 30.01f}, "spline : upper-end of the control point set out of range!"},
      // Both wrong: the lower end is checked first.
      {{-1.0f, 31.0f}, "spline : lower-end of the control point set out of range!"},
  };
  for (const Case& k : cases) {
    std::vector<float> out(k.samples.size(), 99.0f);
    Result<std::int16_t> r = spline(4, x.data(), y.data(), static_cast<std::int32_t>(out.size()),
                                    k.samples.data(), out.data());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), k.message);
    for (float v : out) EXPECT_EQ(v, 99.0f);
  }
}

TEST(Spline, EveryWorkArrayFailureIsNamed) {
  const std::vector<float> x = {0, 10, 20, 30};
  const std::vector<float> y = {5, 6, 9, 8};
  const std::vector<float> s = {0, 15, 30};
  // Allocation order: Yderiv (spline), A, B, C (derivatives), F (solver).
  const char* names[] = {"Yderiv", "A", "B", "C", "F"};
  for (int k = 0; k < 5; ++k) {
    std::vector<float> out(3, 99.0f);
    mem::SetAllocationFailureAfter(k);
    Result<std::int16_t> r = spline(4, x.data(), y.data(), 3, s.data(), out.data());
    mem::SetAllocationFailureAfter(-1);
    ASSERT_FALSE(r.ok()) << k;
    EXPECT_EQ(r.message(), std::string("memory allocation - ") + names[k]);
    for (float v : out) EXPECT_EQ(v, 99.0f);
  }
  std::vector<float> out(3);
  mem::SetAllocationFailureAfter(5);
  Result<std::int16_t> r = spline(4, x.data(), y.data(), 3, s.data(), out.data());
  mem::SetAllocationFailureAfter(-1);
  EXPECT_TRUE(r.ok());
}

// Shared work arrays, whatever earlier calls left in them, give every
// value, status and error of the spline with its own arrays, and take no
// memory; more knots than they hold fall back to the spline's own arrays.
TEST(Spline, SharedWorkArraysGiveTheSameResults) {
  std::vector<float> yderiv(11, 1e30f), a(11, -7.0f), b(11, 0.0f), c(11, 3.0f), f(11, 1e-30f);
  const SplineWork work{yderiv.data(), a.data(), b.data(), c.data(), f.data(), 11};
  std::uint32_t seed = 77;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;  // [0, 1)
  };
  for (int trial = 0; trial < 400; ++trial) {
    const int count = 3 + trial % 9;
    std::vector<float> x(count), y(count);
    float pos = 0.0f;
    for (int i = 0; i < count; ++i) {
      // now and then coincident knots (status -1) or a knot range the samples leave
      pos += trial % 13 == 0 && i == count / 2 ? 0.0f : 1.0f + next() * 80.0f;
      x[i] = pos;
      y[i] = next() * 600.0f - 300.0f;
    }
    const int n = 1 + static_cast<int>(next() * 700);
    std::vector<float> samples(n);
    for (int j = 0; j < n; ++j)
      samples[j] = x[0] + (x[count - 1] - x[0]) * static_cast<float>(j) / static_cast<float>(n);
    if (trial % 17 == 0) samples[n - 1] = x[count - 1] + 1.0f;
    if (trial % 19 == 0) samples[0] = x[0] - 1.0f;
    std::vector<float> own(n, 5.0f), shared(n, 5.0f);
    const Result<std::int16_t> want =
        spline(count, x.data(), y.data(), n, samples.data(), own.data());
    mem::SetAllocationFailureAfter(0);
    const Result<std::int16_t> got =
        spline(count, x.data(), y.data(), n, samples.data(), shared.data(), work);
    mem::SetAllocationFailureAfter(-1);
    ASSERT_EQ(got.ok(), want.ok()) << trial;
    if (want.ok()) {
      EXPECT_EQ(*got, *want) << trial;
    } else {
      EXPECT_EQ(got.message(), want.message()) << trial;
    }
    for (int j = 0; j < n; ++j)
      ASSERT_EQ(std::memcmp(&shared[j], &own[j], 4), 0) << trial << " " << j;
  }
  const std::vector<float> x = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const std::vector<float> s = {0.5f, 10.5f};
  std::vector<float> own(2), shared(2);
  ASSERT_TRUE(spline(12, x.data(), x.data(), 2, s.data(), own.data()).ok());
  ASSERT_TRUE(spline(12, x.data(), x.data(), 2, s.data(), shared.data(), work).ok());
  EXPECT_EQ(shared, own);
}

// Eight splines solved side by side must give each the derivatives, and so
// the samples, that it gets alone, to the bit; and leave to spline alone
// exactly those whose status would be -1.
TEST(Spline, SplinesInLanesEqualEachAlone) {
  std::uint32_t seed = 5;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;  // [0, 1)
  };
  const float tiny = std::numeric_limits<float>::denorm_min();
  for (int trial = 0; trial < 300; ++trial) {
    const int count = trial < 280 ? 11 : 3 + trial % 14;
    std::vector<float> x(static_cast<std::size_t>(count) * kSplineLanes),
        y(static_cast<std::size_t>(count) * kSplineLanes);
    for (int l = 0; l < kSplineLanes; ++l) {
      float pos = next() * 1000.0f - 500.0f;
      for (int i = 0; i < count; ++i) {
        float step = 1.0f + next() * 80.0f;
        // now and then coincident knots, a first pivot of 0 (knots 0, 2, 0),
        // steps at the end of float's range, or a value that is not a number
        const int odd = (trial * kSplineLanes + l) % 23;
        if (odd == 0 && i == count / 2) step = 0.0f;
        if (odd == 1 && i == 1) step = 2.0f;
        if (odd == 1 && i == 2) step = -2.0f;
        if (odd == 2) step = tiny * static_cast<float>(1 + i);
        if (odd == 3 && i == 4) step = std::numeric_limits<float>::quiet_NaN();
        pos = (odd == 2 && i == 0) ? 0.0f : pos + step;
        x[static_cast<std::size_t>(i) * kSplineLanes + l] = pos;
        y[static_cast<std::size_t>(i) * kSplineLanes + l] =
            odd == 4 ? 3e38f * (next() - 0.5f) : next() * 600.0f - 300.0f;
      }
    }
    std::vector<float> derivatives(static_cast<std::size_t>(count) * kSplineLanes, 7.0f);
    const std::uint32_t alone =
        spline_derivatives_lanes(count, x.data(), y.data(), kSplineLanes, derivatives.data());
    for (int l = 0; l < kSplineLanes; ++l) {
      std::vector<float> knots(count), values(count), want(count, 9.0f);
      for (int i = 0; i < count; ++i) {
        knots[i] = x[static_cast<std::size_t>(i) * kSplineLanes + l];
        values[i] = y[static_cast<std::size_t>(i) * kSplineLanes + l];
      }
      const Result<std::int16_t> status =
          compute_Yderiv(count, knots.data(), values.data(), want.data());
      ASSERT_TRUE(status.ok());
      const bool left = (alone >> l) & 1u;
      ASSERT_EQ(left, *status == -1 || count > kSplineLanesMostKnots)
          << "trial " << trial << " lane " << l;
      if (left) continue;
      ASSERT_EQ(std::memcmp(want.data(), &derivatives[static_cast<std::size_t>(l) * count],
                            sizeof(float) * static_cast<std::size_t>(count)),
                0)
          << "trial " << trial << " lane " << l;
      // and the samples from them are those of spline
      const std::vector<float> samples = {knots[0], (knots[0] + knots[count - 1]) / 2,
                                          knots[count - 1]};
      std::vector<float> own(3, 1.0f), split(3, 1.0f);
      const Result<std::int16_t> a =
          spline(count, knots.data(), values.data(), 3, samples.data(), own.data());
      const Result<std::int16_t> b =
          spline_evaluate(count, knots.data(), values.data(), 3, samples.data(), split.data(),
                          &derivatives[static_cast<std::size_t>(l) * count]);
      ASSERT_EQ(a.ok(), b.ok());
      if (a.ok()) {
        EXPECT_EQ(*a, *b);
      }
      EXPECT_EQ(std::memcmp(own.data(), split.data(), sizeof(float) * 3), 0);
    }
  }
}

TEST(Spline, TridiagonalSolverAndZeroPivot) {
  // [2 1 0; 1 2 1; 0 1 2] u = (4, 8, 8) has u = (1, 2, 3).
  const float A[] = {0, 1, 1}, B[] = {2, 2, 2}, C[] = {1, 1, 0};
  float R[] = {4, 8, 8};
  Result<std::int16_t> r = tridiagonal_matrix(A, B, C, R, 3);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 0);
  EXPECT_NEAR(R[0], 1.0f, 1e-6f);
  EXPECT_NEAR(R[1], 2.0f, 1e-6f);
  EXPECT_NEAR(R[2], 3.0f, 1e-6f);

  // Second pivot 1 - 1*1/1 = 0.
  const float A2[] = {0, 1, 1}, B2[] = {1, 1, 1}, C2[] = {1, 1, 0};
  float R2[] = {1, 1, 1};
  Result<std::int16_t> z = tridiagonal_matrix(A2, B2, C2, R2, 3);
  ASSERT_TRUE(z.ok());
  EXPECT_EQ(*z, -1);
}

TEST(Spline, TooFewKnotsCannotFormASpline) {
  const float x[] = {0, 1}, y[] = {0, 1}, s[] = {0.5f};
  float out[1] = {0};
  Result<std::int16_t> r = spline(2, x, y, 1, s, out);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, -1);
}

}  // namespace
}  // namespace vx
