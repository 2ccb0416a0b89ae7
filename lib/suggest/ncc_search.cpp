/*
 * Scores a square template against a range of positions in a float plane by normalised
 * cross-correlation, then locates the best score to a fraction of a pixel. NccSearch normalises
 * the template once, has SearchWindow copy the pixels under the whole range, and passes both to a
 * SIMD kernel picked at run time. The kernels give only the cross term; integral images over the
 * same pixels give the norm that each sum is divided by. The map carries its origin, so FindPeak
 * can turn an index back into plane coordinates. No state is kept here between calls, which
 * suggest.cpp makes from several threads.
 */
#include "suggest/ncc_search.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "mem/cpu_features.h"

namespace vx::suggest {

namespace {

// The cross term of every position: lanes run along x over `lanes`
// positions at a time, two rows of positions share each template value, and
// every lane sums its products in the plain loop's order. `window` holds
// (mw + side - 1) x (mh + side - 1) floats with mw a multiple of the lane
// count and mh even.
void CrossSse(const float* window, int ww, const float* t, int side, int mw, int mh, float* cross) {
  // Row oy + 1 is written without a check, so an odd mh would run past the end of `cross`.
  for (int oy = 0; oy < mh; oy += 2) {
    for (int ox = 0; ox < mw; ox += 4) {
      __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
      for (int ty = 0; ty < side; ++ty) {
        const float* r0 = window + static_cast<std::size_t>(oy + ty) * ww + ox;
        const float* r1 = r0 + ww;
        const float* tr = t + static_cast<std::size_t>(ty) * side;
        for (int tx = 0; tx < side; ++tx) {
          // One template value meets four neighbouring window pixels, one for each of four
          // adjacent positions, so the loads are unaligned.
          const __m128 tv = _mm_set1_ps(tr[tx]);
          a0 = _mm_add_ps(a0, _mm_mul_ps(tv, _mm_loadu_ps(r0 + tx)));
          a1 = _mm_add_ps(a1, _mm_mul_ps(tv, _mm_loadu_ps(r1 + tx)));
        }
      }
      _mm_storeu_ps(cross + static_cast<std::size_t>(oy) * mw + ox, a0);
      _mm_storeu_ps(cross + static_cast<std::size_t>(oy + 1) * mw + ox, a1);
    }
  }
}

// The attribute lets this one function use AVX2 in a build for older processors, so it may run
// only after HasAvx2 has said yes. Multiply and add stay separate as in CrossSse: a fused step
// would round differently and make scores depend on the machine.
__attribute__((target("avx2"))) void CrossAvx2(const float* window, int ww, const float* t,
                                               int side, int mw, int mh, float* cross) {
  for (int oy = 0; oy < mh; oy += 2) {
    for (int ox = 0; ox < mw; ox += 8) {
      __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
      for (int ty = 0; ty < side; ++ty) {
        const float* r0 = window + static_cast<std::size_t>(oy + ty) * ww + ox;
        const float* r1 = r0 + ww;
        const float* tr = t + static_cast<std::size_t>(ty) * side;
        for (int tx = 0; tx < side; ++tx) {
          const __m256 tv = _mm256_set1_ps(tr[tx]);
          a0 = _mm256_add_ps(a0, _mm256_mul_ps(tv, _mm256_loadu_ps(r0 + tx)));
          a1 = _mm256_add_ps(a1, _mm256_mul_ps(tv, _mm256_loadu_ps(r1 + tx)));
        }
      }
      _mm256_storeu_ps(cross + static_cast<std::size_t>(oy) * mw + ox, a0);
      _mm256_storeu_ps(cross + static_cast<std::size_t>(oy + 1) * mw + ox, a1);
    }
  }
}

}  // namespace

std::vector<float> SearchWindow(const PlaneView& plane, int half, int x0, int x1, int y0, int y1) {
  // With half 2 and centres 10 to 14 this is 14 - 10 + 4 + 1 = 9 columns, plane columns 8 to 16.
  const int ww = x1 - x0 + 2 * half + 1, wh = y1 - y0 + 2 * half + 1;
  std::vector<float> window(static_cast<std::size_t>(ww) * wh);
  for (int y = 0; y < wh; ++y) {
    // The plane needs at least one row and one column, or the clamp's bounds cross.
    const int sy = std::clamp(y0 - half + y, 0, plane.height - 1);
    const float* row = plane.data + static_cast<std::ptrdiff_t>(sy) * plane.stride;
    float* out = window.data() + static_cast<std::size_t>(y) * ww;
    for (int x = 0; x < ww; ++x) out[x] = row[std::clamp(x0 - half + x, 0, plane.width - 1)];
  }
  return window;
}

ScoreMap NccSearch(const PlaneView& plane, const Patch& patch, int x0, int x1, int y0, int y1) {
  ScoreMap map;
  map.x0 = x0;
  map.y0 = y0;
  map.w = x1 - x0 + 1;
  map.h = y1 - y0 + 1;
  map.score.assign(static_cast<std::size_t>(map.w) * map.h, 0.0f);
  const int side = patch.side();
  const int n = side * side;
  double sum = 0, sum2 = 0;
  for (std::uint8_t v : patch.pixels) {
    sum += v;
    sum2 += static_cast<double>(v) * v;
  }
  // Sum of squared deviations, not divided by n: eight pixels of 10 and one of 19 give 1161 - 99 *
  // 99 / 9 = 72. A flat patch leaves here with every score 0, before the division by its root.
  const double tvar = sum2 - sum * sum / n;
  if (tvar <= 1e-9) return map;
  // Zero-mean, unit-norm template: the window's mean then drops out of the
  // cross term, and only its own norm is left to divide by.
  const double mean = sum / n, inv = 1 / std::sqrt(tvar);
  std::vector<float> t(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    t[static_cast<std::size_t>(i)] =
        static_cast<float>((patch.pixels[static_cast<std::size_t>(i)] - mean) * inv);

  // The cross term over a block rounded up to whole lanes and row pairs;
  // the extra positions see the repeated edge and are dropped.
  const bool wide = HasAvx2();
  const int lanes = wide ? 8 : 4;
  // A map of 17 x 17 becomes 24 x 18 with eight lanes and 20 x 18 with four.
  const int mw = (map.w + lanes - 1) / lanes * lanes, mh = (map.h + 1) / 2 * 2;
  const std::vector<float> padded =
      SearchWindow(plane, patch.half, x0, x0 + mw - 1, y0, y0 + mh - 1);
  std::vector<float> block(static_cast<std::size_t>(mw) * mh);
  const int pw = mw + side - 1;
  if (wide)
    CrossAvx2(padded.data(), pw, t.data(), side, mw, mh, block.data());
  else
    CrossSse(padded.data(), pw, t.data(), side, mw, mh, block.data());
  std::vector<float> cross(static_cast<std::size_t>(map.w) * map.h);
  for (int oy = 0; oy < map.h; ++oy)
    std::copy_n(block.data() + static_cast<std::size_t>(oy) * mw, map.w,
                cross.data() + static_cast<std::size_t>(oy) * map.w);
  // The block grew only to the right and down, so the top left ww x wh of `padded` is exactly the
  // window of the requested positions.
  const int ww = map.w + side - 1, wh = map.h + side - 1;
  std::vector<float> window(static_cast<std::size_t>(ww) * wh);
  for (int y = 0; y < wh; ++y)
    std::copy_n(padded.data() + static_cast<std::size_t>(y) * pw, ww,
                window.data() + static_cast<std::size_t>(y) * ww);
  // The window sums under every position from integral images, in double.
  std::vector<double> s1(static_cast<std::size_t>(ww + 1) * (wh + 1), 0.0),
      s2(static_cast<std::size_t>(ww + 1) * (wh + 1), 0.0);
  for (int y = 0; y < wh; ++y) {
    double r1 = 0, r2 = 0;
    for (int x = 0; x < ww; ++x) {
      const double v = window[static_cast<std::size_t>(y) * ww + x];
      r1 += v;
      r2 += v * v;
      // Shifted by one: row 0 and column 0 stay zero, so `box` needs no special case at the
      // border.
      const std::size_t i = static_cast<std::size_t>(y + 1) * (ww + 1) + (x + 1);
      s1[i] = s1[i - static_cast<std::size_t>(ww + 1)] + r1;
      s2[i] = s2[i - static_cast<std::size_t>(ww + 1)] + r2;
    }
  }
  auto box = [&](const std::vector<double>& s, int x, int y) {
    const std::size_t a = static_cast<std::size_t>(y) * (ww + 1) + x;
    const std::size_t b = static_cast<std::size_t>(y + side) * (ww + 1) + x;
    return s[b + side] - s[b] - s[a + side] + s[a];
  };
  for (int oy = 0; oy < map.h; ++oy) {
    for (int ox = 0; ox < map.w; ++ox) {
      const double a = box(s1, ox, oy), b = box(s2, ox, oy);
      // The same measure as `tvar`, for the pixels under this position. The threshold grows with
      // the patch's area and also keeps zero, or a rounding error below it, out of the square
      // root.
      const double var = b - a * a / n;
      const std::size_t i = static_cast<std::size_t>(oy) * map.w + ox;
      map.score[i] = var > 1e-6 * n
                         ? static_cast<float>(std::clamp(cross[i] / std::sqrt(var), -1.0, 1.0))
                         : 0.0f;
    }
  }
  return map;
}

// Ties go to the first position in row order, so an all-zero map yields its top left corner with
// score 0. The score returned is the one on the grid, not the parabola's height.
Peak FindPeak(const ScoreMap& map) {
  Peak peak;
  if (map.score.empty()) return peak;
  const auto best = std::max_element(map.score.begin(), map.score.end());
  const int i = static_cast<int>(best - map.score.begin());
  const int bx = i % map.w, by = i / map.w;
  peak.score = *best;
  // Scores 0.6, 0.9, 0.8 give d = -0.4 and an offset of 0.5 * -0.2 / -0.4 = 0.25, towards the
  // higher neighbour. Three equal scores give d = 0 and no shift.
  auto offset = [](double l, double c, double r) {
    const double d = l - 2 * c + r;
    return d < 0 ? std::clamp(0.5 * (l - r) / d, -0.5, 0.5) : 0.0;
  };
  double fx = 0, fy = 0;
  const auto at = static_cast<std::size_t>(i), row = static_cast<std::size_t>(map.w);
  // At the first or last column the adjacent index would belong to another row or lie outside the
  // map.
  if (bx > 0 && bx + 1 < map.w) fx = offset(map.score[at - 1], *best, map.score[at + 1]);
  if (by > 0 && by + 1 < map.h) fy = offset(map.score[at - row], *best, map.score[at + row]);
  peak.x = map.x0 + bx + fx;
  peak.y = map.y0 + by + fy;
  return peak;
}

}  // namespace vx::suggest
