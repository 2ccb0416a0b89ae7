#include "acquire/field_resample.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

namespace vx::acquire {

// Image pixel o reads consecutive source samples from first[o] on, with the weights from start[o]
// up to start[o + 1]. A pixel that misses the source adds no weights, so the two starts are equal
// and its first[o] of 0 means nothing.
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
        // With scale 0.4 and offset 0, image pixel 1 covers [2.5, 5): source pixels 2, 3 and 4
        // overlap it by 0.5, 1 and 1. Times the scale that gives 0.2, 0.4 and 0.4, which sum to 1.
        const double overlap = std::min(hi, i + 1.0) - std::max(lo, static_cast<double>(i));
        t.weights.push_back(static_cast<float>(overlap * s));
      }
    } else {
      // Centre of the image pixel in source coordinates, between the two
      // nearest source centres.
      const double u = (od + 0.5 - map.offset) / s - 0.5;
      const double fl = std::floor(u);
      const double f = u - fl;
      // A floor of -1 still has source pixel 0 as its right neighbour. With scale 2 and offset 0,
      // image pixel 0 has u = -0.25, so f = 0.75 and pixel 0 alone is read, with weight 0.75.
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

namespace {

// The taps of both axes and the source columns some image column reads.
struct Plan {
  AxisTaps tx, ty;
  int col_lo = 0;
  std::size_t cols = 0;  // 0: no image pixel reads the source
};

Plan MakePlan(const GreyImage& source, const AxisMap& x, const AxisMap& y, int width, int height) {
  Plan p;
  p.tx = BuildAxisTaps(x, source.width, width);
  p.ty = BuildAxisTaps(y, source.height, height);
  if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0) return p;
  // Only the source columns some image column reads are filtered down.
  int col_lo = source.width, col_hi = -1;
  for (int o = 0; o < width; ++o) {
    const int count = p.tx.start[o + 1] - p.tx.start[o];
    if (count == 0) continue;
    col_lo = std::min(col_lo, p.tx.first[o]);
    col_hi = std::max(col_hi, p.tx.first[o] + count - 1);
  }
  if (col_hi < col_lo) return p;
  p.col_lo = col_lo;
  p.cols = static_cast<std::size_t>(col_hi - col_lo) + 1;
  return p;
}

// Image row `o` into `dst` (width values, left as they are outside the
// source), with `down` (plan.cols values) for the pass down. False when the
// row reads no source row (`dst` untouched).
bool ResampleRow(const GreyImage& source, const Plan& plan, int o, int width, float* down,
                 float* dst) {
  const AxisTaps& tx = plan.tx;
  const AxisTaps& ty = plan.ty;
  const int count = ty.start[o + 1] - ty.start[o];
  if (count == 0) return false;
  const std::size_t cols = plan.cols;
  const auto sw = static_cast<std::size_t>(source.width);
  // Down first, whole rows at a time (the loop over columns vectorizes),
  // then across the fewer image rows.
  std::fill(down, down + cols, 0.0f);
  const float* k = ty.weights.data() + ty.start[o];
  for (int i = 0; i < count; ++i) {
    const std::uint16_t* src = source.data() + static_cast<std::size_t>(ty.first[o] + i) * sw +
                               static_cast<std::size_t>(plan.col_lo);
    const float wt = k[i];
    for (std::size_t c = 0; c < cols; ++c) down[c] += wt * static_cast<float>(src[c]);
  }
  for (int c = 0; c < width; ++c) {
    const int n = tx.start[c + 1] - tx.start[c];
    if (n == 0) continue;  // outside the source
    const float* s = down + (tx.first[c] - plan.col_lo);
    const float* kx = tx.weights.data() + tx.start[c];
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += kx[i] * s[i];
    dst[c] = sum;
  }
  return true;
}

// The level of each grey: one multiply per pixel; the clamp keeps the exact
// ends of GreyLevel.
struct LevelMap {
  bool flat = false;  // no usable window: every level 0
  float k = 0, low = 0;
  explicit LevelMap(const GreyWindow& window) {
    const double span = window.high - window.low;
    flat = !(span > 0);
    if (flat) return;
    k = static_cast<float>(64.0 / span);
    low = static_cast<float>(window.low);
  }
  std::uint8_t operator()(float value) const {
    float level = (value - low) * k;
    level = level > 0.0f ? level : 0.0f;
    level = level < 63.0f ? level : 63.0f;
    return static_cast<std::uint8_t>(level);
  }
};

// body(first, end) over bands of [0, n) on up to four threads (the rows of
// a band are the same whichever thread makes them); on one thread when n is
// small or no thread can be had.
template <typename Body>
void InBands(int n, std::size_t work, const Body& body) {
  constexpr std::size_t kWorthAThread = std::size_t{1} << 20;
  const int threads = static_cast<int>(std::min<std::size_t>(
      {std::size_t{std::clamp(std::thread::hardware_concurrency(), 1u, 4u)},
       std::max<std::size_t>(work / kWorthAThread, 1), static_cast<std::size_t>(std::max(n, 1))}));
  std::vector<std::thread> helpers;
  int begun = 1;
  auto band = [&](int t) { body(n * t / threads, n * (t + 1) / threads); };
  try {
    for (; begun < threads; ++begun) helpers.emplace_back(band, begun);
  } catch (const std::system_error&) {
    // Fewer threads: the bands not begun are made here.
  }
  band(0);
  for (int t = begun; t < threads; ++t) band(t);
  for (std::thread& h : helpers) h.join();
}

}  // namespace

