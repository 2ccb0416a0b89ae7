#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "mem/cpu_features.h"
#include "warp/kel_rsmp.h"

namespace vx {
namespace {

// The whole suite runs a second time with VX_NO_AVX2 set; that run must
// really take the baseline path.
TEST(CpuFeatures, NoAvx2SaysNo) {
  const char* off = std::getenv("VX_NO_AVX2");
  if (off == nullptr || *off == '\0') GTEST_SKIP() << "run with VX_NO_AVX2=1";
  EXPECT_FALSE(vx::HasAvx2());
}

TEST(RoughResample, DoublingMapRepeatsEachSourceSample) {
  const std::vector<float> map = {0, 2, 4, 6, 8, 10, 12, 14};
  const std::vector<unsigned char> src = {10, 11, 12, 13, 14, 15, 16, 17};
  std::vector<unsigned char> dst(8, 0);
  rough_resample(map.data(), src.data(), dst.data(), 8, 0);
  EXPECT_EQ(dst, (std::vector<unsigned char>{10, 10, 11, 11, 12, 12, 13, 13}));
}

TEST(RoughResample, IdentityMapCopiesFromStartOnly) {
  std::vector<float> map(50);
  std::vector<unsigned char> src(50);
  for (int i = 0; i < 50; ++i) {
    map[i] = static_cast<float>(i);
    src[i] = static_cast<unsigned char>(200 - i);
  }
  std::vector<unsigned char> dst(50, 0xEE);
  rough_resample(map.data(), src.data(), dst.data(), 50, 20);
  for (int d = 0; d < 50; ++d) EXPECT_EQ(dst[d], d < 20 ? 0xEE : src[d]) << "d=" << d;
}

TEST(RoughResample, ShrinkingMapSkipsSamples) {
  // Source sample s moves to s/2; the half-pixel offset is a whole source
  // sample here, so destination d draws from sample 2d + 1.
  std::vector<float> map(10);
  std::vector<unsigned char> src(10);
  for (int i = 0; i < 10; ++i) {
    map[i] = static_cast<float>(i) * 0.5f;
    src[i] = static_cast<unsigned char>(i);
  }
  std::vector<unsigned char> dst(5, 0);
  rough_resample(map.data(), src.data(), dst.data(), 5, 0, 10);
  EXPECT_EQ(dst, (std::vector<unsigned char>{1, 3, 5, 7, 9}));
}

// Folded, flat, short and NaN maps: every value read must come from src.
TEST(RoughResample, FoldedMapsNeverReadOutsideTheSource) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::vector<float>> maps = {
      {0, 1, 2, 9, 3, 3, 3, 4, 5, 6},              // runs backwards
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},              // zero-length intervals everywhere
      {0, 1, 2, 3, 4, 4, 4, 4, 4, 4},              // never reaches the end
      {-20, -10, 30, 31, 32, 33, 34, 35, 36, 37},  // jumps far past the row
      {0, nan, 2, 3, nan, 5, 6, 7, 8, 9},
      {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
  };
  constexpr int kCount = 10;
  constexpr int kGuard = 16;
  for (std::size_t m = 0; m < maps.size(); ++m) {
    std::vector<unsigned char> padded(kGuard + kCount + kGuard, 0xEE);
    for (int i = 0; i < kCount; ++i) padded[kGuard + i] = static_cast<unsigned char>(i + 1);
    std::vector<unsigned char> dst(kCount, 0);
    for (long start : {0L, 3L, 9L}) {
      rough_resample(maps[m].data(), padded.data() + kGuard, dst.data(), kCount, start, kCount);
      for (int d = static_cast<int>(start); d < kCount; ++d) {
        EXPECT_GE(dst[d], 1) << "map " << m << " start " << start << " d " << d;
        EXPECT_LE(dst[d], kCount) << "map " << m << " start " << start << " d " << d;
      }
    }
  }
}

// The lookup as plainly written, with the same two guards: the resampler
// must agree with it byte for byte on any map.
void PlainResample(const std::vector<float>& map, const std::vector<unsigned char>& src,
                   std::vector<unsigned char>& dst, long end, long start) {
  const long last = static_cast<long>(map.size()) - 1;
  long e = start < last ? start : last - 1;
  for (long d = start; d < end; ++d) {
    while (e + 1 < last && d > map[e + 1]) ++e;
    const double q = (static_cast<double>(d) - static_cast<double>(map[e]) + 0.5f) /
                         (static_cast<double>(map[e + 1]) - static_cast<double>(map[e])) +
                     static_cast<double>(e);
    long p = 0;
    if (q >= static_cast<double>(last)) {
      p = last;
    } else if (q >= 0.0) {
      p = static_cast<long>(q);
    }
    dst[d] = src[p];
  }
}

TEST(RoughResample, AgreesWithThePlainLookupOnRandomMaps) {
  std::uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0;  // [0, 1)
  };
  for (int trial = 0; trial < 600; ++trial) {
    const int n = 2 + static_cast<int>(next() * 700);
    std::vector<float> map(n);
    std::vector<unsigned char> src(n);
    const int kind = trial % 5;
    double pos = 0.0;
    for (int s = 0; s < n; ++s) {
      if (kind == 0) {
        pos = s + 6.0 * std::sin(s * 0.05 + trial);  // smooth warp, may fold a little
      } else if (kind == 1) {
        pos += next() * 2.5;  // increasing, uneven steps, repeats possible
      } else if (kind == 2) {
        pos = next() * n;  // no order at all
      } else if (kind == 3) {
        pos += next() < 0.1 ? next() * 40.0 : next() * 0.3;  // long runs in one interval
      } else {
        // flat stretches, fractions on and off the half pixel, now and then NaN
        pos = next() < 0.05 ? std::numeric_limits<double>::quiet_NaN()
                            : std::floor(s * 1.7 + 3.0 * std::sin(s * 0.3)) + (s % 4) * 0.25;
      }
      map[s] = static_cast<float>(pos);
      src[s] = static_cast<unsigned char>(next() * 256);
    }
    const long start = static_cast<long>(next() * n * 0.5);
    std::vector<unsigned char> want(n, 0), got(n, 0);
    PlainResample(map, src, want, n, start);
    rough_resample(map.data(), src.data(), got.data(), n, start);
    ASSERT_EQ(got, want) << "trial " << trial;
  }
}

