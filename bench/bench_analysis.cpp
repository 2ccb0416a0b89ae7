// Landmarks to report rows: pixel-to-millimetre conversion, the analysis and
// the 16 row texts, for 10,000 tracings per iteration.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ceph/kel_ceph.h"
#include "ceph/plan_report.h"

namespace {

// Times the way from landmarks to report rows: each tracing is turned into features, these into
// the analysis, and that into row texts. The tracings are a fixed base set with repeatable jitter,
// built before the timed loop. An item is one tracing.
constexpr int kImageSize = 1024;
constexpr int kSets = 10000;

// A plausible tracing on a 1024 x 1024 X-ray (pixels, y down), profile to the right.
constexpr int kBase[vx::kLandmarkCount][2] = {
    {740, 380}, {700, 420}, {690, 450}, {680, 560}, {650, 650}, {180, 360}, {160, 350}, {250, 300},
    {560, 290}, {500, 330}, {580, 430}, {540, 380}, {600, 510}, {400, 500}, {600, 510}, {590, 515},
    {540, 610}, {560, 600}, {570, 680}, {540, 720}, {560, 710}, {300, 640},
};

// Deterministic jitter so that every tracing differs.
struct Lcg {
  std::uint32_t state;
  int Next(int span) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
    state = state * 1664525u + 1013904223u;
    // The shift drops the low bits, which repeat with short periods in such a generator. With span
    // 40 the remainder is 0..80, so the result is -40..40.
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(2 * span + 1)) - span;
  }
};

std::vector<vx::CephPointSet> MakeSets() {
  std::vector<vx::CephPointSet> sets(kSets);
  Lcg rng{20240601u};
  for (vx::CephPointSet& set : sets) {
    for (int i = 0; i < vx::kLandmarkCount; ++i) {
      // With the jitter, X stays within 120..780 and Y within 250..760, inside the image.
      set[i].X = static_cast<std::int16_t>(kBase[i][0] + rng.Next(40));
      set[i].Y = static_cast<std::int16_t>(kBase[i][1] + rng.Next(40));
      set[i].Valid = 1;
    }
  }
  return sets;
}

void BM_LandmarksToReportRows(benchmark::State& state) {
  const std::vector<vx::CephPointSet> sets = MakeSets();
  const std::vector<float> norms = {1, 16, 8, 73, 99, 99, 111, 0, 0, 1, 135, 60, 75, -4, -2};
  const float scale = vx::PixelScale(kImageSize);
  KelCeph_CephFeatures features{};
  KelCeph_CephAnalysis analysis{};
  for (auto _ : state) {
    for (const vx::CephPointSet& set : sets) {
      // The analysis reads these features, so this call must come first.
      kelceph_CephFeaturesFromLandmarks(set, kImageSize, scale, scale, &features);
      kelceph_CephFeaturesToAnalysis(&features, &analysis);
      auto rows = vx::FormatReportRows(analysis, norms);
      benchmark::DoNotOptimize(rows);
    }
  }
  state.SetItemsProcessed(state.iterations() * kSets);
}
BENCHMARK(BM_LandmarksToReportRows)->Unit(benchmark::kMillisecond);

}  // namespace