std::vector<float> ResampleGrey(const GreyImage& source, const AxisMap& x, const AxisMap& y,
                                int width, int height) {
  const Plan plan = MakePlan(source, x, y, width, height);
  const auto w = static_cast<std::size_t>(std::max(width, 0));
  std::vector<float> out(w * static_cast<std::size_t>(std::max(height, 0)), 0.0f);
  if (plan.cols == 0) return out;
  std::vector<float> down(plan.cols);
  for (int o = 0; o < height; ++o)
    (void)ResampleRow(source, plan, o, width, down.data(),
                      out.data() + static_cast<std::size_t>(o) * w);
  return out;
}

std::vector<std::uint8_t> ResampleToLevels(const GreyImage& source, const AxisMap& x,
                                           const AxisMap& y, int width, int height,
                                           const GreyWindow& window) {
  const Plan plan = MakePlan(source, x, y, width, height);
  const auto w = static_cast<std::size_t>(std::max(width, 0));
  std::vector<std::uint8_t> out(w * static_cast<std::size_t>(std::max(height, 0)));
  const LevelMap level(window);
  if (out.empty() || level.flat) return out;
  const std::size_t reads = plan.cols * static_cast<std::size_t>(plan.ty.weights.size());
  InBands(height, reads, [&](int first, int end) {
    std::vector<float> down(plan.cols), row(w);
    for (int o = first; o < end; ++o) {
      std::fill(row.begin(), row.end(), 0.0f);
      if (plan.cols != 0) (void)ResampleRow(source, plan, o, width, down.data(), row.data());
      std::uint8_t* dst = out.data() + static_cast<std::size_t>(o) * w;
      for (std::size_t c = 0; c < w; ++c) dst[c] = level(row[c]);
    }
  });
  return out;
}

// Each level is a 64th of the window: through 0..256, 130 gives 32.5 and so level 32, while 256
// gives 64 and is held at 63.
std::uint8_t GreyLevel(float value, const GreyWindow& window) {
  const double span = window.high - window.low;
  if (!(span > 0)) return 0;
  const double level = std::floor((static_cast<double>(value) - window.low) * 64.0 / span);
  if (!(level > 0)) return 0;  // NaN too
  return static_cast<std::uint8_t>(std::min(level, 63.0));
}

std::vector<std::uint8_t> MapToLevels(const std::vector<float>& values, const GreyWindow& window) {
  std::vector<std::uint8_t> out(values.size());
  const LevelMap level(window);
  if (level.flat) return out;
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = level(values[i]);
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
    const std::uint16_t* s = source.data() + static_cast<std::size_t>(y) * sw;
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
