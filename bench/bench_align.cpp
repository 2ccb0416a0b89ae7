// Photo alignment resampling against a plain nearest-neighbour gather of the
// same size, the least any resampling into that grid has to do.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "align/photo_align.h"

namespace {

struct Frame {
  int width, height;
};
constexpr Frame kFrames[] = {{636, 664}, {1935, 2400}};

std::vector<std::uint8_t> RandomScan(int w, int h) {
  std::vector<std::uint8_t> scan(static_cast<std::size_t>(w) * h);
  std::mt19937 gen(3);
  std::uniform_int_distribution<int> byte(0, 171);
  for (auto& v : scan) v = static_cast<std::uint8_t>(byte(gen));
  return scan;
}

// A typical alignment: slight rotation and scale, most sources inside the scan.
vx::AlignmentFit TypicalFit(const Frame& f) {
  const float th = 0.05f, sc = 1.04f;
  return {sc * std::cos(th), -sc * std::sin(th), sc * std::sin(th), sc * std::cos(th),
          0.03f * static_cast<float>(f.width), -0.02f * static_cast<float>(f.height)};
}

void BM_AlignResample(benchmark::State& state) {
  const Frame f = kFrames[state.range(0)];
  const auto scan = RandomScan(f.width, f.height);
  std::vector<std::uint8_t> out(scan.size());
  const vx::AlignmentFit fit = TypicalFit(f);
  for (auto _ : state) {
    vx::ResampleAlignedPhoto(fit, scan.data(), f.width, f.height, f.width, f.height, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(f.width) + "x" + std::to_string(f.height));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}

void BM_AlignResampleReference(benchmark::State& state) {
  const Frame f = kFrames[state.range(0)];
  const auto scan = RandomScan(f.width, f.height);
  std::vector<std::uint8_t> out(scan.size());
  const vx::AlignmentFit fit = TypicalFit(f);
  for (auto _ : state) {
    vx::ResampleAlignedPhotoReference(fit, scan.data(), f.width, f.height, f.width, f.height,
                                      out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(f.width) + "x" + std::to_string(f.height));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}

// Nearest-neighbour gather through precomputed row and column tables.
void BM_NearestGather(benchmark::State& state) {
  const Frame f = kFrames[state.range(0)];
  const auto scan = RandomScan(f.width, f.height);
  std::vector<std::uint8_t> out(scan.size());
  // A 4 % zoom, so that the gather really reads a different grid.
  std::vector<std::uint32_t> column(static_cast<std::size_t>(f.width));
  std::vector<std::size_t> row(static_cast<std::size_t>(f.height));
  for (int i = 0; i < f.width; ++i) column[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i * 25 / 26);
  for (int j = 0; j < f.height; ++j)
    row[static_cast<std::size_t>(j)] = static_cast<std::size_t>(j * 25 / 26) * static_cast<std::size_t>(f.width);
  for (auto _ : state) {
    std::uint8_t* o = out.data();
    for (int j = 0; j < f.height; ++j) {
      const std::uint8_t* src = scan.data() + row[static_cast<std::size_t>(j)];
      for (int i = 0; i < f.width; ++i) *o++ = src[column[static_cast<std::size_t>(i)]];
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(f.width) + "x" + std::to_string(f.height));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}

BENCHMARK(BM_AlignResample)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlignResampleReference)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearestGather)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

}  // namespace
