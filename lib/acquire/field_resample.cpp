#include "acquire/field_resample.h"

#include <algorithm>
#include <cmath>

namespace vx::acquire {

AxisTaps BuildAxisTaps(const AxisMap& map, int source_size, int image_size) {
  AxisTaps t;
  const auto n = static_cast<std::size_t>(std::max(image_size, 0));
  t.first.assign(n, 0);
  t.start.assign(n + 1, 0);
  const double s = map.scale;
  for (std::size_t o = 0; o < n; ++o) {
    t.start[o] = static_cast<std::int32_t>(t.weights.size());
    const double od = static_cast<double>(o);
    if (s < 1.0) {
      // The image pixel covers [a, b) of the source; each source pixel weighs
      // by the length it shares with that interval.
      const double a = (od - map.offset) / s;
      const double b = (od + 1.0 - map.offset) / s;
      const double lo = std::max(a, 0.0);
      const double hi = std::min(b, static_cast<double>(source_size));
      if (lo >= hi) {
        t.first[o] = 0;
        continue;
      }
      const int i0 = static_cast<int>(std::floor(lo));
      const int i1 = std::min(static_cast<int>(std::ceil(hi)), source_size);
      t.first[o] = i0;
      for (int i = i0; i < i1; ++i) {
        const double overlap = std::min(hi, i + 1.0) - std::max(lo, static_cast<double>(i));
        t.weights.push_back(static_cast<float>(overlap * s));
      }
    } else {
      // Centre of the image pixel in source coordinates, between the two
      // nearest source centres.
      const double u = (od + 0.5 - map.offset) / s - 0.5;
      const double fl = std::floor(u);
      const double f = u - fl;
      if (fl < -1.0 || fl >= source_size) {
        t.first[o] = 0;
        continue;
      }
      const int i0 = static_cast<int>(fl);
      const int lo = std::max(i0, 0);
      const int hi = std::min(i0 + 1, source_size - 1);
      t.first[o] = lo;
      for (int i = lo; i <= hi; ++i) t.weights.push_back(static_cast<float>(i == i0 ? 1.0 - f : f));
    }
  }
  t.start[n] = static_cast<std::int32_t>(t.weights.size());
  return t;
}

std::vector<float> ResampleGrey(const GreyImage& source, const AxisMap& x, const AxisMap& y,
                                int width, int height) {
  const AxisTaps tx = BuildAxisTaps(x, source.width, width);
  const AxisTaps ty = BuildAxisTaps(y, source.height, height);
  const auto w = static_cast<std::size_t>(std::max(width, 0));
  std::vector<float> out(w * static_cast<std::size_t>(std::max(height, 0)), 0.0f);
  if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0) return out;

  // Only the source columns some image column reads are filtered down.
  int col_lo = source.width, col_hi = -1;
  for (int o = 0; o < width; ++o) {
    const int count = tx.start[o + 1] - tx.start[o];
    if (count == 0) continue;
    col_lo = std::min(col_lo, tx.first[o]);
    col_hi = std::max(col_hi, tx.first[o] + count - 1);
  }
  if (col_hi < col_lo) return out;
  const auto cols = static_cast<std::size_t>(col_hi - col_lo) + 1;
  const auto sw = static_cast<std::size_t>(source.width);

