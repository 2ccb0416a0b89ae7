#include "align/photo_align.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "math/kel_math.h"
#include "mem/kel_mem.h"

namespace vx {
namespace {

struct IntPoint {
  std::int64_t x, y;
};

Result<AlignmentFit> LandmarksDegenerate() {
  return Result<AlignmentFit>::Error(ErrorKind::kAlignLandmarksDegenerate,
                                     kAlignLandmarksDegenerateMessage);
}

// Exact test on integer pixels: true when all points lie on one line,
// including the case that they all coincide.
bool OnOneLine(const std::array<IntPoint, 4>& p) {
  std::size_t other = 1;
  while (other < p.size() && p[other].x == p[0].x && p[other].y == p[0].y) ++other;
  if (other == p.size()) return true;
  std::int64_t dx = p[other].x - p[0].x, dy = p[other].y - p[0].y;
  for (const IntPoint& q : p) {
    if ((q.x - p[0].x) * dy - (q.y - p[0].y) * dx != 0) return false;
  }
  return true;
}

KelMath_Matrix* PointSet(const std::array<IntPoint, 4>& p) {
  KelMath_Matrix* m = kelmath_PolyPointCreate(4, 2);
  if (m == nullptr) return nullptr;
  for (std::size_t k = 0; k < 4; ++k) {
    m->Data[2 * k] = static_cast<float>(p[k].x);
    m->Data[2 * k + 1] = static_cast<float>(p[k].y);
  }
  return m;
}

// Columns i0 ... i1 - 1 of one output row: the sequential per-pixel
// accumulation of the reference, continuing from and returning the row's
// running position (sx, sy), with the index formed in integers (exact, as the
// floating-point form is for every size an int16 image can have).
void ResampleRow(float& sx, float& sy, float a, float c, const std::uint8_t* scan,
                 std::int32_t scan_width, float fw, float fh, std::int32_t i0, std::int32_t i1,
                 std::uint8_t* out) {
  const std::size_t stride = static_cast<std::size_t>(scan_width);
  float x = sx, y = sy;
  for (std::int32_t i = i0; i < i1; ++i) {
    if (x >= 0.0f && x < fw && y >= 0.0f && y < fh) {
      out[i] = scan[stride * static_cast<std::uint32_t>(static_cast<std::int32_t>(y)) +
                    static_cast<std::uint32_t>(static_cast<std::int32_t>(x))];
    } else {
      out[i] = kOutsideScanPixel;
    }
    x += a;
    y += c;
  }
  sx = x;
  sy = y;
}

#if defined(__SSE2__) && defined(__x86_64__)
#define VX_ALIGN_FOUR_ROW_KERNEL 1
// How far ahead along its row each lane asks for the scan: far enough that
// a line from main memory arrives before the walk reaches it.
constexpr std::int32_t kPrefetchAhead = 192;
// Scans up to this size stay in a core's own cache between walks.
constexpr std::size_t kPrefetchFromBytes = std::size_t{1} << 20;

// Prefetch interval in output columns: a lane's walk enters a new cache line
// of the scan about once per 1 / max(|c|, |a| / 64) columns (a new scan row,
// or the next 64 bytes of one), so one request per that many columns, as a
// power of two from 2 to 16, lets few go unasked.
std::int32_t PrefetchInterval(float a, float c) {
  const float cross = std::max(std::fabs(c), std::fabs(a) / 64.0f);
  std::int32_t every = 16;
  while (every > 2 && static_cast<float>(every) * cross > 1.0f) every /= 2;
  return every;
}

// Columns i0 ... i1 - 1 of four rows at once, one per lane, continuing from
// and returning their running positions sx[0..3], sy[0..3]: each lane still
// adds a, c once per pixel in order, so its sequence of sx, sy is exactly
// that of its row, but the four chains overlap. The index ty * width + tx
// comes from one pmaddwd on the 16-bit halves, exact for widths and heights
// up to 32767. With kInside the caller has shown that every position lies in
// the scan, and the tests are left out.
template <bool kInside, bool kPrefetch>
void ResampleFourRows(float* row_sx, float* row_sy, float a, float c, const std::uint8_t* scan,
                      std::int32_t scan_width, float fw, float fh, std::int32_t i0, std::int32_t i1,
                      std::uint8_t* out, std::size_t out_stride, std::int32_t prefetch_every) {
  __m128 sx = _mm_loadu_ps(row_sx);
  __m128 sy = _mm_loadu_ps(row_sy);
  const __m128 va = _mm_set1_ps(a), vc = _mm_set1_ps(c);
  const __m128 vw = _mm_set1_ps(fw), vh = _mm_set1_ps(fh), zero = _mm_setzero_ps();
  const __m128i weights = _mm_set1_epi32(
      static_cast<std::int32_t>((static_cast<std::uint32_t>(scan_width) << 16) | 1u));
  std::uint8_t* o0 = out;
  std::uint8_t* o1 = out + out_stride;
  std::uint8_t* o2 = out + 2 * out_stride;
  std::uint8_t* o3 = out + 3 * out_stride;
  // Lanes 0 and 3 request the scan where they will read kPrefetchAhead
  // columns on (clamped into the scan, so the address is always a pixel of
  // it): rows in between mostly share their lines. Only the request is
  // approximate; the pixels read come from the exact walk.
  const __m128 ahead_x = _mm_set1_ps(static_cast<float>(kPrefetchAhead) * a);
  const __m128 ahead_y = _mm_set1_ps(static_cast<float>(kPrefetchAhead) * c);
  const __m128 top_x = _mm_set1_ps(fw - 1.0f), top_y = _mm_set1_ps(fh - 1.0f);
  for (std::int32_t chunk = i0; chunk < i1; chunk += prefetch_every) {
    if constexpr (kPrefetch) {
      __m128 px = _mm_min_ps(_mm_max_ps(_mm_add_ps(sx, ahead_x), zero), top_x);
      __m128 py = _mm_min_ps(_mm_max_ps(_mm_add_ps(sy, ahead_y), zero), top_y);
      __m128i pat = _mm_madd_epi16(
          _mm_or_si128(_mm_cvttps_epi32(px), _mm_slli_epi32(_mm_cvttps_epi32(py), 16)), weights);
      auto plo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(pat));
      auto phi = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(pat, pat)));
      _mm_prefetch(reinterpret_cast<const char*>(scan + static_cast<std::uint32_t>(plo)),
                   _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(scan + (phi >> 32)), _MM_HINT_T0);
    }
    const std::int32_t chunk_end = std::min(i1, chunk + prefetch_every);
    for (std::int32_t i = chunk; i < chunk_end; ++i) {
      __m128i tx = _mm_cvttps_epi32(sx);
      __m128i ty = _mm_cvttps_epi32(sy);
      __m128i halves = _mm_or_si128(tx, _mm_slli_epi32(ty, 16));
      __m128i at = _mm_madd_epi16(halves, weights);
      int mask = 15;
      if constexpr (!kInside) {
        __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(sx, zero), _mm_cmplt_ps(sx, vw)),
                                   _mm_and_ps(_mm_cmpge_ps(sy, zero), _mm_cmplt_ps(sy, vh)));
        // Lanes outside read pixel 0 and are then replaced.
        at = _mm_and_si128(at, _mm_castps_si128(inside));
        mask = _mm_movemask_ps(inside);
      }
      // Through registers: a store and four narrow loads would stall forwarding.
      auto lo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(at));
      auto hi = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(at, at)));
      std::uint8_t v0 = scan[static_cast<std::uint32_t>(lo)], v1 = scan[lo >> 32];
      std::uint8_t v2 = scan[static_cast<std::uint32_t>(hi)], v3 = scan[hi >> 32];
      if (mask == 15) {
        o0[i] = v0;
        o1[i] = v1;
        o2[i] = v2;
        o3[i] = v3;
      } else {
        o0[i] = (mask & 1) ? v0 : kOutsideScanPixel;
        o1[i] = (mask & 2) ? v1 : kOutsideScanPixel;
        o2[i] = (mask & 4) ? v2 : kOutsideScanPixel;
        o3[i] = (mask & 8) ? v3 : kOutsideScanPixel;
      }
      sx = _mm_add_ps(sx, va);
      sy = _mm_add_ps(sy, vc);
    }
  }
  _mm_storeu_ps(row_sx, sx);
  _mm_storeu_ps(row_sy, sy);
}