// Warp-like maps: close to the identity, so that most intervals take the
// division-free copy, with values on and next to the half pixel (where the
// source switches), widths at and beside the copy's limits, values below 0.5,
// long runs crossing its 256-interval pieces, and the stretch cut by every
// kind of interval it must not take.
TEST(RoughResample, AgreesWithThePlainLookupOnWarpLikeMaps) {
  std::uint32_t seed = 777;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0;  // [0, 1)
  };
  const float breakers[] = {
      0.5f, 0.5625f, std::nextafter(0.5625f, 0.0f), 1.75f, std::nextafter(1.75f, 2.0f), 0.0f,
      3.0f, -1.0f};
  for (int trial = 0; trial < 4000; ++trial) {
    const int n = 2 + static_cast<int>(next() * (trial % 10 == 0 ? 3000 : 700));
    std::vector<float> map(n);
    std::vector<unsigned char> src(n);
    const double shift = (next() - 0.5) * 20.0, amp = next() * 8.0, freq = next() * 0.05;
    const int grid = trial % 4;  // 0: free, 1: quarters, 2: halves, 3: ulps beside halves
    for (int s = 0; s < n; ++s) {
      double pos = s + shift + amp * std::sin(s * freq + trial);
      if (grid == 1) pos = std::round(pos * 4.0) / 4.0;
      if (grid == 2) pos = std::floor(pos) + 0.5;
      float f = static_cast<float>(pos);
      if (grid == 3) {
        f = static_cast<float>(std::floor(pos) + 0.5);
        const double r = next();
        if (r < 0.3) f = std::nextafter(f, 1e9f);
        if (r > 0.7) f = std::nextafter(f, -1e9f);
      }
      map[s] = f;
      src[s] = static_cast<unsigned char>(next() * 256);
    }
    // Now and then an interval the copy must not take.
    const int breaks = static_cast<int>(next() * 4);
    for (int b = 0; b < breaks; ++b) {
      const int at = 1 + static_cast<int>(next() * (n - 1));
      const float kind = breakers[static_cast<int>(next() * 8)];
      if (kind > 0.4f && kind < 2.0f) {
        map[at] = map[at - 1] + kind;  // width at or beside a limit
      } else if (kind == 0.0f) {
        map[at] = std::numeric_limits<float>::quiet_NaN();
      } else {
        map[at] = map[at - 1] + kind;  // a jump or a fold
      }
    }
    const long start = static_cast<long>(next() * n * 0.5);
    const long end = n - static_cast<long>(next() * 3);
    std::vector<unsigned char> want(n, 0), got(n, 0);
    PlainResample(map, src, want, end, start);
    rough_resample(map.data(), src.data(), got.data(), end, start, n);
    ASSERT_EQ(got, want) << "trial " << trial;
  }
}

TEST(RoughResample, SingleEntryMapRepeatsIt) {
  const float map[1] = {0};
  const unsigned char src[1] = {42};
  unsigned char dst[3] = {0, 0, 0};
  rough_resample(map, src, dst, 3, 0, 1);
  EXPECT_EQ(dst[0], 42);
  EXPECT_EQ(dst[2], 42);
}

}  // namespace
}  // namespace vx
