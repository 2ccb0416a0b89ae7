// Treatment-projection warp on the 636 x 664 projection image, with
// destination meshes built the way the mandibular and dental projections
// build them, plus its building blocks.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "interleaved.h"
#include "warp/kel_2d.h"
#include "warp/kel_poly.h"
#include "warp/kel_rsmp.h"
#include "warp/kel_spln.h"
#include "warp/kel_warp.h"
#include "warp/projection_warp.h"

#if defined(VX_BENCH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Half the 1272 x 1328 X-ray in each direction. A picture here is W * H = 422304 bytes, stored row
// after row.
constexpr int W = 636;
constexpr int H = 664;

// One warp problem: sx, sy hold the regular source mesh and dx, dy the same points after the move,
// row by row, so point (row, col) sits at row * kMeshSide + col. The mask starts at zero and marks
// the points a builder moves.
struct Projection {
  std::array<float, vx::kMeshPoints> sx{}, sy{}, dx{}, dy{};
  std::array<unsigned char, vx::kMeshPoints> mask{};
  // The 0 is the lip limit, which both builders below replace; true asks for the vertical pass.
  vx::WarpParams params{W, H, 0, true};
};

// Fills the picture from a fixed seed, so runs can be compared on identical pixels.
std::vector<unsigned char> Photo() {
  std::vector<unsigned char> img(static_cast<std::size_t>(W) * H);
  std::uint32_t seed = 1;
  for (auto& b : img) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The top byte is then
    // folded into 64..235: the first seed becomes 1015568748, its top byte is 60, and the first
    // pixel is 124.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(64 + (seed >> 24) % 172);
  }
  return img;
}

// The mandibular band: 330 pixels along a slightly tilted occlusal plane
// from 230 behind to 100 in front of the lower incisor tip at (420, 430),
// 155 pixels deep; the tissue moves by 60 % of a 10-pixel advance.
std::array<vx::point_type, 4> MandibularBand() {
  // The slope 0.12 gives an angle of about 0.119 rad, so s is about 0.119 and c about 0.993. The
  // upper edge then runs from about (191.6, 402.6) to (519.3, 441.9).
  const float a = static_cast<float>(std::atan(0.12));
  const float s = static_cast<float>(std::sin(static_cast<double>(a)));
  const float c = static_cast<float>(std::cos(static_cast<double>(a)));
  // A quarter turn from the tilted line, so the short sides stand square to it. Rows grow
  // downwards, hence the minus before the sine: sin(b) is about -0.993 and the lower corners land
  // some 154 rows further down, near (500.8, 595.8) and (173.1, 556.5).
  const double b = -1.571 - a;
  const vx::point_type tip{420.0f, 430.0f};
  std::array<vx::point_type, 4> poly;
  poly[0] = {tip.x - 230 * c, tip.y - 230 * s};
  poly[1] = {tip.x + 100 * c, tip.y + 100 * s};
  poly[2] = {static_cast<float>(poly[1].x + 155 * std::cos(b)),
             static_cast<float>(poly[1].y - 155 * std::sin(b))};
  poly[3] = {static_cast<float>(poly[0].x + 155 * std::cos(b)),
             static_cast<float>(poly[0].y - 155 * std::sin(b))};
  return poly;
}

// The order matters: the mesh has to exist before the polygon test can mark its points, and the
// marks decide which destination points move. Unmarked points keep the destination the grid gave
// them.
Projection Mandibular() {
  Projection p;
  vx::grid_control_points(W, H, p.sx.data(), p.sy.data(), p.dx.data(), p.dy.data(), p.mask.data());
  const auto band = MandibularBand();
  vx::TEST_POLYGON(4, band.data(), p.sx.data(), p.sy.data(), p.mask.data());
  // The casts cut off the fraction: 5.958 becomes 5 and 1.92 becomes 1, so the tissue shifts by
  // whole pixels.
  const std::int16_t gdx = static_cast<std::int16_t>(0.6 * 9.93);
  const std::int16_t gdy = static_cast<std::int16_t>(0.6 * 3.2);
  for (int i = 0; i < vx::kMeshPoints; ++i) {
    if (!p.mask[i]) continue;
    vx::point_type q{p.dx[i], p.dy[i]};
    vx::translate_point(gdx, gdy, q);
    p.dx[i] = q.x;
    p.dy[i] = q.y;
  }
  p.params.lip_limit_y = 250;
  return p;
}

