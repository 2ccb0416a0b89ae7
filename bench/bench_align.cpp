// Photo alignment resampling against a plain nearest-neighbour gather of the
// same size, the least any resampling into that grid has to do.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "align/photo_align.h"
#include "interleaved.h"

#if defined(VX_BENCH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Times the photo alignment resampler and its reference version on a random scan, beside a plain
// table-driven gather and, when OpenCV is built in, warpAffine with the same transform. The first
// benchmark argument picks the frame size and, except in the gather, the second picks the slight
// or the strong rotation. Input, transform and output buffer are prepared before the timed loop,
// so only the resampling is measured. The separate benchmarks count output pixels as items, which
// makes their rates comparable; the interleaved one reports manual time instead.
struct Frame {
  int width, height;
};
// 422,304 and 4,644,000 pixels, so the larger frame is about eleven times the smaller.
constexpr Frame kFrames[] = {{636, 664}, {1935, 2400}};

// The fixed seed gives each benchmark the same scan for a given frame size, so differences in time
// don't come from the data.
std::vector<std::uint8_t> RandomScan(int w, int h) {
  std::vector<std::uint8_t> scan(static_cast<std::size_t>(w) * h);
  std::mt19937 gen(3);
  // The standard doesn't define this distribution for 8-bit types, so it draws int values, which
  // fit a byte when narrowed.
  std::uniform_int_distribution<int> byte(0, 171);
  for (auto& v : scan) v = static_cast<std::uint8_t>(byte(gen));
  return scan;
}

// A typical alignment: slight rotation and scale, most sources inside the scan.
vx::AlignmentFit TypicalFit(const Frame& f) {
  // The fit maps an output pixel to a scan pixel, so 1.04 means that one output step covers 1.04
  // scan pixels. The angle is about 2.9 degrees; for the 636 x 664 frame the shifts are about 19.1
  // and -13.3.
  const float th = 0.05f, sc = 1.04f;
  return {sc * std::cos(th),
          -sc * std::sin(th),
          sc * std::sin(th),
          sc * std::cos(th),
          0.03f * static_cast<float>(f.width),
          -0.02f * static_cast<float>(f.height)};
}

// A photo held at an angle: a quarter-radian turn about the middle, so that
// every output row crosses hundreds of scan rows.
vx::AlignmentFit RotatedFit(const Frame& f) {
  // Along one output row the scan row changes by width * 0.98 * sin(0.25): about 154 rows for the
  // small frame and 469 for the large one.
  const float th = 0.25f, sc = 0.98f;
  const float a = sc * std::cos(th), b = -sc * std::sin(th), c = sc * std::sin(th),
              d = sc * std::cos(th);
  const float cx = 0.5f * static_cast<float>(f.width), cy = 0.5f * static_cast<float>(f.height);
  // The shift is the centre minus its turned and scaled image, which maps the centre onto itself.
  // For 636 x 664 the centre is (318, 332) and the first shift is 318 - 301.95 + 80.49, about
  // 96.5.
  return {a, b, c, d, cx - a * cx - b * cy, cy - c * cx - d * cy};
}

vx::AlignmentFit FitOf(const benchmark::State& state, const Frame& f) {
  return state.range(1) != 0 ? RotatedFit(f) : TypicalFit(f);
}

std::string Label(const benchmark::State& state, const Frame& f) {
  return std::to_string(f.width) + "x" + std::to_string(f.height) +
         (state.range(1) != 0 ? " rotated" : " typical");
}

