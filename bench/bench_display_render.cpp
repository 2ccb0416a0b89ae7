// Rendering the image window's view into the maximized 1024 x 720 display.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "display/display_mapping.h"
#include "display/display_render.h"

namespace {

// Times RenderDisplayBits drawing synthetic one-byte-per-pixel images into a 1024 x 720 buffer.
// Both benchmarks fill a RenderSources with raw pointers and a RenderView from their arguments,
// then render into the same buffer on every pass, so allocation and image generation stay outside
// the timed loop.
constexpr int kImageWidth = 2000;
constexpr int kImageHeight = 1600;

std::vector<std::uint8_t> Image(int seed) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(kImageWidth) * kImageHeight);
  // The sum is cut to 8 bits, giving a ramp that wraps: seed 1 starts 0, 4, 7. Seeds 1 and 2
  // differ by one level in one pixel of eight, first at k = 2 (7 against 8).
  for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<std::uint8_t>((k * 31 + seed) >> 3);
  return b;
}

void BM_Render(benchmark::State& state) {
  // Static because the library may call this function several times per argument set; the pointers
  // in s stay valid throughout.
  static const std::vector<std::uint8_t> xray = Image(1);
  static const std::vector<std::uint8_t> photo = Image(2);
  vx::display::RenderSources s;
  s.xray = xray.data();
  s.photo = photo.data();
  s.scan = photo.data();
  s.image_width = s.scan_width = kImageWidth;
  s.image_height = s.scan_height = kImageHeight;
  vx::display::RenderView v;
  v.view_mode = static_cast<std::int16_t>(state.range(0));
  v.zoom_step = static_cast<std::int16_t>(state.range(1));
  v.origin_x = v.zoom_step == 1 ? 400 : 0;
  v.origin_y = v.zoom_step == 1 ? -100 : 0;
  std::vector<std::uint8_t> bits(1024 * 720);
  for (auto _ : state) {
    vx::display::RenderDisplayBits(s, v, bits.data(), 1024, 720);
    // With ClobberMemory, this makes the written pixels count as used, so the compiler cannot drop
    // the render.
    benchmark::DoNotOptimize(bits.data());
    benchmark::ClobberMemory();
  }
  // Throughput counts display bytes written, 737,280 a pass, not source pixels read.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bits.size()));
}
// {view mode, zoom step}: X-ray normal and zoomed, melded normal, scanned photo.
BENCHMARK(BM_Render)->Args({0, 2})->Args({0, 1})->Args({2, 2})->Args({4, 2});

// The wheel's finer levels (one render per notch and per step of a pan):
// {view mode, level} with the levels 1.5, 3, 4, 6 and 8 times the normal view.
void BM_RenderAtWheelLevel(benchmark::State& state) {
  static const std::vector<std::uint8_t> xray = Image(1);
  static const std::vector<std::uint8_t> photo = Image(2);
  vx::display::RenderSources s;
  s.xray = xray.data();
  s.photo = photo.data();
  // The scan fields stay unset because only modes 0 and 2 are registered below; mode 4 would need
  // them.
  s.image_width = kImageWidth;
  s.image_height = kImageHeight;
  // The second argument is an index into kZoomLevels, not a zoom factor, and is not range-checked
  // here.
  const vx::display::ZoomScale z = vx::display::kZoomLevels[state.range(1)];
  vx::display::RenderView v;
  v.view_mode = static_cast<std::int16_t>(state.range(0));
  v.zoom_step = 1;
  v.scale_num = z.num;
  v.scale_den = z.den;
  v.origin_x = 300;
  v.origin_y = 200;
  std::vector<std::uint8_t> bits(1024 * 720);
  for (auto _ : state) {
    vx::display::RenderDisplayBits(s, v, bits.data(), 1024, 720);
    benchmark::DoNotOptimize(bits.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bits.size()));
}
BENCHMARK(BM_RenderAtWheelLevel)
    ->Args({0, 1})
    ->Args({0, 3})
    ->Args({0, 6})
    ->Args({2, 1})
    ->Args({2, 6});

}  // namespace
