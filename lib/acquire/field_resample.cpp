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

std::vector<float> ResampleGrey(const GreyImage& source, const AxisMap& x, const AxisMap& y, int width,
                                int height) {
  const AxisTaps tx = BuildAxisTaps(x, source.width, width);
  const AxisTaps ty = BuildAxisTaps(y, source.height, height);
  const auto w = static_cast<std::size_t>(width);
  std::vector<float> out(w * static_cast<std::size_t>(height), 0.0f);
  if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0) return out;

  // Only the source rows some image row reads are filtered across.
  int row_lo = source.height, row_hi = -1;
  for (int o = 0; o < height; ++o) {
    const int count = ty.start[o + 1] - ty.start[o];
    if (count == 0) continue;
    row_lo = std::min(row_lo, ty.first[o]);
    row_hi = std::max(row_hi, ty.first[o] + count - 1);
  }
  if (row_hi < row_lo) return out;

  const std::size_t rows = static_cast<std::size_t>(row_hi - row_lo + 1);
  std::vector<float> across(rows * w, 0.0f);
  const auto sw = static_cast<std::size_t>(source.width);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint16_t* src = source.pixels.data() + (static_cast<std::size_t>(row_lo) + r) * sw;
    float* dst = across.data() + r * w;
    for (std::size_t o = 0; o < w; ++o) {
      const std::uint16_t* s = src + tx.first[o];
      const float* k = tx.weights.data() + tx.start[o];
      const int count = tx.start[o + 1] - tx.start[o];
      float sum = 0.0f;
      for (int i = 0; i < count; ++i) sum += k[i] * static_cast<float>(s[i]);
      dst[o] = sum;
    }
  }

  for (int o = 0; o < height; ++o) {
    float* dst = out.data() + static_cast<std::size_t>(o) * w;
    const float* k = ty.weights.data() + ty.start[o];
    const int count = ty.start[o + 1] - ty.start[o];
    for (int i = 0; i < count; ++i) {
      const float* src = across.data() + static_cast<std::size_t>(ty.first[o] - row_lo + i) * w;
      const float wt = k[i];
      for (std::size_t c = 0; c < w; ++c) dst[c] += wt * src[c];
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

std::vector<float> BoxFilter(const GreyImage& source, int box) {
  const int w = source.width, h = source.height;
  const auto n = static_cast<std::size_t>(w) * static_cast<std::size_t>(std::max(h, 0));
  std::vector<float> across(n), out(n);
  if (w <= 0 || h <= 0 || box < 1) return out;
  const float inv = 1.0f / static_cast<float>(box);
  for (int y = 0; y < h; ++y) {
    const std::uint16_t* s = source.pixels.data() + static_cast<std::size_t>(y) * w;
    float* d = across.data() + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      float sum = 0.0f;
      for (int k = 0; k < box; ++k) sum += static_cast<float>(s[std::min(x + k, w - 1)]);
      d[x] = sum * inv;
    }
  }
  for (int y = 0; y < h; ++y) {
    float* d = out.data() + static_cast<std::size_t>(y) * w;
    for (int k = 0; k < box; ++k) {
      const float* s = across.data() + static_cast<std::size_t>(std::min(y + k, h - 1)) * w;
      for (int x = 0; x < w; ++x) d[x] += s[x] * inv;
    }
  }
  return out;
}

}  // namespace vx::acquire
