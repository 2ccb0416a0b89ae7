// Importing a 2400 x 3000 16-bit radiograph (decoded already): the whole
// import (percentile window, area-average field resampling, level mapping),
// the resampling alone, and a plain 2 x 2 box-filter pass over the same
// source, the yardstick the area average is held against (at most twice its
// time). Target for the whole import: 40 ms on one core. Fresh buffers of
// this size cost page faults that can dominate on some machines; the import
// pays them, the yardstick does not.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "acquire/field_resample.h"
#include "acquire/xray_import.h"

namespace {

vx::acquire::Radiograph Source() {
  vx::acquire::Radiograph r;
  r.grey.width = 2400;
  r.grey.height = 3000;
  r.grey.pixels.resize(2400u * 3000u);
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> v(0, 4095);
  for (auto& p : r.grey.pixels) p = static_cast<std::uint16_t>(v(gen));
  r.window = vx::acquire::PercentileWindow(r.grey);
  return r;
}

// 0.1 mm a pixel: the 186.563 mm field is 1866 source pixels, shrunk to 1272.
vx::acquire::ImportSettings Settings() {
  vx::acquire::ImportSettings st;
  st.spacing_x_mm = st.spacing_y_mm = 0.1;
  return st;
}

void BM_ImportXRay(benchmark::State& state) {
  const auto src = Source();
  const auto st = Settings();
  for (auto _ : state) {
    auto r = vx::acquire::ImportXRay(src, st);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ImportXRay)->Unit(benchmark::kMillisecond);

void BM_WindowAndImport(benchmark::State& state) {
  auto src = Source();
  const auto st = Settings();
  for (auto _ : state) {
    src.window = vx::acquire::PercentileWindow(src.grey);
    auto r = vx::acquire::ImportXRay(src, st);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_WindowAndImport)->Unit(benchmark::kMillisecond);

// The area average over the whole 2400 x 3000 source (film scale: every
// source pixel is read), against the box filter over the same pixels.
void BM_AreaAverageWholeSource(benchmark::State& state) {
  const auto src = Source();
  const double s = 1328.0 / 3000.0;
  for (auto _ : state) {
    auto out = vx::acquire::ResampleGrey(src.grey, {s, 0}, {s, 0}, 1062, 1328);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AreaAverageWholeSource)->Unit(benchmark::kMillisecond);

void BM_BoxFilterPass(benchmark::State& state) {
  const auto src = Source();
  // Its buffers are kept: the resampling it is compared with pays its own.
  std::vector<float> scratch, out;
  for (auto _ : state) {
    vx::acquire::BoxFilter(src.grey, 2, scratch, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BoxFilterPass)->Unit(benchmark::kMillisecond);

}  // namespace
