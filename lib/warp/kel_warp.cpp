#include "warp/kel_warp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "mem/kel_mem.h"
#include "warp/kel_rsmp.h"
#include "warp/kel_spln.h"

namespace vx {
namespace {

constexpr int kMargin = 45;
// The vertical pass moves a block of this many columns at a time between the
// image and its line buffers, so that every image row is touched once per
// block instead of once per column.
constexpr std::uint32_t kColumnBlock = 16;

// The buffers of one pass, freed together whatever way the pass ends.
class PassBuffers {
 public:
  PassBuffers() = default;
  PassBuffers(const PassBuffers&) = delete;
  PassBuffers& operator=(const PassBuffers&) = delete;
  ~PassBuffers() {
    for (int i = 0; i < count_; ++i) KEL_FREE_MEMORY(blocks_[i]);
  }

  // Null (with `failed` naming the buffer) when the memory cannot be had.
  template <typename T>
  T* Take(std::uint32_t elements, const char* name, std::string& failed) {
    void* block = KEL_ALLOCATE_MEMORY(elements * static_cast<std::uint32_t>(sizeof(T)));
    if (block == nullptr) {
      failed = name;
      return nullptr;
    }
    blocks_[count_++] = block;
    return static_cast<T*>(block);
  }

 private:
  void* blocks_[17] = {};
  int count_ = 0;
};

Status AllocationFailure(const std::string& name) {
  return Status::Error("memory allocation - " + name);
}

Status CheckSize(const WarpParams& params) {
  if (params.width < 2 || params.width > 32767 || params.height < 2 || params.height > 32767) {
    return Status::Error("warp: image size " + std::to_string(params.width) + " x " +
                         std::to_string(params.height) + " is not supported");
  }
  return Status::Ok();
}

// The ten buffers both passes start with, in their order of allocation.
struct LineBuffers {
  float* x_indices = nullptr;
  float* y_indices = nullptr;
  float* xrow1 = nullptr;
  float* yrow1 = nullptr;
  float* xrow2 = nullptr;
  float* yrow2 = nullptr;
  float* spline1 = nullptr;
  float* spline2 = nullptr;
  unsigned char* src = nullptr;
  unsigned char* dst = nullptr;
};

bool TakeLineBuffers(const WarpParams& params, PassBuffers& buffers, LineBuffers& b,
                     std::string& failed) {
  const std::uint32_t W = static_cast<std::uint32_t>(params.width);
  const std::uint32_t H = static_cast<std::uint32_t>(params.height);
  const std::uint32_t longest = std::max(W, H);
  // A mesh line holds 11 knots even in an image of fewer rows.
  const std::uint32_t line = std::max<std::uint32_t>(H, kMeshSide);
  return (b.x_indices = buffers.Take<float>(W, "x_indices", failed)) &&
         (b.y_indices = buffers.Take<float>(H, "y_indices", failed)) &&
         (b.xrow1 = buffers.Take<float>(line, "xrow1", failed)) &&
         (b.yrow1 = buffers.Take<float>(line, "yrow1", failed)) &&
         (b.xrow2 = buffers.Take<float>(line, "xrow2", failed)) &&
         (b.yrow2 = buffers.Take<float>(line, "yrow2", failed)) &&
         (b.spline1 = buffers.Take<float>(longest, "spline1", failed)) &&
         (b.spline2 = buffers.Take<float>(longest, "spline2", failed)) &&
         (b.src = buffers.Take<unsigned char>(longest * kColumnBlock, "src", failed)) &&
         (b.dst = buffers.Take<unsigned char>(longest * kColumnBlock, "dst", failed));
}

// The spline work arrays of a pass, taken once: every call has the mesh's
// 11 knots.
bool TakeSplineWork(PassBuffers& buffers, SplineWork& work, std::string& failed) {
  work.capacity = kMeshSide;
  return (work.Yderiv = buffers.Take<float>(kMeshSide, "Yderiv", failed)) &&
         (work.A = buffers.Take<float>(kMeshSide, "A", failed)) &&
         (work.B = buffers.Take<float>(kMeshSide, "B", failed)) &&
         (work.C = buffers.Take<float>(kMeshSide, "C", failed)) &&
         (work.F = buffers.Take<float>(kMeshSide, "F", failed));
}

void FillIndices(const WarpParams& params, LineBuffers& b) {
  for (std::int32_t k = 0; k < params.width; ++k) b.x_indices[k] = static_cast<float>(k);
  for (std::int32_t k = 0; k < params.height; ++k) b.y_indices[k] = static_cast<float>(k);
}

std::int32_t ClampRow(std::int32_t row, std::int32_t height) {
  return std::clamp<std::int32_t>(row, 0, height);
}

void FillRegular(std::int32_t width, std::int32_t height, float* x, float* y) {
  for (int i = 0; i < kMeshSide; ++i) {
    for (int j = 0; j < kMeshSide; ++j) {
      x[i * kMeshSide + j] = static_cast<float>(j) / 10.0f * static_cast<float>(width - 1);
      y[i * kMeshSide + j] = static_cast<float>(i) / 10.0f * static_cast<float>(height - 1);
    }
  }
}

// The first sample from which a row or column map has to be evaluated so that
// every sample from `first` on lands in the interval that a walk from sample 0
// would give it. A walk keeps a sample lying exactly on a knot in the interval
// to its left; a search that starts at that sample takes the one to its right.
// One sample earlier that is not on a knot starts the walk in the same state.
std::int32_t MapStart(std::int32_t first, const float* knots, const float* samples) {
  std::int32_t s = first > 0 ? first - 1 : 0;
  while (s > 0 && std::find(knots, knots + kMeshSide, samples[s]) != knots + kMeshSide) --s;
  return s;
}

// The maps of a pass, kSplineLanes rows (columns) at a time: their knot
// derivatives are solved side by side, each map then evaluated on its own.
// A map whose derivatives the lanes leave open is fitted alone, as before.
class LaneDerivatives {
 public:
  // The group whose first curve values are at knots[0] and values[0], curve
  // i of map l at [i * stride + l]; `left` maps remain from it on.
  void Fit(const float* knots, const float* values, std::size_t stride, std::int32_t left) {
    alone_ = left >= kSplineLanes
                 ? spline_derivatives_lanes(kMeshSide, knots, values, stride, derivatives_)
                 : ~std::uint32_t{0};
  }

