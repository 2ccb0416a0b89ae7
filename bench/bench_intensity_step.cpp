// One intensity scroll step on the 636 x 664 image window: the palette
// animation and the repaint it causes, which copies the display bitmap
// through the device palette (TDC::BitBlt). Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/palette_entry.h"
#include "platform/application.h"
#include "platform/dc.h"
#include "platform/window.h"

namespace {

constexpr int kWidth = 636;
constexpr int kHeight = 664;

TApplication& App() {
  static char arg0[] = "bench_intensity_step";
  static char* argv[] = {arg0, nullptr};
  static TApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new TApplication("BENCH", 1, argv);
  }();
  return *app;
}

// The image window's paint: the display bitmap at the client origin.
class ImageLikeWindow : public TWindow {
 public:
  ImageLikeWindow() : TWindow(nullptr, "image") {
    Attr.Style = vx::platform::kStylePopup | vx::platform::kStyleVisible;
    Attr.W = kWidth;
    Attr.H = kHeight;
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t k = 0; k < bits.size(); ++k)
      bits[k] = static_cast<std::uint8_t>(10 + (k * 7 + k / kWidth) % 236);
    bitmap_ = std::make_unique<TBitmap>(kWidth, kHeight, bits.data());
  }
  void Paint(TDC& dc, bool, TRect&) override {
    TMemoryDC memory(dc);
    memory.SelectBitmap(bitmap_.get());
    dc.BitBlt(0, 0, kWidth, kHeight, memory, 0, 0);
  }

 private:
  std::unique_ptr<TBitmap> bitmap_;
};

struct Scene {
  ImageLikeWindow* window = nullptr;
  std::unique_ptr<TPalette> palette;
  Scene() {
    App();
    window = new ImageLikeWindow();
    window->Create();
    window->UpdateWindow();  // the first paint marks it as showing device colours
    std::vector<vx::PaletteEntry> ramp;
    for (int k = 0; k < 236; ++k) {
      const auto v = static_cast<std::uint8_t>(k);
      ramp.push_back(vx::PaletteEntry{v, v, v, vx::kPcReserved});
    }
    palette = std::make_unique<TPalette>(ramp);
    TWindowDC dc(*window);
    dc.SelectPalette(palette.get(), false);
    dc.RealizePalette();
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene();
  return *scene;
}

// A brightness step: every entry one level brighter or darker, as the
// intensity dialog's scroll bars make them.
void BM_IntensityStep(benchmark::State& state) {
  Scene& s = TheScene();
  std::vector<vx::PaletteEntry> next(236);
  int step = 0;
  for (auto _ : state) {
    step = (step + 1) % 20;
    for (int k = 0; k < 236; ++k) {
      const auto v = static_cast<std::uint8_t>(std::min(255, k + step));
      next[static_cast<std::size_t>(k)] = vx::PaletteEntry{v, v, v, vx::kPcReserved};
    }
    AnimatePalette(*s.palette, 0, next);
  }
}
BENCHMARK(BM_IntensityStep)->Unit(benchmark::kMicrosecond);

// The copy alone, as the window's paint makes it.
void BM_BitBlt636x664(benchmark::State& state) {
  Scene& s = TheScene();
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(kWidth) * kHeight, 77);
  TBitmap bitmap(kWidth, kHeight, bits.data());
  TWindowDC dc(*s.window);
  TMemoryDC memory(dc);
  memory.SelectBitmap(&bitmap);
  for (auto _ : state) {
    dc.BitBlt(0, 0, kWidth, kHeight, memory, 0, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BitBlt636x664)->Unit(benchmark::kMicrosecond);

}  // namespace