void BM_AlignResample(benchmark::State& state) {
  const Frame f = kFrames[state.range(0)];
  const auto scan = RandomScan(f.width, f.height);
  std::vector<std::uint8_t> out(scan.size());
  const vx::AlignmentFit fit = FitOf(state, f);
  for (auto _ : state) {
    vx::ResampleAlignedPhoto(fit, scan.data(), f.width, f.height, f.width, f.height, out.data());
    // Together with the clobber this makes the compiler treat the output as used, so the
    // resampling can't be dropped as dead work.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(Label(state, f));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}

// The same scan, fit and counters as BM_AlignResample, so the two rates can be divided directly.
void BM_AlignResampleReference(benchmark::State& state) {
  const Frame f = kFrames[state.range(0)];
  const auto scan = RandomScan(f.width, f.height);
  std::vector<std::uint8_t> out(scan.size());
  const vx::AlignmentFit fit = FitOf(state, f);
  for (auto _ : state) {
    vx::ResampleAlignedPhotoReference(fit, scan.data(), f.width, f.height, f.width, f.height,
                                      out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(Label(state, f));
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
  // Multiplying before dividing keeps the ratio in integers: 26 maps to 25 and 1934 to 1859. The
  // result never exceeds i, so the reads stay inside the scan.
  for (int i = 0; i < f.width; ++i)
    column[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i * 25 / 26);
  // Holds the offset of the row's first pixel, not the row number, which spares the timed loop a
  // multiplication: in the small frame row 100 maps to 96 and is stored as 61,056.
  for (int j = 0; j < f.height; ++j)
    row[static_cast<std::size_t>(j)] =
        static_cast<std::size_t>(j * 25 / 26) * static_cast<std::size_t>(f.width);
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

#if defined(VX_BENCH_OPENCV)
// The yardstick: warpAffine with nearest neighbour on one thread, the same
// transform (output pixel to scan pixel) and background.
class OpenCvAffine {
 public:
  // The source matrix wraps the scan's memory without copying it, so the vector must outlive this
  // object. The const_cast is there because cv::Mat takes a plain pointer; the scan is only read.
  // Matrices take height before width, and the fit is laid out row by row as a, b, t0 and c, d,
  // t1.
  OpenCvAffine(const Frame& f, const std::vector<std::uint8_t>& scan, const vx::AlignmentFit& fit)
      : src_(f.height, f.width, CV_8UC1, const_cast<std::uint8_t*>(scan.data())),
        m_(fit.a, fit.b, fit.t0, fit.c, fit.d, fit.t1),
        out_(f.height, f.width, CV_8UC1) {
    // This is a setting of the whole process, not of this object.
    cv::setNumThreads(1);
  }
  void Run() {
    // WARP_INVERSE_MAP says the matrix already leads from output to source; without it OpenCV
    // would invert the fit first.
    cv::warpAffine(src_, out_, m_, out_.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(vx::kOutsideScanPixel));
    benchmark::DoNotOptimize(out_.data);
  }

 private:
  const cv::Mat src_;
  const cv::Matx23d m_;
  cv::Mat out_;
};

void BM_OpenCvWarpAffineNearest(benchmark::State& state) {
  const Frame f = kFrames[state.range(0)];
  const auto scan = RandomScan(f.width, f.height);
  OpenCvAffine affine(f, scan, FitOf(state, f));
  for (auto _ : state) {
    affine.Run();
    benchmark::ClobberMemory();
  }
  state.SetLabel(Label(state, f));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(scan.size()));
}
BENCHMARK(BM_OpenCvWarpAffineNearest)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

// Both interleaved (see interleaved.h): the ratio to compare with the goal.
void BM_AlignAgainstWarpAffine(benchmark::State& state) {
  const Frame f = kFrames[state.range(0)];
  const auto scan = RandomScan(f.width, f.height);
  const vx::AlignmentFit fit = FitOf(state, f);
  // Uses the same scan and fit as the lambda below, so both sides do the same job.
  OpenCvAffine affine(f, scan, fit);
  std::vector<std::uint8_t> out(scan.size());
  vx::bench::RunInterleaved(
      state,
      [&] {
        vx::ResampleAlignedPhoto(fit, scan.data(), f.width, f.height, f.width, f.height,
                                 out.data());
        benchmark::DoNotOptimize(out.data());
      },
      [&] { affine.Run(); });
  state.SetLabel(Label(state, f));
}
// The time of each iteration is the one handed to the state, not the benchmark library's own
// clock.
BENCHMARK(BM_AlignAgainstWarpAffine)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
#endif

// {frame, rotated}
BENCHMARK(BM_AlignResample)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlignResampleReference)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
// The second argument is fixed at 0 because the gather has no rotation and never reads it.
BENCHMARK(BM_NearestGather)->ArgsProduct({{0, 1}, {0}})->Unit(benchmark::kMicrosecond);

}  // namespace