// Whether x0 and the n - 1 positions after it (a added in float each time)
// all lie in [0, limit). Float sums of a constant are monotone, so the ends
// decide; the far end is bounded with the rounding of every addition.
bool SpanInside(float x0, float a, std::int32_t n, float limit) {
  const double first = x0;
  const double last = first + static_cast<double>(n - 1) * static_cast<double>(a);
  const double reach =
      std::max(std::fabs(first), std::fabs(last)) + std::fabs(static_cast<double>(a)) + 1.0;
  const double slack = static_cast<double>(n) * reach * 0x1p-23;
  if (!(slack < 1.0)) return false;
  return std::min(first, last) - slack >= 0.0 &&
         std::max(first, last) + slack < static_cast<double>(limit);
}

bool FourSpansInside(const float* sx, const float* sy, float a, float c, std::int32_t n, float fw,
                     float fh) {
  for (int k = 0; k < 4; ++k)
    if (!SpanInside(sx[k], a, n, fw) || !SpanInside(sy[k], c, n, fh)) return false;
  return true;
}
#endif

}  // namespace

const char* AlignmentFailureCaption(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kAlignPointsDegenerate:
      return kAlignPointsDegenerateCaption;
    case ErrorKind::kAlignLandmarksDegenerate:
      return kAlignLandmarksDegenerateCaption;
    case ErrorKind::kNoMemory:
      return kAlignNoMemoryCaption;
    default:
      return "PHOTO ALIGNMENT ERROR";
  }
}

