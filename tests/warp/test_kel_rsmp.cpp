#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "warp/kel_rsmp.h"

namespace vx {
namespace {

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