// The dental rectangle from the Sub-Nasale row 200 to the Point B row 420,
// right of W / 3; the upper incisor moved 2 pixels forward and tipped by
// 6 degrees (the tissue turns by half of it about the apex).
Projection Dental() {
  Projection p;
  vx::grid_control_points(W, H, p.sx.data(), p.sy.data(), p.dx.data(), p.dy.data(), p.mask.data());
  // W / 3 is exactly 212, so the corners are (212, 200), (635, 200), (635, 420) and (212, 420),
  // listed in order around the edge.
  const std::array<vx::point_type, 4> rect = {
      {{W / 3, 200}, {W - 1, 200}, {W - 1, 420}, {W / 3, 420}}};
  vx::TEST_POLYGON(4, rect.data(), p.sx.data(), p.sy.data(), p.mask.data());
  // Half of 6 degrees in radians, negated: about -0.0524. The sine and cosine are worked out once
  // here because they are the same for each point.
  const float theta = static_cast<float>(-(6.0f / 2.0f) * 0.0174532925199433);
  const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
  const float c = static_cast<float>(std::cos(static_cast<double>(theta)));
  for (int i = 0; i < vx::kMeshPoints; ++i) {
    if (!p.mask[i]) continue;
    vx::point_type q{p.dx[i], p.dy[i]};
    // Shift first, then turn about the fixed pivot (385, 250). Turning first would leave the
    // 2-pixel shift unrotated and put the points about 0.1 pixel elsewhere.
    vx::translate_point(2, 0, q);
    vx::rotate_point(385, 250, s, c, q);
    p.dx[i] = q.x;
    p.dy[i] = q.y;
  }
  p.params.lip_limit_y = 200;
  return p;
}

// The vertical pass reads what the horizontal pass wrote to projected, so the two cannot be
// swapped. Both run even when the first fails; the result is true if both succeeded. The caller
// sizes both buffers like the photo.
bool BothPasses(const Projection& p, const std::vector<unsigned char>& photo,
                std::vector<unsigned char>& projected, std::vector<unsigned char>& display) {
  vx::Status a = vx::xwarp(p.params, p.sx.data(), p.sy.data(), p.dx.data(), p.dy.data(),
                           photo.data(), projected.data());
  vx::Status b = vx::ywarp(p.params, p.sx.data(), p.sy.data(), p.dx.data(), p.dy.data(),
                           projected.data(), display.data());
  benchmark::DoNotOptimize(display.data());
  return a.ok() && b.ok();
}

void RunBothPasses(benchmark::State& state, const Projection& p) {
  const std::vector<unsigned char> photo = Photo();
  // Allocated before the loop, so the timing holds the passes and not the allocation.
  std::vector<unsigned char> projected(photo.size()), display(photo.size());
  for (auto _ : state) {
    if (!BothPasses(p, photo, projected, display)) state.SkipWithError("warp failed");
    benchmark::ClobberMemory();
  }
  // Summing the mask bytes counts the moved points as long as a mark is stored as 1.
  int moved = 0;
  for (unsigned char b : p.mask) moved += b;
  state.counters["moved_points"] = moved;
}