Result<AlignmentFit> FitPhotoAlignment(const CephPointSet& set0,
                                       const std::array<CephMarkPoint, 4>& align_points) {
  std::array<IntPoint, 4> xray{}, clicks{};
  for (std::size_t k = 0; k < 4; ++k) {
    const CephMarkPoint& l = set0[static_cast<std::size_t>(kAlignmentLandmarks[k])];
    xray[k] = {l.X, l.Y};
    clicks[k] = {align_points[k].X, align_points[k].Y};
  }
  if (OnOneLine(xray)) return LandmarksDegenerate();
  if (OnOneLine(clicks)) {
    return Result<AlignmentFit>::Error(ErrorKind::kAlignPointsDegenerate,
                                       kAlignPointsDegenerateMessage);
  }

  KelMath_Matrix* q = PointSet(clicks);
  KelMath_Matrix* p = PointSet(xray);
  KelMath_AffTrans* t = nullptr;
  kel_boolean ok = 0;
  if (p != nullptr && q != nullptr) t = kelmath_AffTransLSqFit(p, q, &ok);
  AlignmentFit fit;
  if (t != nullptr && ok) {
    const float* l = t->Linear->Data;  // by columns: (0,0), (1,0), (0,1), (1,1)
    fit.a = l[0];
    fit.c = l[1];
    fit.b = l[2];
    fit.d = l[3];
    fit.t0 = t->Translation->Data[0];
    fit.t1 = t->Translation->Data[1];
  }
  const bool fitted = t != nullptr;
  kelmath_AffTransDelete(t);
  kelmath_PolyPointDelete(p);
  kelmath_PolyPointDelete(q);
  if (!fitted) return Result<AlignmentFit>::Error(ErrorKind::kNoMemory, kAlignNoMemoryMessage);
  // Not reached for points off one line; kept so a zero transform never passes.
  if (!ok) return LandmarksDegenerate();
  return fit;
}

void ResampleAlignedPhotoReference(const AlignmentFit& fit, const std::uint8_t* scan,
                                   std::int32_t scan_width, std::int32_t scan_height,
                                   std::int32_t out_width, std::int32_t out_height,
                                   std::uint8_t* out) {
  if (out_width <= 0 || out_height <= 0) return;
  std::size_t o = 0;
  float row_x = 0.0f, row_y = 0.0f;
  for (std::int32_t j = 0; j < out_height; ++j) {
    float sx = fit.t0 + row_x;
    float sy = fit.t1 + row_y;
    for (std::int32_t i = 0; i < out_width; ++i) {
      if (sx >= 0.0f && sx < static_cast<float>(scan_width) && sy >= 0.0f &&
          sy < static_cast<float>(scan_height)) {
        double index = static_cast<double>(scan_width) * std::trunc(static_cast<double>(sy)) +
                       std::trunc(static_cast<double>(sx));
        out[o] = scan[static_cast<std::size_t>(index)];
      } else {
        out[o] = kOutsideScanPixel;
      }
      ++o;
      sx += fit.a;
      sy += fit.c;
    }
    row_x += fit.b;
    row_y += fit.d;
  }
}