  // Map `lane` of the group: spline(kMeshSide, X1, Y1, n, X2, Y2) to the bit.
  Result<std::int16_t> Map(std::int32_t lane, const float* X1, const float* Y1, std::int32_t n,
                           const float* X2, float* Y2, const SplineWork& work) const {
    if ((alone_ >> lane) & 1u) return spline(kMeshSide, X1, Y1, n, X2, Y2, work);
    return spline_evaluate(kMeshSide, X1, Y1, n, X2, Y2,
                           derivatives_ + static_cast<std::ptrdiff_t>(lane) * kMeshSide);
  }

 private:
  static_assert(kMeshSide <= kSplineLanesMostKnots);
  float derivatives_[kSplineLanes * kMeshSide];
  std::uint32_t alone_ = ~std::uint32_t{0};
};

#if defined(__SSE2__) && defined(__x86_64__)
// A 16 x 16 byte tile: row i of `to` receives column i of `from`. Four rounds
// of interleaving rows i and i + 8 transpose it.
void Transpose16(const unsigned char* from, std::size_t from_stride, unsigned char* to,
                 std::size_t to_stride) {
  __m128i r[16], u[16];
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i)
    r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * from_stride));
#pragma GCC unroll 4
  for (int round = 0; round < 4; ++round) {
#pragma GCC unroll 8
    for (std::size_t i = 0; i < 8; ++i) {
      u[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
      u[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) r[i] = u[i];
  }
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i * to_stride), r[i]);
}
#endif

// Rows y0 ... y1 - 1 of a block of `block` image columns (`stride` bytes a
// row) into the column buffers (`column` bytes apart), and back.
void RowsToColumns(const unsigned char* image, std::size_t stride, unsigned char* columns,
                   std::size_t column, std::int32_t block, std::int32_t y0, std::int32_t y1) {
  std::int32_t y = y0;
#if defined(__SSE2__) && defined(__x86_64__)
  if (block == 16)
    for (; y + 16 <= y1; y += 16)
      Transpose16(image + static_cast<std::size_t>(y) * stride, stride, columns + y, column);
#endif
  for (; y < y1; ++y) {
    const unsigned char* row = image + static_cast<std::size_t>(y) * stride;
    for (std::int32_t k = 0; k < block; ++k) columns[k * column + y] = row[k];
  }
}