// The whole projection as Project runs it: both passes into the projection
// buffer, the unwarped parts put back.
void BM_ProjectPhotoMandibular(benchmark::State& state) {
  const Projection p = Mandibular();
  const std::vector<unsigned char> photo = Photo();
  std::vector<unsigned char> projection(photo.size()), scratch(photo.size());
  for (auto _ : state) {
    vx::Status s = vx::project_photo(p.params, p.sx.data(), p.sy.data(), p.dx.data(), p.dy.data(),
                                     photo.data(), projection.data(), scratch.data());
    if (!s) state.SkipWithError("warp failed");
    benchmark::DoNotOptimize(projection.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ProjectPhotoMandibular)->Unit(benchmark::kMillisecond);

#if defined(VX_BENCH_OPENCV)
// OpenCV's way to the same picture: the mesh of where each destination mesh
// point takes its pixel from, upscaled by cubic interpolation to a full-size
// map, then a nearest-neighbour remap.
class OpenCvWarp {
 public:
  explicit OpenCvWarp(const Projection& p)
      : mesh_x_(vx::kMeshSide, vx::kMeshSide, CV_32FC1),
        mesh_y_(vx::kMeshSide, vx::kMeshSide, CV_32FC1) {
    for (int i = 0; i < vx::kMeshSide; ++i) {
      for (int j = 0; j < vx::kMeshSide; ++j) {
        const int k = i * vx::kMeshSide + j;
        // A remap needs the place to fetch from, not the place to move to, so the displacement is
        // applied backwards: a point moved 5 pixels right (dx = sx + 5) fetches from sx - 5. This
        // is exact for an even shift and an approximation where neighbouring points move
        // differently.
        mesh_x_.at<float>(i, j) = p.sx[k] - (p.dx[k] - p.sx[k]);
        mesh_y_.at<float>(i, j) = p.sy[k] - (p.dy[k] - p.sy[k]);
      }
    }
  }
  // Upscaling the maps is part of each run, so its cost is timed along with the remap.
  void Run(const cv::Mat& src) {
    cv::resize(mesh_x_, map_x_, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
    cv::resize(mesh_y_, map_y_, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
    cv::remap(src, out_, map_x_, map_y_, cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out_.data);
  }

 private:
  // Kept as members so that OpenCV can reuse their storage, since sizes and types stay the same
  // between runs.
  cv::Mat mesh_x_, mesh_y_, map_x_, map_y_, out_;
};

// The yardstick: the same 11 x 11 mesh upscaled to a full-size map by cubic
// interpolation, then a nearest-neighbour remap, on one thread.
void OpenCvMapAndRemap(benchmark::State& state, const Projection& p) {
  cv::setNumThreads(1);
  const std::vector<unsigned char> photo = Photo();
  // The Mat wraps the photo's memory without copying it, so photo must outlive src. The const_cast
  // serves the constructor's signature; src is just read.
  const cv::Mat src(H, W, CV_8UC1, const_cast<unsigned char*>(photo.data()));
  OpenCvWarp warp(p);
  for (auto _ : state) {
    warp.Run(src);
    benchmark::ClobberMemory();
  }
}
// Both interleaved (see interleaved.h): the ratio to compare with the goal.
void WarpAgainstOpenCv(benchmark::State& state, const Projection& p) {
  // This setting holds for the whole process, not just for this benchmark.
  cv::setNumThreads(1);
  const std::vector<unsigned char> photo = Photo();
  const cv::Mat src(H, W, CV_8UC1, const_cast<unsigned char*>(photo.data()));
  OpenCvWarp warp(p);
  std::vector<unsigned char> projected(photo.size()), display(photo.size());
  // The first callable is the program's own two passes, the second is OpenCV's way; both work on
  // the same photo and mesh.
  vx::bench::RunInterleaved(
      state,
      [&] {
        if (!BothPasses(p, photo, projected, display)) state.SkipWithError("warp failed");
      },
      [&] { warp.Run(src); });
}
void BM_WarpAgainstOpenCvMandibular(benchmark::State& state) {
  WarpAgainstOpenCv(state, Mandibular());
}
void BM_WarpAgainstOpenCvDental(benchmark::State& state) { WarpAgainstOpenCv(state, Dental()); }
// Manual time replaces the library's own clock, which would count both warps together.
BENCHMARK(BM_WarpAgainstOpenCvMandibular)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpAgainstOpenCvDental)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenCvMapAndRemapMandibular(benchmark::State& state) {
  OpenCvMapAndRemap(state, Mandibular());
}
void BM_OpenCvMapAndRemapDental(benchmark::State& state) { OpenCvMapAndRemap(state, Dental()); }
BENCHMARK(BM_OpenCvMapAndRemapMandibular)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvMapAndRemapDental)->Unit(benchmark::kMillisecond);
#endif

void BM_WarpPassesMandibular(benchmark::State& state) { RunBothPasses(state, Mandibular()); }
void BM_WarpPassesDental(benchmark::State& state) { RunBothPasses(state, Dental()); }
BENCHMARK(BM_WarpPassesMandibular)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpPassesDental)->Unit(benchmark::kMillisecond);

void BM_Spline11Knots664Samples(benchmark::State& state) {
  std::vector<float> knots(11), values(11), samples(664), out(664);
  for (int i = 0; i < 11; ++i) {
    // Knots lie 66.3 apart from 0 to 663. The values repeat them except for the middle one, where
    // 331.5 maps to 337.5, so the curve has a bump to follow.
    knots[i] = static_cast<float>(i) / 10.0f * 663.0f;
    values[i] = knots[i] + (i == 5 ? 6.0f : 0.0f);
  }
  // One sample per image row, 0 to 663, all within the range of the knots.
  for (int j = 0; j < 664; ++j) samples[j] = static_cast<float>(j);
  for (auto _ : state) {
    auto r = vx::spline(11, knots.data(), values.data(), 664, samples.data(), out.data());
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Spline11Knots664Samples)->Unit(benchmark::kMicrosecond);

void BM_TestPolygonMandibularBand(benchmark::State& state) {
  std::array<float, vx::kMeshPoints> sx, sy, dx, dy;
  std::array<unsigned char, vx::kMeshPoints> mask;
  vx::grid_control_points(W, H, sx.data(), sy.data(), dx.data(), dy.data(), mask.data());
  const auto band = MandibularBand();
  for (auto _ : state) {
    // Clears the marks of the previous iteration, so each test starts from the same mask; this
    // small fill is timed too.
    mask.fill(0);
    benchmark::DoNotOptimize(vx::TEST_POLYGON(4, band.data(), sx.data(), sy.data(), mask.data()));
    benchmark::DoNotOptimize(mask.data());
  }
}
BENCHMARK(BM_TestPolygonMandibularBand)->Unit(benchmark::kMicrosecond);

void BM_RoughResampleRow2400(benchmark::State& state) {
  constexpr int n = 2400;
  std::vector<float> map(n);
  std::vector<unsigned char> src(n), dst(n);
  for (int s = 0; s < n; ++s) {
    const double t = static_cast<double>(s) / (n - 1);
    // The ends stay at 0 and 2399 while the middle is pushed about 120 pixels on: t = 0.5 gives
    // 1319.45. The slope falls from about 1.16 to 0.84, so the map keeps rising and covers both
    // stretching and shrinking.
    map[s] = static_cast<float>((n - 1) * (t + 0.05 * std::sin(t * 3.14159265358979)));
    // The cast wraps modulo 256, for example s = 37 gives 259 and is stored as 3.
    src[s] = static_cast<unsigned char>(s * 7);
  }
  for (auto _ : state) {
    vx::rough_resample(map.data(), src.data(), dst.data(), n, 0);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_RoughResampleRow2400)->Unit(benchmark::kMicrosecond);

}  // namespace