void ResampleAlignedPhoto(const AlignmentFit& fit, const std::uint8_t* scan,
                          std::int32_t scan_width, std::int32_t scan_height, std::int32_t out_width,
                          std::int32_t out_height, std::uint8_t* out) {
  if (out_width <= 0 || out_height <= 0) return;
  const std::size_t stride = static_cast<std::size_t>(out_width);
  if (scan_width <= 0 || scan_height <= 0) {  // nothing is inside an empty scan
    std::memset(out, kOutsideScanPixel, stride * static_cast<std::size_t>(out_height));
    return;
  }
  const float fw = static_cast<float>(scan_width);
  const float fh = static_cast<float>(scan_height);
  // The output in tiles of kTileRows x kTileColumns, so that a rotated fit
  // reads the scan in a patch that stays in cache instead of along whole
  // slanted lines. Each row keeps its running position from tile to tile, so
  // it still takes every addition of the row-order walk, in order.
  constexpr std::int32_t kTileRows = 32;  // a multiple of the kernel's four
  constexpr std::int32_t kTileColumns = 512;
#if defined(VX_ALIGN_FOUR_ROW_KERNEL)
  const bool four_rows = scan_width <= 32767 && scan_height <= 32767;
  // A scan that the core's own cache holds gains nothing from the requests;
  // there they only cost time, so they are left out and the walk runs in
  // whole tile rows.
  const bool prefetch =
      static_cast<std::size_t>(scan_width) * static_cast<std::size_t>(scan_height) >
      kPrefetchFromBytes;
  const std::int32_t prefetch_every = prefetch ? PrefetchInterval(fit.a, fit.c) : kTileColumns;
#endif
  float sx[kTileRows], sy[kTileRows];
  float row_x = 0.0f, row_y = 0.0f;  // advanced once per row, in row order
  for (std::int32_t j0 = 0; j0 < out_height; j0 += kTileRows) {
    const std::int32_t rows = std::min(kTileRows, out_height - j0);
    for (std::int32_t k = 0; k < rows; ++k) {
      sx[k] = fit.t0 + row_x;
      sy[k] = fit.t1 + row_y;
      row_x += fit.b;
      row_y += fit.d;
    }
    std::uint8_t* block = out + stride * static_cast<std::size_t>(j0);
    for (std::int32_t i0 = 0; i0 < out_width; i0 += kTileColumns) {
      const std::int32_t i1 = std::min(out_width, i0 + kTileColumns);
      std::int32_t k = 0;
#if defined(VX_ALIGN_FOUR_ROW_KERNEL)
      for (; four_rows && k + 4 <= rows; k += 4) {
        std::uint8_t* rows_out = block + stride * static_cast<std::size_t>(k);
        const bool inside = FourSpansInside(sx + k, sy + k, fit.a, fit.c, i1 - i0, fw, fh);
        auto* kernel =
            inside ? (prefetch ? ResampleFourRows<true, true> : ResampleFourRows<true, false>)
                   : (prefetch ? ResampleFourRows<false, true> : ResampleFourRows<false, false>);
        kernel(sx + k, sy + k, fit.a, fit.c, scan, scan_width, fw, fh, i0, i1, rows_out, stride,
               prefetch_every);
      }
#endif
      for (; k < rows; ++k)
        ResampleRow(sx[k], sy[k], fit.a, fit.c, scan, scan_width, fw, fh, i0, i1,
                    block + stride * static_cast<std::size_t>(k));
    }
  }
}

Result<PhaseImage> ComputeAlignedPhoto(const CephPointSet& set0,
                                       const std::array<CephMarkPoint, 4>& align_points,
                                       const PhaseImage& scan, std::int32_t width,
                                       std::int32_t height, const std::array<Rgb, 256>& palette) {
  if (width <= 0 || height <= 0) {
    return Result<PhaseImage>::Error("aligned photo size " + std::to_string(width) + " x " +
                                     std::to_string(height) + " is not valid");
  }
  auto fit = FitPhotoAlignment(set0, align_points);
  if (!fit) return fit.status();
  PhaseImage aligned;
  aligned.width = width;
  aligned.height = height;
  try {
    aligned.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    aligned.colours.assign(
        palette.begin() + kAlignedPhotoFirstPaletteEntry,
        palette.begin() + kAlignedPhotoFirstPaletteEntry + kAlignedPhotoColourCount);
  } catch (const std::bad_alloc&) {
    return Result<PhaseImage>::Error(ErrorKind::kNoMemory, kAlignNoMemoryMessage);
  }
  ResampleAlignedPhoto(*fit, scan.pixels.data(), scan.width, scan.height, width, height,
                       aligned.pixels.data());
  return aligned;
}

Status WriteAlignedPhoto(const std::string& path, const PhaseImage& aligned) {
  if (aligned.colours.size() != static_cast<std::size_t>(kAlignedPhotoColourCount)) {
    return Status::Error(path + ": an aligned photo carries 172 colours, not " +
                         std::to_string(aligned.colours.size()));
  }
  return WritePhaseImage(path, aligned, true);
}

}  // namespace vx