  // Down first, whole rows at a time (the loop over columns vectorizes),
  // then across the fewer image rows.
  std::vector<float> down(cols);
  for (int o = 0; o < height; ++o) {
    const int count = ty.start[o + 1] - ty.start[o];
    if (count == 0) continue;
    std::fill(down.begin(), down.end(), 0.0f);
    float* d = down.data();
    const float* k = ty.weights.data() + ty.start[o];
    for (int i = 0; i < count; ++i) {
      const std::uint16_t* src = source.pixels.data() +
                                 static_cast<std::size_t>(ty.first[o] + i) * sw +
                                 static_cast<std::size_t>(col_lo);
      const float wt = k[i];
      for (std::size_t c = 0; c < cols; ++c) d[c] += wt * static_cast<float>(src[c]);
    }
    float* dst = out.data() + static_cast<std::size_t>(o) * w;
    for (std::size_t c = 0; c < w; ++c) {
      const int n = tx.start[c + 1] - tx.start[c];
      if (n == 0) continue;  // outside the source: stays 0
      const float* s = d + (tx.first[c] - col_lo);
      const float* kx = tx.weights.data() + tx.start[c];
      float sum = 0.0f;
      for (int i = 0; i < n; ++i) sum += kx[i] * s[i];
      dst[c] = sum;
    }
  }
  return out;
}

std::uint8_t GreyLevel(float value, const GreyWindow& window) {
  const double span = window.high - window.low;
  if (!(span > 0)) return 0;
  const double level = std::floor((static_cast<double>(value) - window.low) * 64.0 / span);
  if (!(level > 0)) return 0;  // NaN too
  return static_cast<std::uint8_t>(std::min(level, 63.0));
}

std::vector<std::uint8_t> MapToLevels(const std::vector<float>& values, const GreyWindow& window) {
  std::vector<std::uint8_t> out(values.size());
  // One multiply per pixel; the clamp keeps the exact ends of GreyLevel.
  const double span = window.high - window.low;
  if (!(span > 0)) return out;
  const float k = static_cast<float>(64.0 / span);
  const float low = static_cast<float>(window.low);
  for (std::size_t i = 0; i < values.size(); ++i) {
    float level = (values[i] - low) * k;
    level = level > 0.0f ? level : 0.0f;
    level = level < 63.0f ? level : 63.0f;
    out[i] = static_cast<std::uint8_t>(level);
  }
  return out;
}

void BoxFilter(const GreyImage& source, int box, std::vector<float>& scratch,
               std::vector<float>& out) {
  const int w = source.width, h = source.height;
  const auto n =
      static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0));
  out.resize(n);
  if (w <= 0 || h <= 0 || box < 1) return;
  const float inv = 1.0f / static_cast<float>(box * box);
  const auto sw = static_cast<std::size_t>(w);
  // A ring of `box` rows filtered across; each output row sums the ring.
  scratch.resize(sw * static_cast<std::size_t>(box) + sw + static_cast<std::size_t>(box));
  float* ring = scratch.data();
  float* line = ring + sw * static_cast<std::size_t>(box);
  auto across = [&](int y, float* d) {
    const std::uint16_t* s = source.pixels.data() + static_cast<std::size_t>(y) * sw;
    for (int x = 0; x < w; ++x) line[x] = static_cast<float>(s[x]);
    for (int x = w; x < w + box; ++x)
      line[x] = static_cast<float>(s[w - 1]);  // the row's end repeats
    for (int x = 0; x < w; ++x) d[x] = line[x];
    for (int k = 1; k < box; ++k)
      for (int x = 0; x < w; ++x) d[x] += line[x + k];
  };
  for (int k = 0; k < box; ++k) across(std::min(k, h - 1), ring + sw * static_cast<std::size_t>(k));
  for (int y = 0; y < h; ++y) {
    float* d = out.data() + static_cast<std::size_t>(y) * sw;
    const float* r0 = ring + sw * static_cast<std::size_t>(y % box);
    for (int x = 0; x < w; ++x) d[x] = r0[x];
    for (int k = 1; k < box; ++k) {
      const float* r = ring + sw * static_cast<std::size_t>((y + k) % box);
      for (int x = 0; x < w; ++x) d[x] += r[x];
    }
    for (int x = 0; x < w; ++x) d[x] *= inv;
    // Row y leaves the ring; row y + box (or the last row) takes its place.
    across(std::min(y + box, h - 1), ring + sw * static_cast<std::size_t>(y % box));
  }
}

}  // namespace vx::acquire