void ColumnsToRows(const unsigned char* columns, std::size_t column, unsigned char* image,
                   std::size_t stride, std::int32_t block, std::int32_t y0, std::int32_t y1) {
  std::int32_t y = y0;
#if defined(__SSE2__) && defined(__x86_64__)
  if (block == 16)
    for (; y + 16 <= y1; y += 16)
      Transpose16(columns + y, column, image + static_cast<std::size_t>(y) * stride, stride);
#endif
  for (; y < y1; ++y) {
    unsigned char* row = image + static_cast<std::size_t>(y) * stride;
    for (std::int32_t k = 0; k < block; ++k) row[k] = columns[k * column + y];
  }
}

}  // namespace

std::int32_t warp_first_column(std::int32_t width) {
  const std::int32_t limit = static_cast<std::int32_t>(width * 0.4722222222222222);
  return std::max<std::int32_t>(0, limit - 90);
}

std::int32_t xwarp_first_row(const WarpParams& params) {
  const std::int32_t lip = params.lip_limit_y;
  return ClampRow(params.vertical_pass ? std::abs(lip - kMargin) : lip, params.height);
}

std::int32_t ywarp_first_row(const WarpParams& params) {
  return ClampRow(std::abs(params.lip_limit_y - kMargin), params.height);
}

void grid_control_points(std::int32_t width, std::int32_t height, float* GridSrcX, float* GridSrcY,
                         float* GridDstX, float* GridDstY, unsigned char* GridMask) {
  FillRegular(width, height, GridSrcX, GridSrcY);
  FillRegular(width, height, GridDstX, GridDstY);
  std::memset(GridMask, 0, kMeshPoints);
}

void regrid_control_points(std::int32_t width, std::int32_t height, float* GridDstX,
                           float* GridDstY) {
  FillRegular(width, height, GridDstX, GridDstY);
}

Status xwarp(const WarpParams& params, const float* srcX, const float* srcY, const float* dstX,
             const float* dstY, const unsigned char* in, unsigned char* out) {
  if (Status size = CheckSize(params); !size) return size;
  const std::int32_t W = params.width, H = params.height;
  PassBuffers buffers;
  LineBuffers b;
  std::string failed;
  if (!TakeLineBuffers(params, buffers, b, failed)) return AllocationFailure(failed);

  const std::int32_t c0 = warp_first_column(W);
  const std::int32_t r0 = xwarp_first_row(params);
  FillIndices(params, b);
  float* SRCvs = buffers.Take<float>(kMeshSide * static_cast<std::uint32_t>(H), "SRCvs", failed);
  if (SRCvs == nullptr) return AllocationFailure(failed);
  float* DSTvs = buffers.Take<float>(kMeshSide * static_cast<std::uint32_t>(H), "DSTvs", failed);
  if (DSTvs == nullptr) return AllocationFailure(failed);
  SplineWork work;
  if (!TakeSplineWork(buffers, work, failed)) return AllocationFailure(failed);

  // x of every vertical mesh curve at every row of the window.
  for (int j = 0; j < kMeshSide; ++j) {
    for (int i = 0; i < kMeshSide; ++i) {
      b.xrow1[i] = srcX[i * kMeshSide + j];
      b.yrow1[i] = srcY[i * kMeshSide + j];
      b.xrow2[i] = dstX[i * kMeshSide + j];
      b.yrow2[i] = dstY[i * kMeshSide + j];
    }
    // A status of -1 leaves the curve as far as it got, like any folded mesh.
    Result<std::int16_t> curve =
        spline(kMeshSide, b.yrow1, b.xrow1, H, b.y_indices, b.spline1, work);
    if (!curve) return curve.status();
    curve = spline(kMeshSide, b.yrow2, b.xrow2, H, b.y_indices, b.spline2, work);
    if (!curve) return curve.status();
    // Curve j at row y is SRCvs[j * H + y], so that the curves of
    // consecutive rows lie side by side for the row maps' lanes.
    const std::size_t rows = static_cast<std::size_t>(H - r0);
    std::memcpy(SRCvs + static_cast<std::size_t>(j) * H + r0, b.spline1 + r0, rows * sizeof(float));
    std::memcpy(DSTvs + static_cast<std::size_t>(j) * H + r0, b.spline2 + r0, rows * sizeof(float));
  }

  const std::size_t span = static_cast<std::size_t>(W - c0);
  const std::size_t curve = static_cast<std::size_t>(H);
  LaneDerivatives lanes;
  for (std::int32_t y = r0; y < H; ++y) {
    const std::int32_t lane = (y - r0) % kSplineLanes;
    if (lane == 0) lanes.Fit(SRCvs + y, DSTvs + y, curve, H - y);
    for (int j = 0; j < kMeshSide; ++j) {
      b.xrow1[j] = SRCvs[static_cast<std::size_t>(j) * curve + static_cast<std::size_t>(y)];
      b.xrow2[j] = DSTvs[static_cast<std::size_t>(j) * curve + static_cast<std::size_t>(y)];
    }
    // Only columns from c0 on are resampled and read from the map.
    const std::int32_t s0 = MapStart(c0, b.xrow1, b.x_indices);
    Result<std::int16_t> map =
        lanes.Map(lane, b.xrow1, b.xrow2, W - s0, b.x_indices + s0, b.spline1 + s0, work);
    if (!map) return map.status();
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(W);
    std::memcpy(b.src + c0, in + row + c0, span);
    rough_resample(b.spline1, b.src, b.dst, W, c0, W);
    std::memcpy(out + row + c0, b.dst + c0, span);
  }
  return Status::Ok();
}

Status ywarp(const WarpParams& params, const float* srcX, const float* srcY, const float* dstX,
             const float* dstY, const unsigned char* in, unsigned char* out) {
  if (Status size = CheckSize(params); !size) return size;
  const std::int32_t W = params.width, H = params.height;
  PassBuffers buffers;
  LineBuffers b;
  std::string failed;
  if (!TakeLineBuffers(params, buffers, b, failed)) return AllocationFailure(failed);

  const std::int32_t c0 = warp_first_column(W);
  const std::int32_t r0 = ywarp_first_row(params);
  FillIndices(params, b);
  float* SRChs = buffers.Take<float>(kMeshSide * static_cast<std::uint32_t>(W), "SRChs", failed);
  if (SRChs == nullptr) return AllocationFailure(failed);
  float* DSThs = buffers.Take<float>(kMeshSide * static_cast<std::uint32_t>(W), "DSThs", failed);
  if (DSThs == nullptr) return AllocationFailure(failed);
  SplineWork work;
  if (!TakeSplineWork(buffers, work, failed)) return AllocationFailure(failed);

  // y of every horizontal mesh curve at every column of the window.
  for (int i = 0; i < kMeshSide; ++i) {
    for (int j = 0; j < kMeshSide; ++j) {
      b.xrow1[j] = srcX[i * kMeshSide + j];
      b.yrow1[j] = srcY[i * kMeshSide + j];
      b.xrow2[j] = dstX[i * kMeshSide + j];
      b.yrow2[j] = dstY[i * kMeshSide + j];
    }
    Result<std::int16_t> curve =
        spline(kMeshSide, b.xrow1, b.yrow1, W, b.x_indices, b.spline1, work);
    if (!curve) return curve.status();
    curve = spline(kMeshSide, b.xrow2, b.yrow2, W, b.x_indices, b.spline2, work);
    if (!curve) return curve.status();
    for (std::int32_t x = c0; x < W; ++x) {
      SRChs[i * W + x] = b.spline1[x];
      DSThs[i * W + x] = b.spline2[x];
    }
  }

  const std::size_t stride = static_cast<std::size_t>(W);
  const std::size_t column = static_cast<std::size_t>(std::max(W, H));
  LaneDerivatives lanes;
  for (std::int32_t x0 = c0; x0 < W; x0 += static_cast<std::int32_t>(kColumnBlock)) {
    const std::int32_t block = std::min<std::int32_t>(kColumnBlock, W - x0);
    RowsToColumns(in + x0, stride, b.src, column, block, r0, H);
    for (std::int32_t k = 0; k < block; ++k) {
      const std::int32_t x = x0 + k;
      const std::int32_t lane = k % kSplineLanes;
      if (lane == 0) lanes.Fit(SRChs + x, DSThs + x, stride, block - k);
      for (int i = 0; i < kMeshSide; ++i) {
        b.xrow1[i] = SRChs[i * W + x];
        b.xrow2[i] = DSThs[i * W + x];
      }
      // Rows above r0 are neither resampled nor read from the map.
      const std::int32_t s0 = MapStart(r0, b.xrow1, b.y_indices);
      Result<std::int16_t> map =
          lanes.Map(lane, b.xrow1, b.xrow2, H - s0, b.y_indices + s0, b.spline1 + s0, work);
      if (!map) return map.status();
      rough_resample(b.spline1, b.src + k * column, b.dst + k * column, H, r0, H);
    }
    ColumnsToRows(b.dst, column, out + x0, stride, block, r0, H);
  }
  return Status::Ok();
}

}  // namespace vx
